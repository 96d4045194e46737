#include "GitHubTestServer.h"
#include "GitRepoFixture.h"

#include "git/GitService.h"
#include "git/PRService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

using namespace corvane;
using corvane::test::GitHubTestServer;
using corvane::test::GitRepoTest;

namespace {
QByteArray pr(int number, const QByteArray &extra = {})
{
    return "{\"number\":" + QByteArray::number(number) + ",\"title\":\"PR " + QByteArray::number(number)
        + "\",\"html_url\":\"https://github.com/acme/tools/pull/" + QByteArray::number(number)
        + "\",\"state\":\"open\",\"head\":{\"ref\":\"feature\"},\"base\":{\"ref\":\"main\"}" + extra + "}";
}
} // namespace

class PRServiceTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        ASSERT_TRUE(server.isListening());
        repo = makeRepo("repo");
        commitFile(repo, "a.txt", "a\n");
        git(repo, { "checkout", "-q", "-b", "feature/x" });
        git(repo, { "remote", "add", "origin", "https://github.com/acme/tools.git" });
        writeFile(tempPath(), "credentials", "https://alice:tok-123@github.com\n");
        git(tempPath(),
            { "config", "--global", "credential.helper", "store --file=" + tempPath("credentials") });
    }

    PRService service() { return PRService(QUrl::fromLocalFile(repo), server.base() + "/"); }

    template<typename T> PRError prError(QCoro::Task<T> task)
    {
        return expectFailure<PRError>(std::move(task));
    }

    GitHubTestServer server;
    QString repo;
};

TEST_F(PRServiceTest, ListSendsTheGitHubHeadersAndSkipsUnreadableItems)
{
    server.respond(
        200,
        "[" + pr(3, ",\"draft\":true,\"user\":{\"login\":\"octo\"},\"updated_at\":\"2024-05-01T10:20:30Z\"")
            + ",{\"number\":4,\"title\":\"no "
              "head\",\"html_url\":\"u\",\"state\":\"open\",\"base\":{\"ref\":\"main\"}},"
            + pr(5, ",\"updated_at\":\"2024-05-01T10:20:30.123Z\",\"user\":{\"id\":1}") + "]");
    PRService prs = service();
    const QList<PRSummary> list = await(prs.listOpenPullRequests());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).number, 3);
    EXPECT_EQ(list.at(0).title, "PR 3");
    EXPECT_EQ(list.at(0).htmlURL, "https://github.com/acme/tools/pull/3");
    EXPECT_EQ(list.at(0).headBranch, "feature");
    EXPECT_EQ(list.at(0).baseBranch, "main");
    EXPECT_EQ(list.at(0).state, "open");
    EXPECT_TRUE(list.at(0).isDraft);
    EXPECT_FALSE(list.at(0).isMerged);
    EXPECT_EQ(list.at(0).authorLogin, QString("octo"));
    EXPECT_EQ(list.at(0).updatedAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(list.at(1).number, 5);
    EXPECT_EQ(list.at(1).authorLogin, std::nullopt);
    EXPECT_EQ(list.at(1).updatedAt, std::nullopt); // fractional seconds are not read

    ASSERT_EQ(server.requests.size(), 1);
    const GitHubTestServer::Request &request = server.requests.first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/repos/acme/tools/pulls?state=open&per_page=100&sort=updated&direction=desc");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(request.header("X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_LT(request.headerIndex("Authorization"), request.headerIndex("Accept"));
    EXPECT_LT(request.headerIndex("Accept"), request.headerIndex("X-GitHub-Api-Version"));
    EXPECT_EQ(request.headerIndex("Content-Type"), -1);
    EXPECT_TRUE(request.body.isEmpty());

    server.respond(200, "{\"not\":\"an array\"}");
    EXPECT_EQ(prError(prs.listOpenPullRequests()).kind(), PRError::Kind::unexpectedResponse);
    server.respond(200, "[1,2]");
    EXPECT_EQ(prError(prs.listOpenPullRequests()).kind(), PRError::Kind::unexpectedResponse);
}

TEST_F(PRServiceTest, MergedRulesAndDates)
{
    struct Case {
        const char *extra;
        bool merged;
    };
    const Case cases[] = {
        { ",\"merged\":false,\"merged_at\":\"2024-01-01T00:00:00Z\"", false },
        { ",\"merged_at\":\"2024-01-01T00:00:00Z\"", true },
        { ",\"merged_at\":null", false },
        { ",\"merged\":true", true },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        const auto summary = PRService::parseSummary(QJsonDocument::fromJson(pr(1, c.extra)).object());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->isMerged, c.merged);
    }
    EXPECT_EQ(PRService::parseDate("2024-05-01T12:20:30+02:00"),
              QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(PRService::parseDate("2024-05-01T10:20:30.5Z"), std::nullopt);
    EXPECT_EQ(PRService::parseDate("2024-13-01T10:20:30Z"), std::nullopt);
    EXPECT_EQ(PRService::parseDate("yesterday"), std::nullopt);
    EXPECT_FALSE(PRService::parseSummary(
        QJsonDocument::fromJson(
            R"({"number":1.5,"title":"t","html_url":"u","state":"open","head":{"ref":"a"},"base":{"ref":"b"}})")
            .object()));
    EXPECT_FALSE(PRService::parseSummary(
        QJsonDocument::fromJson(
            R"({"number":1,"title":"t","html_url":"u","state":"open","head":{"ref":"a"},"base":"b"})")
            .object()));
}

