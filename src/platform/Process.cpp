#include "platform/Process.h"

#include "platform/RunOn.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {

ProcessError::ProcessError(QString program, QString reason)
    : std::runtime_error(QStringLiteral("%1: %2").arg(program, reason).toStdString())
    , m_program(std::move(program))
    , m_reason(std::move(reason))
{
}

QString ProcessError::description() const
{
    return QStringLiteral("Could not run %1: %2").arg(m_program, m_reason);
}

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{
    // The child called setsid(), so its process group id is its pid.
    connect(this, &QProcess::started, this, [this] {
        m_group = processId();
        trackProcessGroup(m_group);
    });
    // A group its leader left empty needs no ending at exit; what it left is ended by our owner.
    connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning && m_group > 1 && signalProcessGroup(m_group, 0))
            noteProcessGroupLeaderEnded(m_group);
    });
}

namespace {
// A tracked group: its number, when its leader started and, once the leader has ended, when that
// was (clock ticks since boot, as /proc gives them). Group numbers are reused once a group is
// empty, so a number alone could later name somebody else's processes: these times tell ours.
struct TrackedGroup {
    std::atomic<qint64> group { 0 }; // 0: free; set first, cleared last
    std::atomic<qint64> leaderStart { 0 };
    std::atomic<qint64> leaderEnded { 0 };
};
// Lock-free, so that a process ending on any thread can read it.
constexpr int groupSlots = 1024;
TrackedGroup g_trackedGroups[groupSlots];

void endAtExit()
{
    endTrackedProcessGroupsAtExit();
}

bool groupIsEmpty(qint64 group)
{
    return ::kill(-pid_t(group), 0) != 0 && errno == ESRCH;
}

struct ProcStat {
    char state = 0;
    qint64 group = 0;
    qint64 startTicks = 0;
};

// Reads /proc/<pid>/stat directly: this also runs while the process ends, when Qt may be gone.
bool readProcStat(const char *pid, ProcStat &out)
{
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char stat[1024];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    stat[n] = '\0';
    // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime cutime cstime priority nice threads itrealvalue starttime ...": the name may hold
    // anything, so read after the last ')'.
    const char *close = std::strrchr(stat, ')');
    long long group = 0;
    unsigned long long start = 0;
    if (!close
        || std::sscanf(close + 1,
                       " %c %*s %lld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                       &out.state, &group, &start)
            != 3)
        return false;
    out.group = group;
    out.startTicks = qint64(start);
    return true;
}

bool readProcStat(qint64 pid, ProcStat &out)
{
    char number[32];
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(pid));
    return readProcStat(number, out);
}

qint64 ticksSinceBoot()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 hz = ::sysconf(_SC_CLK_TCK);
    return qint64(now.tv_sec) * hz + qint64(now.tv_nsec) * hz / 1000000000;
}

// One tracked group as it stands now.
struct GroupCheck {
    qint64 group = 0;
    bool leaderPresent = false; // our leader, alive or not yet reaped
    qint64 endedBy = 0; // leader gone: only members started by then are ours
};

// The processes of the checked groups that still run (zombies run nothing).
int runningMembers(const GroupCheck *checks, int count, pid_t *out, int capacity)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return 0;
    int found = 0;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        ProcStat stat;
        if (!readProcStat(entry->d_name, stat) || stat.state == 'Z' || stat.state == 'X')
            continue;
        for (int i = 0; i < count; ++i) {
            const GroupCheck &check = checks[i];
            if (check.group != stat.group)
                continue;
            if ((check.leaderPresent || stat.startTicks <= check.endedBy) && found < capacity)
                out[found++] = pid_t(std::strtol(entry->d_name, nullptr, 10));
            break;
        }
    }
    ::closedir(proc);
    return found;
}
} // namespace

bool signalProcessGroup(qint64 group, int signal)
{
    if (group <= 1)
        return false;
    const bool delivered = ::kill(-pid_t(group), signal) == 0;
    if ((!delivered && errno == ESRCH) || (delivered && signal == SIGKILL))
        forgetProcessGroup(group);
    return delivered;
}

