/*
 * Runs real shell commands through QualityGateRunner::runGates in the fixture's project folder and
 * checks the summary, the stored results and the files the commands leave behind. Simple cases go
 * through the blocking helper run(). Cases that must act while a gate is running, for a timeout or
 * a cancellation, start a coroutine and drive the event loop themselves. Processes run in real
 * time, but time limits and durations follow the test clock, which moves only when advanced.
 */
#include "AutomationTestSupport.h"
#include "BusyMainThread.h"
#include "ProcessTable.h"

#include "automation/QualityGateRunner.h"
#include "platform/Coro.h"

#include <QFile>
#include <QTimer>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

bool isRunning(qint64 pid)
{
    return !processEnded(pid);
}

// Calls within one test share theRun, so its stored results add up, while each summary covers just
// its own call.
class QualityGateRunnerTest : public AutomationStoreTest
{
protected:
    // Fills in the test clock and creates the run on first use; a test that needs the run
    // beforehand sets theRun itself. Blocks until the gates have finished.
    GateRunSummary run(const std::vector<store::Ref<QualityGate>> &gates, GateRunOptions options = {},
                       qint64 iteration = 1)
    {
        if (!options.clock)
            options.clock = &m_clock;
        if (!theRun)
            theRun = makeRun();
        auto task = QualityGateRunner::runGates(theRun, projectPath(), gates, iteration, context(), options);
        return runBlocking(std::move(task), 20000);
    }
    // Gate names in the order of the results, which shows both the order of running and where it
    // stopped.
    QStringList names(const GateRunSummary &summary)
    {
        QStringList out;
        for (const auto &result : summary.results)
            out << result->gateName();
        return out;
    }
    store::Ref<AutomationRun> theRun;
};

TEST_F(QualityGateRunnerTest, NoEnabledGatesPassWithoutRunningAnything)
{
    // The command would leave a file behind, so the absence of that file proves that a disabled
    // gate is not launched.
    auto disabled = addGate(QStringLiteral("build"), QStringLiteral("touch ran"), 0);
    disabled->setIsEnabled(false);
    for (const auto &gates : { std::vector<store::Ref<QualityGate>> {}, std::vector { disabled } }) {
        const GateRunSummary summary = run(gates);
        EXPECT_TRUE(summary.passed);
        EXPECT_TRUE(summary.results.empty());
        // Feedback is absent, not empty: absence is how a summary says there is nothing to report.
        EXPECT_FALSE(summary.feedback);
        EXPECT_FALSE(summary.failedGate);
    }
    EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/ran")));
}