TEST_F(PRServiceTest, GetByNumber)
{
    server.respond(200, pr(42));
    PRService prs = service();
    const PRSummary summary = await(prs.pullRequest(42));
    EXPECT_EQ(summary.number, 42);
    EXPECT_EQ(server.requests.last().target, "/repos/acme/tools/pulls/42");

    server.respond(200,
                   R"({"number":42,"html_url":"u","state":"open","head":{"ref":"a"},"base":{"ref":"b"}})");
    EXPECT_EQ(prError(prs.pullRequest(42)).kind(), PRError::Kind::unexpectedResponse);
    server.respond(200, "not json");
    EXPECT_EQ(prError(prs.pullRequest(42)).errorDescription(), "Unexpected response from GitHub API.");
}

TEST_F(PRServiceTest, FindByHeadEncodesTheFilterAsOneValue)
{
    server.respond(200, "[" + pr(7) + "," + pr(8) + "]");
    PRService prs = service();
    const auto found = await(prs.findPullRequest("feature/a&b+c#d=e ü"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, 7);
    EXPECT_EQ(server.requests.last().target,
              "/repos/acme/tools/pulls?state=all&head=acme:feature/a%26b%2Bc%23d%3De%20%C3%BC&per_page=1");

    server.respond(200, "[]");
    EXPECT_EQ(await(prs.findPullRequest("nothing")), std::nullopt);
    server.respond(200, "[{\"number\":1}]");
    EXPECT_EQ(await(prs.findPullRequest("broken")), std::nullopt);
}

TEST_F(PRServiceTest, CreateSendsTheCurrentBranchAgainstTheBase)
{
    server.respond([](const GitHubTestServer::Request &) {
        return GitHubTestServer::Response {
            201, R"({"number":12,"html_url":"https://github.com/acme/tools/pull/12"})", {}
        };
    });
    git(repo, { "update-ref", "refs/remotes/origin/main", "HEAD" });
    PRService prs = service();

    // No base: the default branch, without "origin/".
    PRService::CreatedPullRequest created = await(prs.createPullRequest(" Title ", "Body\n", true));
    EXPECT_EQ(created.number, 12);
    EXPECT_EQ(created.htmlURL, "https://github.com/acme/tools/pull/12");
    const GitHubTestServer::Request request = server.requests.last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/repos/acme/tools/pulls");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("title").toString(), " Title ");
    EXPECT_EQ(body.value("body").toString(), "Body\n");
    EXPECT_EQ(body.value("head").toString(), "feature/x");
    EXPECT_EQ(body.value("base").toString(), "main");
    EXPECT_EQ(body.value("draft").toBool(), true);
    EXPECT_EQ(body.size(), 5);

    // Only a leading "origin/" is dropped from a given base.
    await(prs.createPullRequest("t", "b", false, QString("origin/release/origin/x")));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.last().body).object().value("base").toString(),
              "release/origin/x");
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.last().body).object().value("draft").toBool(), false);

    // master only.
    git(repo, { "update-ref", "-d", "refs/remotes/origin/main" });
    git(repo, { "update-ref", "refs/remotes/origin/master", "HEAD" });
    await(prs.createPullRequest("t", "b", false));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.last().body).object().value("base").toString(),
              "master");

    // Neither: git's error, and nothing is sent.
    git(repo, { "update-ref", "-d", "refs/remotes/origin/master" });
    const qsizetype sent = server.requests.size();
    const GitError error = expectFailure<GitError>(prs.createPullRequest("t", "b", false));
    EXPECT_EQ(error.message(), "Could not determine default branch");
    EXPECT_EQ(server.requests.size(), sent);

    // 200 is not the answer to a create.
    server.respond(200, R"({"number":1,"html_url":"u"})");
    const PRError wrongStatus = prError(prs.createPullRequest("t", "b", false, QString("main")));
    EXPECT_EQ(wrongStatus.kind(), PRError::Kind::httpError);
    EXPECT_EQ(wrongStatus.statusCode(), 200);
    server.respond(201, R"({"number":"1","html_url":"u"})");
    EXPECT_EQ(prError(prs.createPullRequest("t", "b", false, QString("main"))).kind(),
              PRError::Kind::unexpectedResponse);
}