void trackProcessGroup(qint64 group)
{
    if (group <= 1)
        return;
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        std::atexit(endAtExit);
        std::at_quick_exit(endAtExit);
    });
    ProcStat leader;
    if (!readProcStat(group, leader))
        return; // ended already
    for (int pass = 0; pass < 2; ++pass) {
        for (TrackedGroup &slot : g_trackedGroups) {
            qint64 expected = 0;
            if (slot.group.compare_exchange_strong(expected, group)) {
                slot.leaderEnded.store(0);
                slot.leaderStart.store(leader.startTicks);
                return;
            }
        }
        // Full: let go of groups that have emptied meanwhile.
        for (TrackedGroup &slot : g_trackedGroups) {
            qint64 held = slot.group.load();
            if (held > 1 && groupIsEmpty(held))
                slot.group.compare_exchange_strong(held, 0);
        }
    }
    qWarning().noquote() << "[Process] Too many process groups to track; group" << group
                         << "is not ended if we exit abruptly";
}

void noteProcessGroupLeaderEnded(qint64 group)
{
    const qint64 now = ticksSinceBoot();
    for (TrackedGroup &slot : g_trackedGroups) {
        if (slot.group.load() == group && slot.leaderEnded.load() == 0)
            slot.leaderEnded.store(now);
    }
}

void forgetProcessGroup(qint64 group)
{
    for (TrackedGroup &slot : g_trackedGroups) {
        qint64 expected = group;
        slot.group.compare_exchange_strong(expected, 0);
    }
}

int trackedProcessGroupCount()
{
    return int(std::count_if(std::begin(g_trackedGroups), std::end(g_trackedGroups),
                             [](const TrackedGroup &slot) { return slot.group.load() > 1; }));
}

void endTrackedProcessGroups(int graceMs)
{
    GroupCheck checks[groupSlots];
    int count = 0;
    for (TrackedGroup &slot : g_trackedGroups) {
        const qint64 group = slot.group.load();
        const qint64 start = slot.leaderStart.load();
        if (group <= 1 || start == 0)
            continue;
        GroupCheck check;
        check.group = group;
        ProcStat leader;
        if (readProcStat(group, leader)) {
            // The number names a process: ours only if it started when our leader did.
            if (leader.startTicks != start)
                continue;
            check.leaderPresent = true;
        } else {
            check.endedBy = slot.leaderEnded.load();
            if (check.endedBy == 0)
                continue;
        }
        checks[count++] = check;
    }
    if (count == 0)
        return;
    constexpr int capacity = 4096;
    static pid_t members[capacity]; // not on the stack of whatever thread is ending us
    auto signalMembers = [&](int signal) {
        const int found = runningMembers(checks, count, members, capacity);
        for (int i = 0; i < found; ++i)
            ::kill(members[i], signal);
        return found;
    };
    if (signalMembers(SIGTERM) == 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(graceMs, 0));
    while (Clock::now() < deadline && runningMembers(checks, count, members, capacity) > 0) {
        const timespec step { 0, 5 * 1000 * 1000 };
        ::nanosleep(&step, nullptr);
    }
    signalMembers(SIGKILL);
}

void endTrackedProcessGroupsAtExit()
{
    // Enough for a tool's own shutdown on SIGTERM; nobody waits for a process on its way out.
    endTrackedProcessGroups(1000);
}

ChildProcess::~ChildProcess()
{
    endOutputReading();
    // QProcess's destructor may still report the state; nothing of ours is left to read it. It
    // kills the leader alone: what the group holds now stays ours to end at exit.
    disconnect(this, &QProcess::stateChanged, this, nullptr);
    if (m_group > 1 && state() != QProcess::NotRunning)
        noteProcessGroupLeaderEnded(m_group);
}

bool ChildProcess::signalGroup(int signal) const
{
    const qint64 pid = processId();
    if (pid <= 1)
        return false;
    if (signalProcessGroup(pid, signal))
        return true;
    // Before its setsid() the child has no group of its own yet.
    return ::kill(pid_t(pid), signal) == 0;
}

