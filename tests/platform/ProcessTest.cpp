/*
 * Runs real commands through both process runners and checks results, failures and cleanup, then
 * tests the helpers that take work to another thread and bring its outcome back. The ProcessTest
 * cases are written once and run twice: run() looks at the test parameter and picks either the
 * coroutine on the main thread or the blocking call on a worker. The other tests cover the memory
 * cost of starting a child, job order and threads in SerialExecutor, runOn() on a pool, and
 * runBlocking(), which many of the tests here use to wait for a coroutine.
 */
#include "BusyMainThread.h"
#include "TestSupport.h"

#include "platform/Coro.h"
#include "platform/Process.h"
#include "platform/RunOn.h"
#include "platform/SerialExecutor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <exception>
#include <optional>

using namespace corvane;

namespace {
// Signal 0 checks the pid without sending anything. A process that has ended but is not yet reaped
// still counts as alive, so poll for the end instead of asking once.
bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// Both runners take the same requests and give the same results: awaited on the main thread, or
// run to the end on a worker thread.
enum class Runner { awaited, onAWorker };

// Carries the outcome of one run out of the worker: the result if it returned, the error if it
// threw.
struct WorkerRun {
    std::optional<ProcessResult> result;
    std::exception_ptr error;
};
} // namespace

class ProcessTest : public test::CorvaneTest, public ::testing::WithParamInterface<Runner>
{
protected:
    // Makes the runners look alike to the tests: the result is returned, and a failure is thrown
    // on the test's own thread with its original type.
    static ProcessResult run(ProcessRequest r)
    {
        if (GetParam() == Runner::awaited)
            return runBlocking(runProcess(std::move(r)));
        QFuture<WorkerRun> future = QtConcurrent::run([r] {
            // The exception travels as a pointer because QtConcurrent replaces one that is not a
            // QException with QUnhandledException, and the tests could then not catch
            // ProcessError.
            WorkerRun outcome;
            try {
                outcome.result = runProcessToEnd(r);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        // This blocks the main thread, so a run on the worker has to finish without any help from
        // the main event loop.
        const WorkerRun outcome = future.result();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return *outcome.result;
    }
};

// The names make it possible to pick one runner in a filter, as in
// Runners/ProcessTest.MissingProgramFailsWithItsName/Awaited.
INSTANTIATE_TEST_SUITE_P(Runners, ProcessTest, ::testing::Values(Runner::awaited, Runner::onAWorker),
                         [](const ::testing::TestParamInfo<Runner> &info) {
                             return info.param == Runner::awaited ? std::string("Awaited") : std::string("OnAWorker");
                         });

TEST_P(ProcessTest, CapturesBothStreamsStdinAndExitCode)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    // cat ends only when its input is closed, so this also needs the runner to close the pipe
    // after writing "hello\n".
    r.arguments = QStringList{"-c", "cat; echo err >&2; exit 3"};
    r.standardInput = QByteArray("hello\n");
    const ProcessResult result = run(r);
    // A non-zero exit code is an ordinary result: nothing is thrown and it is not a crash, but
    // succeeded() is false.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.crashed);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "hello\n");
    EXPECT_EQ(result.standardError, "err\n");
}

TEST_P(ProcessTest, ArgumentsAreNotInterpretedByAShell)
{
    ProcessRequest r;
    // The bare name is looked up on PATH. printf repeats its format for each argument, so "%s|"
    // with three arguments prints three fields; a shell would have expanded $HOME and run ls.
    r.program = "printf";
    r.arguments = QStringList{"%s|", "$HOME", "a b", ";ls"};
    EXPECT_EQ(run(r).standardOutput, "$HOME|a b|;ls|");
}

TEST_P(ProcessTest, WorkingFolderAndEnvironmentAreApplied)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    r.arguments = QStringList{"-c", "pwd; echo \"$CORVANE_PROBE\""};
    r.workingDirectory = tempPath();
    QProcessEnvironment env;
    env.insert("CORVANE_PROBE", "yes");
    env.insert("PATH", "/usr/bin:/bin");
    r.environment = env;
    const QByteArray out = run(r).standardOutput;
    // pwd may print the resolved path, so the expected one is made canonical in case the temporary
    // folder is reached through a link.
    EXPECT_EQ(out, (QFileInfo(tempPath()).canonicalFilePath() + "\nyes\n").toUtf8());
}

TEST_P(ProcessTest, WithoutInputTheChildReadsEndOfFile)
{
    ProcessRequest r;
    r.program = "cat";
    // Were standard input left open, cat would wait for more and only this limit would end the
    // run.
    r.timeoutMs = 5000;
    const ProcessResult result = run(r);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_P(ProcessTest, MissingProgramFailsWithItsName)
{
    ProcessRequest r;
    r.program = "/nonexistent/corvane-no-such-tool";
    try {
        run(r);
        FAIL() << "expected ProcessError";
    } catch (const ProcessError &e) {
        EXPECT_EQ(e.program(), r.program);
        EXPECT_TRUE(e.description().contains("corvane-no-such-tool"));
    }
    // This program exists, so the second failure can only come from the missing working folder.
    r.program = "/bin/true";
    r.workingDirectory = tempPath("missing-folder");
    EXPECT_THROW(run(r), ProcessError);
}

// A program that cannot start is reported with the reason exec or the file system gives, not as
// missing whatever happened.
TEST_P(ProcessTest, AProgramThatCannotStartSaysWhy)
{
    const QString plain = tempPath("plain.txt");
    const QString orphanScript = tempPath("orphan.sh");
    // Creates an empty file and closes it at once. It has no execute permission, which is what the
    // "not executable" case needs.
    QFile(plain).open(QIODevice::WriteOnly);
    {
        QFile script(orphanScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/nonexistent/corvane-interpreter\n");
    }
    // The script has to be executable, or the start would fail on its permissions before the
    // missing interpreter matters.
    ASSERT_TRUE(QFile::setPermissions(orphanScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Arguments of 100 KB: each fits the limit of one argument, all of them past the system's
    // limit for a whole command line.
    const long argumentLimit = ::sysconf(_SC_ARG_MAX);
    // Enough 100 KB arguments to fill the limit, counting at most 8 MB of it, and 8 more to go
    // past it. A limit of 2097152 gives 2097152 / 102400 = 20, so 28 arguments with 2867200
    // characters.
    const int count = int(std::min(argumentLimit, 8L * 1024 * 1024) / (100 * 1024)) + 8;
    QStringList longArguments;
    for (int i = 0; i < count; ++i)
        longArguments << QString(100 * 1024, QLatin1Char('x'));
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
        const char *reason;
    };
    const std::vector<Case> cases {
        { "missing", "/nonexistent/corvane-no-such-tool", {}, "program not found" },
        { "not on PATH", "corvane-no-such-tool", {}, "program not found on PATH" },
        { "not executable", plain, {}, "permission denied" },
        { "a folder", tempPath(), {}, "it is a folder" },
        { "missing interpreter", orphanScript, {}, "program or its interpreter not found" },
        { "too many arguments", "/bin/true", longArguments, "the argument list is too long" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRequest r;
        r.program = c.program;
        r.arguments = c.arguments;
        try {
            run(r);
            ADD_FAILURE() << "expected ProcessError";
        } catch (const ProcessError &e) {
            EXPECT_EQ(e.program(), r.program);
            // Only the start is compared, as more may follow the reason, like the limit checked
            // below.
            EXPECT_TRUE(e.description().startsWith("Could not run " + r.program + ": " + c.reason))
                << e.description().toStdString();
            if (QByteArray(c.reason).contains("too long")) {
                // Rounds up to whole KB: 2097152 gives 2048, and 2097153 would give 2049.
                EXPECT_TRUE(e.description().contains(
                    QStringLiteral("the system allows %1 KB").arg((argumentLimit + 1023) / 1024)))
                    << e.description().toStdString();
            }
        }
    }
}

TEST_P(ProcessTest, TimeoutKillsAChildThatIgnoresSigterm)
{
    const QString pidFile = tempPath("pid");
    // The grandchild ignores SIGTERM too; the whole group must go. It names itself once it
    // ignores it, in a file renamed into place. A loaded machine may not get that far within the
    // limit: the run then counts for nothing and goes again with a longer one.
    const QString script = QString("trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > %1.part; mv %1.part %1; "
                                   "sleep 30' & wait")
                               .arg(pidFile);
    qint64 grandchild = 0;
    for (const int timeoutMs : { 300, 3000, 30000 }) {
        SCOPED_TRACE(timeoutMs);
        ProcessRequest r;
        r.program = "/bin/sh";
        r.arguments = QStringList { "-c", script };
        r.timeoutMs = timeoutMs;
        // Both shells ignore the SIGTERM sent at the limit, so it takes the kill after this grace
        // period to end them.
        r.killGraceMs = 200;
        QElapsedTimer timer;
        timer.start();
        const ProcessResult result = run(r);
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
        // The 10 seconds leave room for the grace period and a slow machine. With the two shorter
        // limits, a run that waited out the 30 second sleep would still be caught.
        EXPECT_LT(timer.elapsed(), timeoutMs + 10000);
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly)) {
            grandchild = f.readAll().trimmed().toLongLong();
            break;
        }
    }
    // Still 0 if no run got as far as writing its file, and kill() with pid 0 would ask about our
    // own process group.
    ASSERT_GT(grandchild, 1);
    // The grandchild is not our child, so we cannot wait for it directly and poll for up to 3
    // seconds.
    EXPECT_TRUE(test::waitUntil([&] { return !processAlive(grandchild); }, 3000));
}

TEST_P(ProcessTest, ChildrenEndingAtOnceWhileTheMainThreadIsBusyAreReportedOnce)
{
    test::BusyMainThread busy;
    for (int round = 0; round < 30; ++round) {
        ProcessRequest r;
        r.program = "/bin/sh";
        r.arguments = QStringList{"-c", "echo out; exit 4"};
        // Odd rounds set a limit of a minute and even ones pass -1; neither may end in a timeout.
        r.timeoutMs = round % 2 ? 60000 : -1;
        const ProcessResult result = run(r);
        EXPECT_EQ(result.exitCode, 4) << round;
        EXPECT_EQ(result.standardOutput, "out\n");
        EXPECT_FALSE(result.timedOut);
    }
}

TEST_P(ProcessTest, DeathBySignalIsReportedAsCrash)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    // $$ is the shell's own pid, so the program started by the runner is the one that dies.
    r.arguments = QStringList{"-c", "kill -KILL $$"};
    const ProcessResult result = run(r);
    EXPECT_TRUE(result.crashed);
    EXPECT_FALSE(result.succeeded());
}

TEST_P(ProcessTest, LargeOutputOnBothPipesDoesNotDeadlock)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    // A pipe holds far less than 4,000,000 bytes. A runner that read standard output to its end
    // first would wait for a child that is itself stuck writing to standard error, so both must be
    // drained together.
    r.arguments = QStringList{"-c", "head -c 4000000 /dev/zero >&2; head -c 4000000 /dev/zero"};
    r.timeoutMs = 20000;
    const ProcessResult result = run(r);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput.size(), 4000000);
    EXPECT_EQ(result.standardError.size(), 4000000);
}

