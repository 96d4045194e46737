/*
 * Checks that whole process trees end: children handed to the reaper, children still running at
 * quit, and children of a helper program that is killed or exits. adopt() makes the reaper the
 * parent of a process and times its end by the manual clock, while finishAll() ends what is left
 * without that clock being advanced. The tests follow the pids the shells print, so a background
 * command that outlives its shell is noticed.
 */
#include "ProcessTable.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProcessReaper.h"

#include <QFile>
#include <QProcess>

#include <csignal>

using namespace corvane;

class ProcessReaperTest : public test::CorvaneTest
{
protected:
    // A shell leading its own group with one background command; both pids once it has printed them.
    std::pair<ChildProcess *, QList<qint64>> startTree(bool ignoreTerm)
    {
        // Not deleted here: adopt() makes the reaper its parent, and with that its owner.
        auto *process = new ChildProcess;
        process->setProgram("/bin/sh");
        // A signal the shell ignores stays ignored in the commands it starts, so the trap makes
        // the background sleep resist SIGTERM too.
        const QString trap = ignoreTerm ? "trap '' TERM; " : "";
        process->setArguments({ "-c", trap + "sleep 600 & echo $$ $!; wait" });
        process->start(QIODevice::ReadOnly);
        QList<qint64> pids;
        // The line is printed after the trap is set, so no SIGTERM can arrive before the shell
        // ignores it.
        EXPECT_TRUE(test::waitUntil([&] { return process->canReadLine(); }));
        for (const QByteArray &pid : process->readLine().trimmed().split(' '))
            pids << pid.toLongLong();
        return { process, pids };
    }
    static bool allEnded(const QList<qint64> &pids)
    {
        return std::all_of(pids.begin(), pids.end(), test::processEnded);
    }

    ProcessReaper m_reaper;
    ManualClock m_clock;
};

TEST_F(ProcessReaperTest, DeadlinesEndTheWholeGroupThatIgnoresSigterm)
{
    LogCapture logs;
    auto [process, pids] = startTree(true);
    // SIGTERM is due after 100, SIGKILL 200 after that.
    m_reaper.adopt(process, m_clock, 100, 200);
    EXPECT_EQ(process->parent(), &m_reaper);
    m_clock.advance(100); // SIGTERM, ignored
    test::processEvents(50);
    EXPECT_FALSE(test::processEnded(pids[0]));
    m_clock.advance(200);
    EXPECT_TRUE(test::waitUntil([&] { return allEnded(pids) && m_reaper.count() == 0; }));
    EXPECT_TRUE(logs.contains("outlived SIGTERM, sending SIGKILL"));
    // QProcess prints this warning when it is deleted while its program still runs.
    EXPECT_FALSE(logs.contains("Destroyed while process"));
}

TEST_F(ProcessReaperTest, WhatAnEndedProcessLeftInItsGroupIsEnded)
{
    auto *process = new ChildProcess;
    process->setProgram("/bin/sh");
    // There is no wait here, so the shell ends at once and leaves the sleep behind in its group.
    process->setArguments({ "-c", "sleep 600 & echo $!" });
    process->start(QIODevice::ReadOnly);
    ASSERT_TRUE(test::waitUntil([&] { return process->state() == QProcess::NotRunning; }));
    const qint64 straggler = process->readAll().trimmed().toLongLong();
    ASSERT_FALSE(test::processEnded(straggler));
    // The process has already ended, so it is not counted. The clock never moves, so the
    // straggler's end must come from adopt() itself and not from a deadline.
    m_reaper.adopt(process, m_clock, 60000, 60000);
    EXPECT_EQ(m_reaper.count(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(straggler); }));
}

TEST_F(ProcessReaperTest, QuittingWaitsForTheGraceThenKills)
{
    LogCapture logs;
    auto [polite, politePids] = startTree(false);
    auto [stubborn, stubbornPids] = startTree(true);
    // The clock stands still in this test too, so no 60000 deadline can pass; both trees are left
    // to finishAll().
    m_reaper.adopt(polite, m_clock, 60000, 60000);
    m_reaper.adopt(stubborn, m_clock, ProcessReaper::alreadyTerminated, 60000);
    EXPECT_EQ(m_reaper.count(), 2);

    EXPECT_FALSE(m_reaper.finishAll(300)); // the stubborn one needed SIGKILL
    EXPECT_EQ(m_reaper.count(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return allEnded(politePids) && allEnded(stubbornPids); }));
    EXPECT_TRUE(logs.contains("still running at quit, sending SIGKILL"));
    EXPECT_FALSE(logs.contains("Destroyed while process"));
    EXPECT_TRUE(m_reaper.finishAll(300)); // nothing left
}

TEST_F(ProcessReaperTest, ChildrenStartedThroughUsEndWhenWeAreKilled)
{
    QProcess starter;
    starter.setProgram(test::fixturesDir() + "/child_starter");
    starter.setArguments({ "/bin/sleep", "600" });
    starter.start(QIODevice::ReadOnly);
    ASSERT_TRUE(test::waitUntil([&] { return starter.canReadLine(); }));
    const qint64 child = starter.readLine().trimmed().toLongLong();
    // toLongLong() gives 0 for text that is not a number, so a bad line stops the test before the
    // value is used as a pid.
    ASSERT_GT(child, 1);
    ASSERT_FALSE(test::processEnded(child));

    ::kill(pid_t(starter.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the starter had no chance to clean up after itself.
    ASSERT_TRUE(test::waitUntil([&] { return starter.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(child); }));
}

TEST_F(ProcessReaperTest, LeavingWithoutTheOrderlyQuitEndsWhatOurChildrenStarted)
{
    struct Case {
        const char *way;
        bool ignoresSigterm; // then only the SIGKILL after the exit's grace ends the group
    };
    for (const Case &c : { Case { "--exit", false }, Case { "--quick-exit", false },
                           Case { "--fatal", false }, Case { "--exit", true } }) {
        SCOPED_TRACE(std::string(c.way) + (c.ignoresSigterm ? " ignoring SIGTERM" : ""));
        QProcess starter;
        starter.setProgram(test::fixturesDir() + "/child_starter");
        const QString trap = c.ignoresSigterm ? "trap '' TERM; " : "";
        starter.setArguments({ c.way, "/bin/sh", "-c", trap + "sleep 600 & echo $!; wait" });
        starter.start(QIODevice::ReadOnly);
        ASSERT_TRUE(test::waitUntil([&] { return starter.state() == QProcess::NotRunning; }));
        const QList<QByteArray> pids = starter.readAllStandardOutput().trimmed().split(' ');
        ASSERT_EQ(pids.size(), 2);
        // The shell's echo prints only the pid of the sleep. The one before it comes from the
        // starter and names the shell, whose group is checked below.
        const qint64 tool = pids[0].toLongLong();
        const qint64 job = pids[1].toLongLong();
        ASSERT_GT(tool, 1);
        ASSERT_GT(job, 1);
        EXPECT_TRUE(
            test::waitUntil([&] { return test::processEnded(job) && test::processGroupEnded(tool); }));
    }
}
