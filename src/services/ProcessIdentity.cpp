#include "services/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

std::optional<ProcessIdentity::Stat> ProcessIdentity::parseStat(const QByteArray &contents)
{
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read after the last ')'.
    const qsizetype close = contents.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = contents.mid(close + 1).simplified().split(' ');
    // fields[0] is the state (field 3); ppid is field 4, starttime field 22.
    if (fields.size() < 20)
        return std::nullopt;
    bool okParent = false;
    bool okStart = false;
    Stat stat;
    stat.parentPid = fields.at(1).toLongLong(&okParent);
    stat.startTime = fields.at(19).toULongLong(&okStart);
    if (!okParent || !okStart)
        return std::nullopt;
    return stat;
}

std::optional<ProcessIdentity::Stat> ProcessIdentity::stat(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseStat(file.readAll());
}

std::optional<qint64> ProcessIdentity::parentPID(qint64 pid)
{
    auto s = stat(pid);
    if (!s)
        return std::nullopt;
    return s->parentPid;
}

std::optional<quint64> ProcessIdentity::startTime(qint64 pid)
{
    auto s = stat(pid);
    if (!s)
        return std::nullopt;
    return s->startTime;
}

QList<qint64> ProcessIdentity::descendantPIDs(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        if (auto s = stat(child))
            children[s->parentPid].append(child);
    }
    QList<qint64> result;
    QList<qint64> queue { pid };
    for (qsizetype i = 0; i < queue.size(); ++i) {
        for (qint64 child : children.value(queue.at(i))) {
            if (result.contains(child))
                continue;
            result.append(child);
            queue.append(child);
        }
    }
    return result;
}

bool ProcessIdentity::signalIfSame(qint64 pid, quint64 expectedStartTime, int signal)
{
    if (pid <= 1 || pid == qint64(::getpid()))
        return false;
    const auto now = startTime(pid);
    if (!now || *now != expectedStartTime)
        return false;
    return ::kill(pid_t(pid), signal) == 0;
}

} // namespace corvane