TEST_P(ProcessTest, AGrandchildHoldingThePipesDoesNotHoldTheRun)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    // The background sleep keeps standard output open long after its parent has ended.
    r.arguments = QStringList{"-c", "sleep 30 & echo $!"};
    // Below the 30 seconds of the sleep, so a runner that waited for the pipe to close would
    // report a timeout.
    r.timeoutMs = 20000;
    const ProcessResult result = run(r);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    const qint64 grandchild = result.standardOutput.trimmed().toLongLong();
    // The pid is about to be sent SIGKILL, and 0 would aim that at our own process group.
    ASSERT_GT(grandchild, 1);
    ::kill(pid_t(grandchild), SIGKILL);
}

TEST_P(ProcessTest, ArgumentsAndEnvironmentKeepTheirBytes)
{
    ProcessRequest r;
    r.program = "/bin/sh";
    // The argument after the script becomes $0, so the odd text is $1. Its space, quotes and
    // accented letter would not survive being joined into one command line and split again.
    r.arguments = QStringList{"-c", "printf '%s|%s' \"$1\" \"$CORVANE_ODD\"", "sh", QString::fromUtf8("a b\"c'é")};
    QProcessEnvironment environment;
    environment.insert("CORVANE_ODD", QString::fromUtf8("x=y;ü"));
    r.environment = environment;
    const ProcessResult result = run(r);
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), QString::fromUtf8("a b\"c'é|x=y;ü"));

    // An environment with nothing in it leaves the child ours, as QProcess does.
    r.arguments = QStringList{"-c", "printf %s \"$PATH\""};
    r.environment = QProcessEnvironment();
    EXPECT_EQ(run(r).standardOutput, qgetenv("PATH"));
}