TEST_F(QualityGateRunnerTest, GatesRunInStableOrderAndAreStoredWithTheRun)
{
    // Handed over as two, oneA, oneB with positions 2, 1, 1. Sorting must put two last and keep
    // oneA before oneB, since equal positions hold their given order.
    auto two = addGate(QStringLiteral("two"), QStringLiteral("echo two >> log"), 2);
    auto oneA = addGate(QStringLiteral("oneA"), QStringLiteral("echo oneA >> log"), 1);
    auto oneB
        = addGate(QStringLiteral("oneB"), QStringLiteral("echo oneB >> log; echo err >&2; echo out"), 1);
    // Iteration 3 is used because the helper's default of 1 could hide a number that was not
    // passed on.
    const GateRunSummary summary = run({ two, oneA, oneB }, {}, 3);
    EXPECT_TRUE(summary.passed);
    EXPECT_EQ(names(summary), (QStringList { "oneA", "oneB", "two" }));
    QFile log(projectPath() + QStringLiteral("/log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The gates append to one file, so its content shows the true order of execution, apart from
    // the order of the results.
    EXPECT_EQ(log.readAll(), QByteArray("oneA\noneB\ntwo\n"));
    // stderr and stdout share one stream
    EXPECT_EQ(summary.results[1]->outputTail(), QStringLiteral("err\nout\n"));
    EXPECT_EQ(summary.results[1]->iterationNumber(), 3);
    EXPECT_EQ(summary.results[1]->run(), theRun);
    EXPECT_FALSE(context().hasChanges()); // saved
    EXPECT_EQ(theRun->gateResults().size(), 3);
}

TEST_F(QualityGateRunnerTest, FailingGatesByRequirementAndExitCode)
{
    // An optional failure is recorded and passed over.
    {
        // The false marks the gate as optional. Its exit code 3 is stored as a failure, yet the
        // build gate still runs and the whole passes without feedback.
        auto lint = addGate(QStringLiteral("lint"), QStringLiteral("exit 3"), 0, false);
        auto build = addGate(QStringLiteral("build"), QStringLiteral("true"), 1);
        const GateRunSummary summary = run({ lint, build });
        EXPECT_TRUE(summary.passed);
        EXPECT_EQ(names(summary), (QStringList { "lint", "build" }));
        EXPECT_FALSE(summary.results[0]->passed());
        EXPECT_EQ(summary.results[0]->exitCode(), 3);
        EXPECT_FALSE(summary.feedback);
    }
    // A required failure stops the gates after it and renders its feedback.
    {
        // The name occurs twice in the template and both places are filled. As printf adds no
        // newline, the output is exactly "x".
        auto lint = addGate(QStringLiteral("lint"), QStringLiteral("printf x; exit 2"), 0, true, 0,
                            QStringLiteral("Gate {name} exited {exitCode}:\n{output}\n{name}!"));
        auto after = addGate(QStringLiteral("after"), QStringLiteral("touch after"), 1);
        const GateRunSummary summary = run({ lint, after });
        EXPECT_FALSE(summary.passed);
        EXPECT_EQ(names(summary), QStringList { "lint" });
        EXPECT_EQ(summary.failedGate, lint);
        EXPECT_EQ(summary.failedResult, summary.results[0]);
        EXPECT_EQ(*summary.feedback, QStringLiteral("Gate lint exited 2:\nx\nlint!"));
        EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/after")));
    }
    // A different success code; a name that carries a placeholder gets it filled by a later step only.
    {
        // Filling {name} first gives "odd {output}|{output}". Filling {output} next puts the
        // literal text {name} in both places, and it stays there because the step for names is
        // over. The result is "odd {name}|{name}".
        auto odd = addGate(QStringLiteral("odd {output}"), QStringLiteral("printf '{name}'; exit 1"), 0, true,
                           0, QStringLiteral("{name}|{output}"));
        // Exit code 1 now counts as success, so the same command passes here and fails once 0 is
        // expected again.
        odd->setSuccessExitCode(1);
        EXPECT_TRUE(run({ odd }).passed);
        odd->setSuccessExitCode(0);
        EXPECT_EQ(*run({ odd }).feedback, QStringLiteral("odd {name}|{name}"));
    }
    // An empty template is still feedback.
    {
        auto quiet = addGate(QStringLiteral("quiet"), QStringLiteral("false"), 0, true, 0, QString());
        const GateRunSummary summary = run({ quiet });
        // Presence and content are checked apart: a failed gate has feedback even when its
        // template renders to nothing, unlike a passing run.
        ASSERT_TRUE(summary.feedback);
        EXPECT_TRUE(summary.feedback->isEmpty());
    }
}

TEST_F(QualityGateRunnerTest, OutputKeepsItsLastBytesAtACharacterBoundary)
{
    // 20000 bytes ending in a known marker.
    auto big = addGate(QStringLiteral("big"),
                       QStringLiteral("head -c 19990 /dev/zero | tr '\\0' a; printf 0123456789"), 0);
    GateRunSummary summary = run({ big });
    const QString tail = summary.results[0]->outputTail();
    // The tail holds 8182 letters and the 10 digits, 8192 bytes in all.
    EXPECT_EQ(tail.size(), 8192);
    EXPECT_TRUE(tail.endsWith(QStringLiteral("a0123456789")));

    // "é" is two bytes: the last 8192 of 10001 bytes begin inside a character, which is dropped.
    auto wide
        = addGate(QStringLiteral("wide"),
                  QStringLiteral("i=0; while [ $i -lt 5000 ]; do printf 'é'; i=$((i+1)); done; printf x"), 0);
    summary = run({ wide });
    const QString wideTail = summary.results[0]->outputTail();
    // The cut falls at byte 10001 - 8192 = 1809. Characters start at even offsets, so that is the
    // second half of one. Dropping it leaves 8191 bytes: 4095 characters of two bytes and the x.
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole text.
    EXPECT_TRUE(wideTail == QString(4095, QChar(0xE9)) + QStringLiteral("x")) << wideTail.size();
}

TEST_F(QualityGateRunnerTest, StdinIsTheNullDeviceAndTheOverrideFolderIsUsed)
{
    const QString other = tempPath(QStringLiteral("other"));
    QDir().mkpath(other);
    // With the null device as input, cat ends at once and prints nothing, leaving only the folder
    // from pwd. An inherited terminal would keep it waiting.
    auto reader = addGate(QStringLiteral("reader"), QStringLiteral("cat; pwd"), 0);
    reader->setWorkingDirOverride(other);
    auto blank = addGate(QStringLiteral("blank"), QStringLiteral("pwd"), 1);
    // An empty override counts as none, so the gate runs in the project folder.
    blank->setWorkingDirOverride(QString());
    const GateRunSummary summary = run({ reader, blank });
    ASSERT_EQ(summary.results.size(), 2u);
    // The canonical path is compared because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(summary.results[0]->outputTail(), QFileInfo(other).canonicalFilePath() + QStringLiteral("\n"));
    EXPECT_EQ(summary.results[1]->outputTail(),
              QFileInfo(projectPath()).canonicalFilePath() + QStringLiteral("\n"));
}

TEST_F(QualityGateRunnerTest, RelativeOverrideFolderIsTakenInsideTheWorkspaceOnly)
{
    const QString outside = tempPath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QDir().mkpath(projectPath() + QStringLiteral("/web/src"));
    // A link inside the workspace that leads out of it. Its text looks harmless, so only resolving
    // the link reveals where the gate would run.
    QFile::link(outside, projectPath() + QStringLiteral("/escape"));
    const QString project = QFileInfo(projectPath()).canonicalFilePath();
    struct Case {
        QString folder;
        QString runsIn; // empty: refused
    };
    // Dots are allowed as long as the resolved folder stays inside: "./web/src/.." comes out as
    // web. "web/../../outside" begins inside but climbs out, so it is refused.
    const QList<Case> cases {
        { "web", project + "/web" },
        { "./web/src/..", project + "/web" },
        { ".", project },
        { "../outside", {} },
        { "web/../../outside", {} },
        { "escape", {} },
    };
    for (const Case &c : cases) {
        auto gate = addGate(QStringLiteral("where"), QStringLiteral("pwd"), 0);
        gate->setWorkingDirOverride(c.folder);
        const GateRunSummary summary = run({ gate });
        ASSERT_EQ(summary.results.size(), 1u) << c.folder.toStdString();
        if (c.runsIn.isEmpty()) {
            // A refused folder is reported like a failed launch: a result with exit code -1 and
            // the reason as output, in which the folder appears as configured.
            EXPECT_EQ(summary.results[0]->exitCode(), -1) << c.folder.toStdString();
            EXPECT_EQ(summary.results[0]->outputTail(),
                      QStringLiteral("Failed to launch gate 'where': The folder “%1” is outside the workspace; a "
                                     "relative gate folder must stay inside it.")
                          .arg(c.folder));
        } else {
            EXPECT_EQ(summary.results[0]->exitCode(), 0) << c.folder.toStdString();
            EXPECT_EQ(summary.results[0]->outputTail(), c.runsIn + QStringLiteral("\n"));
        }
    }
}

TEST_F(QualityGateRunnerTest, GatesEndingAtOnceWhileTheMainThreadIsBusyAreRecordedOnce)
{
    // Stays in force for the whole loop. Repeating the round gives an unlucky order of process end
    // and event handling many chances to show.
    BusyMainThread busy;
    for (int round = 0; round < 20; ++round) {
        // The odd exit code and the line of output would expose a result recorded too early, with
        // a default status or before the output was read.
        auto gate = addGate(QStringLiteral("quick"), QStringLiteral("echo done; exit 3"), 0);
        const GateRunSummary summary = run({ gate });
        ASSERT_EQ(summary.results.size(), 1u) << round;
        EXPECT_EQ(summary.results[0]->exitCode(), 3);
        EXPECT_EQ(summary.results[0]->outputTail(), QStringLiteral("done\n"));
    }
}

TEST_F(QualityGateRunnerTest, LaunchFailureIsRecordedAsExitMinusOne)
{
    // The command itself would succeed, so the failure can come only from the missing folder.
    auto gate = addGate(QStringLiteral("build"), QStringLiteral("true"), 0, true, 0,
                        QStringLiteral("{exitCode}: {output}"));
    gate->setWorkingDirOverride(tempPath(QStringLiteral("missing")));
    const GateRunSummary summary = run({ gate });
    EXPECT_FALSE(summary.passed);
    EXPECT_EQ(summary.results[0]->exitCode(), -1);
    // No process ran, so no time is charged.
    EXPECT_EQ(summary.results[0]->durationSeconds(), 0.0);
    EXPECT_TRUE(
        summary.results[0]->outputTail().startsWith(QStringLiteral("Failed to launch gate 'build': ")));
    EXPECT_TRUE(summary.feedback->startsWith(QStringLiteral("-1: Failed to launch gate 'build': ")));
}

TEST_F(QualityGateRunnerTest, TimedOutGateIsKilledWithItsChildrenAndFails)
{
    // The background sleep is a child of the shell, and its process id goes to a file so the test
    // can check that the child dies too. The limit is 5 seconds.
    auto gate = addGate(QStringLiteral("slow"),
                        QStringLiteral("echo started; sleep 60 & echo $! > child.pid; wait"), 0, true, 5,
                        QStringLiteral("{output}"));
    gate->setSuccessExitCode(15); // even the status of the kill does not make it pass
    theRun = makeRun();
    GateRunOptions options;
    options.clock = &m_clock;
    options.killGraceMs = 500;
    std::optional<GateRunSummary> summary;
    // The run, folder, gate and options are copied into the coroutine frame, which has to keep
    // them until the gate ends. The summary is written last, so its presence signals completion.
    auto task = [](store::Ref<AutomationRun> run, QString dir, store::Ref<QualityGate> gate,
                   store::ModelContext &ctx, GateRunOptions options,
                   std::optional<GateRunSummary> *out) -> QCoro::Task<> {
        std::vector<store::Ref<QualityGate>> gates { gate };
        auto running = QualityGateRunner::runGates(run, dir, gates, 1, ctx, options);
        *out = co_await std::move(running);
    };
    auto running = task(theRun, projectPath(), gate, context(), options, &summary);
    const QString pidFile = projectPath() + QStringLiteral("/child.pid");
    // Waits for content and not just for the file, as the shell creates it before echo writes the
    // number.
    ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    ASSERT_TRUE(isRunning(child));
    // One millisecond short of the limit. Events are processed so that a watchdog firing too early
    // would show up here.
    m_clock.advance(4999);
    processEvents(50);
    EXPECT_FALSE(summary);
    m_clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return summary.has_value(); }, 10000));
    // Killing the shell alone would leave the sleep running; its end shows that the kill reached
    // the child.
    EXPECT_FALSE(isRunning(child));
    EXPECT_FALSE(summary->passed);
    const auto &result = summary->results.at(0);
    EXPECT_FALSE(result->passed());
    // 15 is SIGTERM, and it equals the success code set above. The gate still fails, so a timeout
    // outweighs the comparison of exit codes.
    EXPECT_EQ(result->exitCode(), 15);
    EXPECT_TRUE(result->outputTail().startsWith(QStringLiteral("started\n")));
    EXPECT_TRUE(result->outputTail().contains(QStringLiteral("timed out")));
    // Measured on the test clock: 4999 + 1 milliseconds, whatever real time the kill took.
    EXPECT_DOUBLE_EQ(result->durationSeconds(), 5.0);
}

