#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace corvane {

// What the kernel's process table (/proc) says about a process. Every call reads files under
// /proc, so callers keep them off the main thread.
class ProcessIdentity
{
public:
    struct Stat {
        qint64 parentPid = 0;
        quint64 startTime = 0; // clock ticks after boot; tells a process from a later one with its pid
        char state = '?'; // 'R', 'S', …; 'Z' for a zombie
    };
    struct Entry {
        qint64 pid = 0;
        Stat stat;
    };

    // Fields of /proc/<pid>/stat; none when the process is gone or the file is unreadable.
    static std::optional<Stat> stat(qint64 pid);
    static std::optional<Stat> parseStat(const QByteArray &contents);
    static std::optional<Stat> parseStat(const char *data, qsizetype size);
    static std::optional<qint64> parentPID(qint64 pid);
    static std::optional<quint64> startTime(qint64 pid);

    // Every process of the table, read once (one read per process, no allocation per process),
    // ordered by pid.
    static std::vector<Entry> snapshot();

    // Every descendant of `pid`, breadth first; empty when it has none or /proc cannot be read.
    static QList<qint64> descendantPIDs(qint64 pid);
    static QList<qint64> descendantPIDs(const std::vector<Entry> &table, qint64 pid);

    // Whether the process listed with `startTime` runs no more: gone, a zombie, or its pid reused.
    static bool hasEnded(qint64 pid, quint64 startTime);

    // Sends `signal` only when `pid` is above 1, is not this process and still has the start time
    // it had when it was listed (so a reused pid is never hit). Returns whether it was sent.
    static bool signalIfSame(qint64 pid, quint64 expectedStartTime, int signal);
};

} // namespace corvane