// A run from a worker must not copy this process's memory map: after a fork every page the
// window then writes would fault once more.
TEST(ProcessToEnd, StartingAChildLeavesOurMemoryAlone)
{
    // 64 MB in pages of 4096 bytes: 67108864 / 4096 = 16384 pages.
    constexpr size_t size = 64u << 20;
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ::madvise(memory, size, MADV_NOHUGEPAGE);
    // volatile keeps the compiler from dropping writes that nothing reads. Huge pages are turned
    // off above because a few large faults could then stand for thousands of small ones and hide a
    // copied map.
    auto *bytes = static_cast<volatile char *>(memory);
    auto touchAll = [&] {
        for (size_t i = 0; i < size; i += 4096)
            bytes[i] = char(i);
    };
    auto minorFaults = [] {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    // The first pass brings the pages in, so the second should fault only where the map was
    // touched in between.
    touchAll();
    ProcessRequest r;
    r.program = "/bin/true";
    QtConcurrent::run([r] { return runProcessToEnd(r); }).waitForFinished();
    // Read after the run, so the faults of starting the child are not counted.
    const long before = minorFaults();
    touchAll();
    const long faults = minorFaults() - before;
    ::munmap(memory, size);
    // 16,384 pages were written; a copied map would fault on each of them.
    EXPECT_LT(faults, 1000);
}

TEST(SerialExecutor, RunsJobsInOrderOffTheMainThreadAndResumesOnIt)
{
    SerialExecutor executor("test");
    QThread *main = QThread::currentThread();
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 20; ++i)
        executor.post([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
        });
    auto task = [&]() -> QCoro::Task<std::pair<QThread *, QThread *>> {
        QThread *jobThread = co_await executor.run([] { return QThread::currentThread(); });
        // The second call runs after the co_await, so it records the thread on which the coroutine
        // resumed.
        co_return std::make_pair(jobThread, QThread::currentThread());
    };
    const auto [jobThread, resumedOn] = runBlocking(task());
    EXPECT_NE(jobThread, main);
    EXPECT_EQ(resumedOn, main);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    // The awaited job was queued after the other 20 and they run one at a time in order, so all of
    // them have ended and the list can be read without the lock.
    EXPECT_EQ(order, expected);
}