TEST_F(QualityGateRunnerTest, NoTimeLimitBelowOneSecond)
{
    auto gate = addGate(QStringLiteral("t"), QStringLiteral("sleep 0.2"), 0, true, 0);
    m_clock.advance(100000); // the watchdog would long have fired
    EXPECT_TRUE(run({ gate }).passed);
    // A negative limit is treated like 0, as no limit.
    gate->setTimeoutSeconds(-3);
    EXPECT_TRUE(run({ gate }).passed);
}

TEST_F(QualityGateRunnerTest, CancellationKillsTheRunningGateAndRecordsNothing)
{
    auto slow = addGate(QStringLiteral("slow"), QStringLiteral("sleep 60 & echo $! > child.pid; wait"), 0);
    auto next = addGate(QStringLiteral("next"), QStringLiteral("touch next"), 1);
    theRun = makeRun();
    GateRunOptions options;
    options.clock = &m_clock;
    // Shared ownership matters: the coroutine receives a copy of the options, and cancel() reaches
    // it because both copies point to the same object.
    options.cancellation = std::make_shared<GateCancellation>();
    std::optional<GateRunSummary> summary;
    auto task = [](store::Ref<AutomationRun> run, QString dir, std::vector<store::Ref<QualityGate>> gates,
                   store::ModelContext &ctx, GateRunOptions options,
                   std::optional<GateRunSummary> *out) -> QCoro::Task<> {
        auto running = QualityGateRunner::runGates(run, dir, gates, 1, ctx, options);
        *out = co_await std::move(running);
    };
    auto running = task(theRun, projectPath(), { slow, next }, context(), options, &summary);
    const QString pidFile = projectPath() + QStringLiteral("/child.pid");
    ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    options.cancellation->cancel();
    ASSERT_TRUE(waitUntil([&] { return summary.has_value(); }, 10000));
    EXPECT_TRUE(summary->cancelled);
    // A cancelled gate leaves no result at all, whereas a timed-out one is recorded as a failure.
    EXPECT_TRUE(summary->results.empty());
    EXPECT_EQ(theRun->gateResults().size(), 0);
    // Cancelling ends the whole sequence, so the gate after the killed one is not started.
    EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/next")));
    EXPECT_FALSE(isRunning(child));
}

} // namespace
