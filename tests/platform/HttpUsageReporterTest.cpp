/*
 * Checks the usage reporter from the outside, through its pending count, its finished signal and
 * what a local HTTP server received. One test gives it addresses it must refuse, one lets it post
 * to a live server and one points it at a port with no listener. Requests end on the event loop,
 * so each test turns that loop before it judges the outcome.
 */
#include "TestSupport.h"
#include "git/GitHubTestServer.h"

#include "platform/HttpUsageReporter.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr char appId[] = "6f1d8a52-3c1e-4b7a-9d0e-2a5c7b9e4f13";

// No address reaches no server: the reporter's own count of requests and their ends show
// that none was made.
TEST(HttpUsageReporterTest, WithoutAnAddressNothingIsSent)
{
    // No address at all, a scheme other than HTTP, and HTTP without a host: each must leave the
    // reporter disabled.
    for (const QUrl &address : { QUrl(), QUrl("file:///tmp/signals"), QUrl("http:///signals") }) {
        SCOPED_TRACE(address.toString().toStdString());
        HttpUsageReporter reporter(address, appId);
        int ended = 0;
        QObject::connect(&reporter, &HttpUsageReporter::finished, [&](bool) { ++ended; });
        EXPECT_FALSE(reporter.isEnabled());
        reporter.signal("app.launched", { { "projectCount", "2" } });
        EXPECT_EQ(reporter.pending(), 0);
        // Gives a request started by mistake the chance to end and be counted.
        processEvents(30);
        EXPECT_EQ(ended, 0);
    }
}

TEST(HttpUsageReporterTest, EachSignalIsOneJsonPost)
{
    GitHubTestServer server;
    server.respond(204, {});
    HttpUsageReporter reporter(QUrl(server.base() + "/signals"), appId);
    int delivered = 0;
    // Counts successes only, so a failed post leaves the count short of 2 and the wait below runs
    // out.
    QObject::connect(&reporter, &HttpUsageReporter::finished, [&](bool ok) { delivered += ok; });
    reporter.signal("app.launched", { { "projectCount", "3" } });
    reporter.signal("onboarding.completed");
    // With its spaces and slashes this is no valid name and must be dropped: three signals, two
    // requests.
    reporter.signal("Not A Signal/../name");
    ASSERT_TRUE(waitUntil([&] { return delivered == 2; }));
    ASSERT_EQ(server.requests.size(), 2);
    QList<QJsonObject> bodies;
    for (const auto &request : server.requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/signals");
        EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
        bodies << QJsonDocument::fromJson(request.body).object();
    }
    // The posts may arrive in either order, so they are sorted by name: "app.launched" comes
    // before "onboarding.completed".
    std::sort(bodies.begin(), bodies.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("name").toString() < b.value("name").toString();
    });
    EXPECT_EQ(bodies[0], (QJsonObject { { "appId", appId },
                                        { "name", "app.launched" },
                                        { "parameters", QJsonObject { { "projectCount", "3" } } } }));
    EXPECT_EQ(bodies[1].value("name").toString(), "onboarding.completed");
    EXPECT_EQ(bodies[1].value("parameters").toObject(), QJsonObject {});
}

TEST(HttpUsageReporterTest, ADeadEndpointDoesNotHoldTheCallerAndIsLoggedOnce)
{
    // Port 0 lets the system pick a free port. Once the server is gone at the end of the block,
    // nothing listens there and connections are refused.
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    LogCapture log;
    HttpUsageReporter reporter(QUrl(QStringLiteral("http://127.0.0.1:%1/signals").arg(port)), appId);
    int failed = 0;
    QObject::connect(&reporter, &HttpUsageReporter::finished, [&](bool ok) { failed += !ok; });
    reporter.signal("app.launched", { { "projectCount", "0" } });
    reporter.signal("onboarding.completed");
    // Both are still on their way: signal() returned without waiting for the network.
    EXPECT_EQ(reporter.pending(), 2);
    ASSERT_TRUE(waitUntil([&] { return failed == 2; }));
    EXPECT_EQ(reporter.pending(), 0);
    // Two requests failed, yet a single tagged line may come out.
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains("[Usage]");
    EXPECT_EQ(lines, 1);
}

} // namespace
