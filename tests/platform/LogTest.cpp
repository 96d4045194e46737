/*
 * Checks the exact text the logging helpers write, read back through a LogCapture that has to
 * exist before the line is logged.
 */
#include "TestSupport.h"

#include "platform/Failure.h"
#include "platform/Log.h"

#include <stdexcept>

using namespace corvane;

TEST(Log, LinesCarryTheTagAndAreCaptured)
{
    LogCapture capture;
    clog("Git") << "status took" << 12 << "ms";
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines().first(), "[Git] status took 12 ms");
    // QDebug would normally put quotes around a QString; here it must come out bare.
    clog("Orchestrator") << QStringLiteral("quoted?");
    EXPECT_TRUE(capture.contains("[Orchestrator] quoted?"));
}

TEST(Log, FailuresNameTheStepAndTheReasonUnderTheTag)
{
    LogCapture logs;
    logFailure("Archive", QStringLiteral("Pruning the worktrees"), std::runtime_error("git exited with 128"));
    // With no exception given, the line ends at "failed", without a colon.
    logFailure("Store", QStringLiteral("The rollback after a failed save"));
    EXPECT_EQ(logs.lines(), (QStringList { "[Archive] Pruning the worktrees failed: git exited with 128",
                                           "[Store] The rollback after a failed save failed" }));
}