TEST(SerialExecutor, ExceptionsReachTheAwaiter)
{
    SerialExecutor executor("test");
    auto failing = [&]() -> QCoro::Task<int> { co_return co_await executor.run([]() -> int { throw std::runtime_error("boom"); }); };
    EXPECT_THROW(runBlocking(failing()), std::runtime_error);
    // A job without a value has only its exception to bring back, so it is checked separately.
    auto voidJob = [&]() -> QCoro::Task<> { co_await executor.run([] { throw std::logic_error("void boom"); }); };
    EXPECT_THROW(runBlocking(voidJob()), std::logic_error);
}

// The one way to run a job on a pool: on a thread of that pool, resuming on the awaiting thread
// with the value or the job's exception.
TEST(RunOn, RunsOnThePoolAndBringsBackValuesAndExceptions)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1); // its one thread stays for every job
    // Written on the pool's thread while the main thread polls it, hence atomic.
    std::atomic<QThread *> poolThread { nullptr };
    auto probe = [&]() -> QCoro::Task<std::pair<QThread *, QThread *>> {
        auto task = runOn(pool, [] { return QThread::currentThread(); });
        QThread *jobThread = co_await std::move(task);
        co_return std::make_pair(jobThread, QThread::currentThread());
    };
    // Learns which thread the pool uses without going through runOn(), to have something to
    // compare with.
    pool.start([&] { poolThread = QThread::currentThread(); });
    ASSERT_TRUE(test::waitUntil([&] { return poolThread.load() != nullptr; }));
    const auto [jobThread, resumedOn] = runBlocking(probe());
    EXPECT_EQ(jobThread, poolThread.load());
    EXPECT_EQ(resumedOn, QThread::currentThread());

    auto failing = [&]() -> QCoro::Task<int> {
        auto task = runOn(pool, []() -> int { throw std::runtime_error("boom"); });
        co_return co_await std::move(task);
    };
    EXPECT_THROW(runBlocking(failing()), std::runtime_error);
    auto voidJob = [&]() -> QCoro::Task<> {
        auto task = runOn(pool, [] { throw std::logic_error("void boom"); });
        co_await std::move(task);
    };
    EXPECT_THROW(runBlocking(voidJob()), std::logic_error);
}

TEST(RunBlocking, ReturnsValuesRethrowsAndTimesOut)
{
    auto immediate = []() -> QCoro::Task<int> { co_return 7; };
    EXPECT_EQ(runBlocking(immediate()), 7);
    auto throwsAtOnce = []() -> QCoro::Task<int> {
        throw std::runtime_error("early");
        // Never reached, but a co_ keyword is what makes this lambda a coroutine. Without it the
        // exception would leave the call itself and never pass through the task.
        co_return 0;
    };
    EXPECT_THROW(runBlocking(throwsAtOnce()), std::runtime_error);
    auto slow = []() -> QCoro::Task<> {
        QTimer timer;
        timer.start(2000);
        co_await timer;
    };
    // The timer needs 2000 ms and only 50 are allowed, so the wait has to give up long before the
    // task is done.
    EXPECT_THROW(runBlocking(slow(), 50), TaskTimeout);
}
