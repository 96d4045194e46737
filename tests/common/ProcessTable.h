#pragma once

#include <QFile>
#include <QString>

namespace corvane::test {

// Whether a process has ended: it is gone, or it is a zombie that whoever inherited it has not
// reaped yet (it runs nothing any more).
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 1 || !stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces or parentheses; the state follows the last ')'.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X');
}

} // namespace corvane::test