void ChildProcess::setupChildProcess()
{
    // Runs in the forked child before exec: async-signal-safe calls only.
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // We may have died between the fork and the prctl; then the signal would never come.
    if (::getppid() != pid_t(m_parentPid))
        ::_exit(127);
    // Output read off the thread that started us: our pipes replace the inherited ones.
    if (m_childOutput[0] >= 0 && (::dup2(m_childOutput[0], STDOUT_FILENO) < 0
                                  || ::dup2(m_childOutput[1], STDERR_FILENO) < 0))
        ::_exit(127);
}

namespace {
// Resolves the program the way exec would, against the child's PATH, so a missing tool is
// reported by name before anything starts; `whyNot` says what is wrong when none is found.
QString resolveProgram(const ProcessRequest &request, QString *whyNot)
{
    if (request.program.contains(QLatin1Char('/'))) {
        QString path = request.program;
        if (QDir::isRelativePath(path) && !request.workingDirectory.isEmpty())
            path = QDir(request.workingDirectory).filePath(path);
        const QFileInfo info(path);
        if (!info.exists())
            *whyNot = QStringLiteral("program not found");
        else if (info.isDir())
            *whyNot = QStringLiteral("it is a folder, not a program");
        else if (!info.isFile() || !info.isExecutable())
            *whyNot = QStringLiteral("permission denied (the file is not executable)");
        else
            return path;
        return QString();
    }
    const QProcessEnvironment env = request.environment.value_or(QProcessEnvironment::systemEnvironment());
    const QStringList paths = env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString found = QStandardPaths::findExecutable(request.program, paths.isEmpty() ? QStringList {} : paths);
    if (found.isEmpty())
        *whyNot = QStringLiteral("program not found on PATH");
    return found;
}

// Why exec refused the program, from its own errno: the program as given was there a moment ago,
// so a missing one now means a missing interpreter or library loader.
QString execFailureReason(int error, qsizetype commandLineBytes)
{
    switch (error) {
    case E2BIG: {
        const long limit = ::sysconf(_SC_ARG_MAX);
        return QStringLiteral(
                   "the argument list is too long (%1 KB with the environment; the system allows %2 KB)")
            .arg((commandLineBytes + 1023) / 1024)
            .arg(limit > 0 ? (limit + 1023) / 1024 : 0);
    }
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOENT:
        return QStringLiteral("program or its interpreter not found");
    case ENOEXEC:
        return QStringLiteral("not an executable program");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

namespace {
// Children are started and watched from threads of their own: each waits for its child to end,
// so the thread outlives the child as the death signal needs, and a long network command never
// holds a shared worker.
QThreadPool &processThreads()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(256);
        return p;
    }();
    return *pool;
}
} // namespace

QCoro::Task<ProcessResult> runProcess(ProcessRequest request)
{
    auto ended = runOn(processThreads(), [request = std::move(request)] { return runProcessToEnd(request); });
    co_return co_await std::move(ended);
}

namespace {

// What a spawned child needs before exec, prepared by the parent: the child shares the parent's
// memory until exec and may only make system calls.
struct SpawnPlan {
    const char *path = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *workingDirectory = nullptr; // null: ours
    int standardFds[3] = { -1, -1, -1 };    // all above 2, close-on-exec
    pid_t parentPid = 0;
    sigset_t childMask;
    bool chdirFailed = false;
    int error = 0; // set by the child when it cannot exec
};

int spawnedChildMain(void *argument)
{
    auto *plan = static_cast<SpawnPlan *>(argument);
    // Our handlers must never run in here; default dispositions before signals are unblocked.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction current {};
        if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &current) != 0)
            continue;
        if (current.sa_handler != SIG_IGN || s == SIGPIPE)
            ::sigaction(s, &byDefault, nullptr);
    }
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // We may have died before the prctl; then the signal would never come.
    if (::getppid() != plan->parentPid)
        ::_exit(127);
    if (plan->workingDirectory && ::chdir(plan->workingDirectory) != 0) {
        plan->chdirFailed = true;
        plan->error = errno;
        ::_exit(127);
    }
    for (int target = 0; target < 3; ++target) {
        if (::dup2(plan->standardFds[target], target) < 0) {
            plan->error = errno;
            ::_exit(127);
        }
    }
    ::sigprocmask(SIG_SETMASK, &plan->childMask, nullptr);
    ::execve(plan->path, plan->argv, plan->envp);
    plan->error = errno ? errno : ENOEXEC;
    ::_exit(127);
}

