/*
 * Runs UpdateChecker against a local HTTP server that serves prepared feeds, and checks the
 * verdict, the version or failure text and the request that was sent. Further tests call
 * evaluate() directly on a feed's bytes, leave out the feed address, give one that is not a web
 * address, and point at a port where nothing listens. The checks are coroutines, so runBlocking()
 * drives each to its result with a time limit.
 */
#include "TestSupport.h"
#include "git/GitHubTestServer.h"

#include "platform/Coro.h"
#include "platform/UpdateChecker.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = UpdateCheckResult::Kind;

TEST(UpdateCheckerTest, TheFeedIsComparedWithTheRunningVersion)
{
    GitHubTestServer server;
    ASSERT_TRUE(server.isListening());
    // One answer of the server and the verdict it must lead to when version 1.2.0 is running. Feed
    // version "1.2" counts as the same, so an absent part compares as zero, while "1.2.1" is
    // newer. The "older" feed has no download page and is still accepted: the page matters only
    // once there is something newer to fetch.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        Kind kind;
        const char *mentions; // in the failure, or the version
    };
    const Case cases[] = {
        { "newer", 200, R"({"version":"1.3.0","notes":"Faster.","downloadPage":"https://example.org/get"})",
          Kind::available, "1.3.0" },
        { "newer by a part", 200, R"({"version":"1.2.1","downloadPage":"http://example.org/get"})", Kind::available,
          "1.2.1" },
        { "same", 200, R"({"version":"1.2","downloadPage":"https://example.org/get"})", Kind::upToDate, "1.2" },
        { "older", 200, R"({"version":"0.9.9"})", Kind::upToDate, "0.9.9" },
        { "malformed", 200, "{\"version\": ", Kind::failed, "not valid JSON" },
        { "not an object", 200, "[1,2]", Kind::failed, "not a JSON object" },
        { "bad version", 200, R"({"version":"1.x-beta","downloadPage":"https://example.org/get"})", Kind::failed,
          "invalid version “1.x-beta”" },
        { "no version", 200, R"({"notes":"hi"})", Kind::failed, "no version" },
        { "newer without a web page", 200, R"({"version":"2.0","downloadPage":"file:///bin/sh"})", Kind::failed,
          "without a web page" },
        { "404", 404, "nope", Kind::failed, "HTTP status 404" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.status, c.body);
        // The server is shared by the whole table and its list of requests keeps growing, so the
        // count is compared with the one before this case.
        const int before = server.requests.size();
        UpdateChecker checker(QUrl(server.base() + "/feed.json"), "1.2.0");
        const UpdateCheckResult result = runBlocking(checker.check(), 10000);
        EXPECT_EQ(server.requests.size(), before + 1);
        EXPECT_EQ(server.requests.last().method, "GET");
        EXPECT_EQ(server.requests.last().target, "/feed.json");
        EXPECT_EQ(result.kind, c.kind);
        // A failure need only contain the expected words, as its full text may say more; a version
        // must match exactly. The version is reported even when there is nothing newer.
        if (c.kind == Kind::failed) {
            EXPECT_TRUE(result.failure.contains(QString::fromUtf8(c.mentions))) << result.failure.toStdString();
        } else {
            EXPECT_EQ(result.version, QString::fromUtf8(c.mentions));
        }
        if (c.kind == Kind::available) {
            EXPECT_TRUE(result.downloadPage.toString().endsWith("example.org/get"));
        }
    }
}

TEST(UpdateCheckerTest, NotesComeWithAnAvailableVersion)
{
    // evaluate() takes the feed's bytes and the running version, so no server is needed. 3.1
    // against 3.0.9 is decided by the second part, where 1 is greater than 0, whatever follows.
    const UpdateCheckResult result = UpdateChecker::evaluate(
        R"({"version":"3.1","notes":"Better quitting.","downloadPage":"https://example.org/3.1"})", "3.0.9");
    ASSERT_EQ(result.kind, Kind::available);
    EXPECT_EQ(result.notes, "Better quitting.");
    EXPECT_EQ(result.downloadPage, QUrl("https://example.org/3.1"));
}

// Only an asked feed gives any other verdict than "not configured": a request that should not
// happen shows as a failed check.
TEST(UpdateCheckerTest, WithoutAFeedNothingIsAsked)
{
    UpdateChecker checker(QUrl(), "1.0");
    EXPECT_FALSE(checker.isConfigured());
    const UpdateCheckResult result = runBlocking(checker.check(), 5000);
    EXPECT_EQ(result.kind, Kind::notConfigured);
    // Having no feed is a state of its own and not an error, so there is no failure text to show.
    EXPECT_TRUE(result.failure.isEmpty());

    // A feed that is no web address is refused before anything goes out (asked, it would fail
    // for another reason).
    UpdateChecker refused(QUrl("ftp://127.0.0.1:1/feed.json"), "1.0");
    const UpdateCheckResult refusal = runBlocking(refused.check(), 5000);
    EXPECT_EQ(refusal.kind, Kind::failed);
    EXPECT_EQ(refusal.failure, "The update feed address is not a web address.");
}

TEST(UpdateCheckerTest, AnUnreachableFeedIsAFailedCheckWithItsReason)
{
    quint16 port = 0;
    {
        QTcpServer closed;
        // Port 0 lets the system pick a free port. The server closes at the end of the block,
        // which leaves a number where a connection should be refused at once instead of running
        // into the time limit.
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    UpdateChecker checker(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port)), "1.0");
    const UpdateCheckResult result = runBlocking(checker.check(), 10000);
    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_TRUE(result.failure.contains("could not be reached")) << result.failure.toStdString();
}

} // namespace