TEST_F(PRServiceTest, FailingStatusesBecomeErrors)
{
    PRService prs = service();
    const QByteArray longBody(300, 'x');
    struct Case {
        int status;
        QByteArray body;
        PRError::Kind kind;
        QString description;
    };
    const QList<Case> cases {
        { 401, "{}", PRError::Kind::authenticationFailed,
          "GitHub authentication failed. Add a GitHub account in Settings\u2026 \u2192 Source Control "
          "\u2192 Add Account..., or store a valid GitHub token with a git credential helper, for example by "
          "running 'gh auth login' and then 'gh auth setup-git'." },
        { 403, "{}", PRError::Kind::forbidden,
          "Access denied. Your GitHub token may lack the 'repo' scope." },
        { 404, "{}", PRError::Kind::repoNotFound, "Repository acme/tools not found or not accessible." },
        { 422, R"({"message":"Validation Failed","errors":[{"message":"A pull request already exists"}]})",
          PRError::Kind::validationFailed, "GitHub: A pull request already exists" },
        { 422, R"({"message":"Head ref missing","errors":[{"code":"missing"}]})",
          PRError::Kind::validationFailed, "GitHub: Head ref missing" },
        { 422, "<html>", PRError::Kind::validationFailed, "GitHub: Validation failed" },
        { 500, longBody, PRError::Kind::httpError, "GitHub API error (500): " + QString(200, 'x') },
        { 502, "\xff\xfe", PRError::Kind::httpError, "GitHub API error (502): " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        server.respond(c.status, c.body);
        const PRError error = prError(prs.pullRequest(1));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.errorDescription(), c.description);
        EXPECT_EQ(QString::fromStdString(error.what()), c.description);
    }
    server.respond(404, "{}");
    const PRError notFound = prError(prs.listOpenPullRequests());
    EXPECT_EQ(notFound.owner(), "acme");
    EXPECT_EQ(notFound.repo(), "tools");
}

TEST_F(PRServiceTest, GitFailuresComeFirstAndNothingIsSent)
{
    PRService prs = service();
    // No credentials.
    writeFile(tempPath(), "credentials", "");
    const GitError noToken = expectFailure<GitError>(prs.listOpenPullRequests());
    EXPECT_EQ(noToken.message(), GitHub::noCredentialsMessage);
    writeFile(tempPath(), "credentials", "https://alice:tok-123@github.com\n");
    // Not a GitHub remote.
    git(repo, { "remote", "set-url", "origin", "https://gitlab.com/acme/tools.git" });
    EXPECT_EQ(expectFailure<GitError>(prs.findPullRequest("x")).message(),
              "Remote 'origin' is not a GitHub URL: https://gitlab.com/acme/tools.git");
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(PRServiceTest, TheTokenNeverFollowsARedirectToAnotherHost)
{
    GitHubTestServer elsewhere;
    elsewhere.respond(200, "[]");
    server.respond([&](const GitHubTestServer::Request &) {
        return GitHubTestServer::Response {
            302, "", { { "Location", (elsewhere.base("localhost") + "/steal").toUtf8() } }
        };
    });
    PRService prs = service();
    // Qt refuses the cross-origin hop; the answer never reaches the other host.
    const GitHubNetworkError refused = expectFailure<GitHubNetworkError>(prs.listOpenPullRequests());
    EXPECT_EQ(refused.code(), int(QNetworkReply::InsecureRedirectError));
    test::processEvents(100);
    EXPECT_TRUE(elsewhere.requests.isEmpty());

    // Within the same origin a redirect is followed (GitHub moves renamed repositories so).
    server.respond([&](const GitHubTestServer::Request &request) {
        if (request.target.startsWith("/repos/acme/tools/"))
            return GitHubTestServer::Response {
                301, "", { { "Location", (server.base() + "/repositories/9/pulls/1").toUtf8() } }
            };
        return GitHubTestServer::Response { 200, pr(1), {} };
    });
    EXPECT_EQ(await(prs.pullRequest(1)).number, 1);
    EXPECT_EQ(server.requests.last().target, "/repositories/9/pulls/1");
    EXPECT_EQ(server.requests.last().header("Authorization"), "Bearer tok-123");
}

TEST_F(PRServiceTest, NoAnswerIsANetworkError)
{
    quint16 closedPort = 0;
    {
        GitHubTestServer gone;
        closedPort = gone.port();
    }
    PRService prs(QUrl::fromLocalFile(repo), QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    expectFailure<GitHubNetworkError>(prs.listOpenPullRequests());

    PRService malformed(QUrl::fromLocalFile(repo), QStringLiteral("not a url at all"));
    EXPECT_EQ(prError(malformed.listOpenPullRequests()).kind(), PRError::Kind::unexpectedResponse);
}
