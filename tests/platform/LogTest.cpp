#include "TestSupport.h"

#include "platform/Log.h"

using namespace corvane;

TEST(Log, LinesCarryTheTagAndAreCaptured)
{
    LogCapture capture;
    clog("Git") << "status took" << 12 << "ms";
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines().first(), "[Git] status took 12 ms");
    clog("Orchestrator") << QStringLiteral("quoted?");
    EXPECT_TRUE(capture.contains("[Orchestrator] quoted?"));
}
