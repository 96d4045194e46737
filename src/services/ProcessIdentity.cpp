#include "services/ProcessIdentity.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

namespace {

// A stat line has 52 fields after a name of at most 64 bytes: well under this.
constexpr size_t statBufferSize = 1024;

// One <pid>/stat read with a single read(2), relative to an open /proc (`proc`: a lookup less
// per process) or else absolute; -1 when the process is gone.
ssize_t readStat(int proc, qint64 pid, char *buffer, size_t size)
{
    char path[32];
    if (proc == AT_FDCWD)
        std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    else
        std::snprintf(path, sizeof path, "%lld/stat", static_cast<long long>(pid));
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n;
}

std::optional<ProcessIdentity::Stat> statOf(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    char buffer[statBufferSize];
    const ssize_t n = readStat(AT_FDCWD, pid, buffer, sizeof buffer);
    if (n <= 0)
        return std::nullopt;
    return ProcessIdentity::parseStat(buffer, qsizetype(n));
}

// A directory entry of /proc that names a process; 0 for any other.
qint64 pidOfEntry(const char *name)
{
    qint64 pid = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

} // namespace

std::optional<ProcessIdentity::Stat> ProcessIdentity::parseStat(const char *data, qsizetype size)
{
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read after the last ')'.
    const char *end = data + size;
    const char *close = end;
    while (close > data && close[-1] != ')')
        --close;
    if (close == data)
        return std::nullopt;
    // After ')': the state is field 3, ppid field 4, starttime field 22 (indexes 0, 1 and 19 here).
    Stat stat;
    bool haveParent = false;
    bool haveStart = false;
    int index = -1;
    for (const char *p = close; p < end && !haveStart;) {
        while (p < end && (*p == ' ' || *p == '\n'))
            ++p;
        if (p == end)
            break;
        const char *token = p;
        while (p < end && *p != ' ' && *p != '\n')
            ++p;
        ++index;
        if (index == 0) {
            stat.state = *token;
            continue;
        }
        if (index != 1 && index != 19)
            continue;
        quint64 value = 0;
        for (const char *c = token; c < p; ++c) {
            if (*c < '0' || *c > '9')
                return std::nullopt;
            value = value * 10 + quint64(*c - '0');
        }
        if (token == p)
            return std::nullopt;
        if (index == 1) {
            stat.parentPid = qint64(value);
            haveParent = true;
        } else {
            stat.startTime = value;
            haveStart = true;
        }
    }
    if (!haveParent || !haveStart)
        return std::nullopt;
    return stat;
}

std::optional<ProcessIdentity::Stat> ProcessIdentity::parseStat(const QByteArray &contents)
{
    return parseStat(contents.constData(), contents.size());
}

std::optional<ProcessIdentity::Stat> ProcessIdentity::stat(qint64 pid)
{
    return statOf(pid);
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

std::vector<ProcessIdentity::Entry> ProcessIdentity::snapshot()
{
    std::vector<Entry> table;
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return table;
    table.reserve(512);
    char buffer[statBufferSize];
    while (const dirent *entry = ::readdir(proc.get())) {
        const qint64 pid = pidOfEntry(entry->d_name);
        if (pid <= 0)
            continue;
        const ssize_t n = readStat(::dirfd(proc.get()), pid, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        if (const auto s = parseStat(buffer, qsizetype(n)))
            table.push_back({ pid, *s });
    }
    std::sort(table.begin(), table.end(), [](const Entry &a, const Entry &b) { return a.pid < b.pid; });
    return table;
}

QList<qint64> ProcessIdentity::descendantPIDs(const std::vector<Entry> &table, qint64 pid)
{
    // Children side by side, by parent: one sort, then a binary search per visited process.
    std::vector<std::pair<qint64, qint64>> byParent;
    byParent.reserve(table.size());
    for (const Entry &entry : table)
        byParent.emplace_back(entry.stat.parentPid, entry.pid);
    std::sort(byParent.begin(), byParent.end());
    // A pid is listed once, even from a table read while processes came and went.
    std::unordered_set<qint64> seen { pid };
    QList<qint64> result;
    for (qsizetype i = -1; i < result.size(); ++i) {
        const qint64 parent = i < 0 ? pid : result.at(i);
        auto it = std::lower_bound(byParent.cbegin(), byParent.cend(), std::make_pair(parent, qint64(0)));
        for (; it != byParent.cend() && it->first == parent; ++it) {
            if (seen.insert(it->second).second)
                result.append(it->second);
        }
    }
    return result;
}

QList<qint64> ProcessIdentity::descendantPIDs(qint64 pid)
{
    return descendantPIDs(snapshot(), pid);
}

bool ProcessIdentity::hasEnded(qint64 pid, quint64 startTime)
{
    const auto now = stat(pid);
    return !now || now->startTime != startTime || now->state == 'Z' || now->state == 'X';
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
