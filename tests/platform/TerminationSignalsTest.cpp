/*
 * Sends real signals to the test's own process and checks that they come back as Qt signals, in
 * the order sent.
 */
#include "TestSupport.h"

#include "platform/TerminationSignals.h"

#include <csignal>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

TEST(TerminationSignalsTest, TermIntAndHupArriveOnTheEventLoop)
{
    TerminationSignals &termination = TerminationSignals::shared();
    ASSERT_TRUE(termination.install());
    QList<int> received;
    const auto connection = QObject::connect(&termination, &TerminationSignals::received,
                                             [&](int signalNumber) { received << signalNumber; });
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        ::kill(::getpid(), signalNumber);
    const bool arrived = waitUntil([&] { return received.size() == 3; });
    // Cleaned up before the assertion, which returns on failure: the shared object would otherwise
    // keep a connection to a lambda that refers to this function's list.
    QObject::disconnect(connection);
    termination.uninstall();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(received, (QList<int> { SIGTERM, SIGINT, SIGHUP }));
}