// Owns a file descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A close-on-exec descriptor numbered above the standard three, so that moving the child's ends
// onto 0–2 can never overwrite one another.
Fd aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return Fd(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return Fd(moved);
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return { aboveStandard(fds[0]), aboveStandard(fds[1]) };
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false at end of file or on an error.
bool readAvailable(int fd, QByteArray &into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid)
    return -1;
#endif
}

} // namespace

// A worker runs git and the like many times a minute. fork() would mark every page of this
// large process copy-on-write, and the window's next frame would fault on each page it writes;
// a child that shares our memory until its exec (as posix_spawn makes one) costs nothing of that.
ProcessResult runProcessToEnd(const ProcessRequest &request)
{
    if (request.program.isEmpty())
        throw ProcessError(QStringLiteral("(no program)"), QStringLiteral("no program given"));
    if (!request.workingDirectory.isEmpty() && !QFileInfo(request.workingDirectory).isDir())
        throw ProcessError(request.program,
                           QStringLiteral("working folder %1 does not exist").arg(request.workingDirectory));
    QString notFound;
    const QString resolved = resolveProgram(request, &notFound);
    if (resolved.isEmpty())
        throw ProcessError(request.program, notFound);

    // Writing to a child that has gone must fail with EPIPE, not end us.
    static std::once_flag ignoreBrokenPipes;
    std::call_once(ignoreBrokenPipes, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });

    const QByteArray path = QFile::encodeName(resolved);
    std::vector<QByteArray> argumentBytes { path };
    for (const QString &argument : request.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    // As with QProcess, an environment with nothing in it leaves the child ours.
    const bool ownEnvironment = request.environment && !request.environment->isEmpty();
    if (ownEnvironment) {
        for (const QString &entry : request.environment->toStringList())
            environmentBytes.push_back(entry.toLocal8Bit());
        for (QByteArray &entry : environmentBytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    const QByteArray workingDirectory = QFile::encodeName(request.workingDirectory);

    Pipe input;
    if (request.standardInput) {
        input = makePipe();
    } else {
        input.read = aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!input.read.isOpen())
            throw ProcessError(request.program, QStringLiteral("cannot open the null device"));
    }
    Pipe output = makePipe();
    Pipe errors;
    if (!request.mergeChannels)
        errors = makePipe();

    SpawnPlan plan;
    plan.path = path.constData();
    plan.argv = argv.data();
    plan.envp = ownEnvironment ? envp.data() : environ;
    plan.workingDirectory = request.workingDirectory.isEmpty() ? nullptr : workingDirectory.constData();
    plan.standardFds[0] = input.read.get();
    plan.standardFds[1] = output.write.get();
    plan.standardFds[2] = request.mergeChannels ? output.write.get() : errors.write.get();
    plan.parentPid = ::getpid();

    // No signal may reach the child before it has reset the handlers it shares with us.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &plan.childMask);
    constexpr size_t stackSize = 64 * 1024;
    const std::unique_ptr<char[]> stack(new char[stackSize]);
    // Suspends this thread until the child has called exec or exited.
    const pid_t pid = ::clone(spawnedChildMain, stack.get() + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.childMask, nullptr);
    if (pid < 0)
        throw ProcessError(request.program, QString::fromLocal8Bit(std::strerror(cloneError)));
    input.read.reset();
    output.write.reset();
    errors.write.reset();
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (plan.chdirFailed)
            throw ProcessError(request.program, QStringLiteral("cannot enter the working folder %1: %2")
                                                    .arg(request.workingDirectory,
                                                         QString::fromLocal8Bit(std::strerror(plan.error))));
        // What exec sees: every string with its terminating NUL and a pointer to it.
        qsizetype commandLineBytes = 0;
        for (const char *const *list : { plan.argv, plan.envp }) {
            for (; *list; ++list)
                commandLineBytes += qsizetype(std::strlen(*list) + 1 + sizeof(char *));
        }
        throw ProcessError(request.program, execFailureReason(plan.error, commandLineBytes));
    }

    ProcessResult result;
    Fd exitWatch(openPidFd(pid));
    const QByteArray &toWrite = request.standardInput ? *request.standardInput : QByteArray();
    qsizetype written = 0;
    if (input.write.isOpen()) {
        setNonBlocking(input.write.get());
        if (toWrite.isEmpty())
            input.write.reset();
    }
    setNonBlocking(output.read.get());
    if (errors.read.isOpen())
        setNonBlocking(errors.read.get());

    using Clock = std::chrono::steady_clock;
    bool hasDeadline = request.timeoutMs >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(request.timeoutMs, 0));
    enum class Phase { running, terminating, killed } phase = Phase::running;
    int status = 0;
    bool reaped = false;

    auto childEnded = [&] {
        if (reaped)
            return true;
        pid_t r;
        while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        reaped = r == pid;
        return reaped;
    };

    // Until the child has ended: the child's own children may hold the pipes open after it.
    const auto cancelAsked = [&] { return request.cancel && request.cancel->load(); };
    while (!childEnded()) {
        if (phase == Phase::running && cancelAsked()) {
            // Ended as at a deadline that has come.
            result.cancelled = true;
            hasDeadline = true;
            deadline = Clock::now();
        }
        if (hasDeadline && Clock::now() >= deadline) {
            if (phase == Phase::running) {
                result.timedOut = !result.cancelled;
                phase = Phase::terminating;
                if (!signalProcessGroup(pid, SIGTERM))
                    ::kill(pid, SIGTERM);
                deadline = Clock::now() + std::chrono::milliseconds(std::max(request.killGraceMs, 0));
            } else {
                phase = Phase::killed;
                if (!signalProcessGroup(pid, SIGKILL))
                    ::kill(pid, SIGKILL);
                hasDeadline = false;
            }
            continue;
        }
        std::vector<pollfd> fds;
        if (output.read.isOpen())
            fds.push_back({ output.read.get(), POLLIN, 0 });
        if (errors.read.isOpen())
            fds.push_back({ errors.read.get(), POLLIN, 0 });
        if (input.write.isOpen())
            fds.push_back({ input.write.get(), POLLOUT, 0 });
        if (exitWatch.isOpen())
            fds.push_back({ exitWatch.get(), POLLIN, 0 });
        int waitMs = -1;
        if (hasDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = int(std::clamp<qint64>(left + 1, 0, std::numeric_limits<int>::max()));
        }
        // Without a way to hear of the exit, or with every pipe closed, look again now and then.
        if (!exitWatch.isOpen() || fds.empty())
            waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);
        // A cancel flag is looked at as often.
        if (request.cancel && phase == Phase::running)
            waitMs = waitMs < 0 ? 50 : std::min(waitMs, 50);
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        for (const pollfd &p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == output.read.get()) {
                if (!readAvailable(p.fd, result.standardOutput))
                    output.read.reset();
            } else if (errors.read.isOpen() && p.fd == errors.read.get()) {
                if (!readAvailable(p.fd, result.standardError))
                    errors.read.reset();
            } else if (input.write.isOpen() && p.fd == input.write.get()) {
                const ssize_t n = ::write(p.fd, toWrite.constData() + written, size_t(toWrite.size() - written));
                if (n > 0)
                    written += n;
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= toWrite.size())
                    input.write.reset();
            }
        }
    }
    if (!reaped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // What the child wrote before it ended.
    if (output.read.isOpen())
        readAvailable(output.read.get(), result.standardOutput);
    if (errors.read.isOpen())
        readAvailable(errors.read.get(), result.standardError);

    result.crashed = WIFSIGNALED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace corvane
