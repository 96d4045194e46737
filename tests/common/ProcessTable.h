#pragma once

#include <QDir>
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

// Whether no process of the group runs any more (zombies run nothing).
inline bool processGroupEnded(qint64 group)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, parent, group.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            return false;
    }
    return true;
}

} // namespace corvane::test
