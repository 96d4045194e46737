// The source-control settings against real git (a private HOME and global configuration) and a
// local server standing in for GitHub.

#include "GitHubTestServer.h"
#include "GitRepoFixture.h"

#include "ui/preferences/GitCredentialStore.h"
#include "ui/preferences/GitHubTokenCheck.h"
#include "ui/preferences/GlobalExcludesFile.h"
#include "ui/preferences/GlobalGitConfig.h"
#include "ui/preferences/SourceControlModels.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace corvane;
using corvane::test::GitHubTestServer;
using corvane::test::GitRepoTest;
using corvane::test::waitUntil;

namespace {

// Accepts connections and never answers.
class SilentServer : public QTcpServer
{
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

} // namespace

class SourceControlGitTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        ASSERT_TRUE(server.isListening());
    }

    // What git holds for `key` in the global file, as git prints it (untrimmed), or none.
    std::optional<QString> stored(const QString &key)
    {
        if (gitStatus(tempPath(), { "config", "--global", "--get", key }) != 0)
            return std::nullopt;
        return git(tempPath(), { "config", "--global", "--get", key }).chopped(1);
    }
    std::optional<QString> read(const QString &key) { return await(readGlobalGitConfig(key)); }
    std::optional<QString> set(const QString &key, const QString &value)
    {
        return await(setGlobalGitConfig(key, value));
    }

    QString credentialsPath() { return tempPath("credentials"); }
    void useStoreHelper() { useHelper("store --file=" + credentialsPath()); }
    void useHelper(const QString &helper)
    {
        git(tempPath(), { "config", "--global", "credential.helper", helper });
    }
    QByteArray storedCredentials()
    {
        QFile file(credentialsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TokenCheckOptions options(const QString &endpoint, int timeoutMs = 5000)
    {
        return { endpoint, timeoutMs, QStringLiteral("github.com") };
    }

    GitHubTestServer server;
};

TEST_F(SourceControlGitTest, GlobalConfigReadsWritesAndUnsets)
{
    struct Case {
        const char *name;
        QString value;
        std::optional<QString> inFile; // as git then holds it
        std::optional<QString> readBack;
    };
    const Case cases[] = {
        { "false is written, not removed", "false", "false", "false" },
        { "a value that looks like an option", "-x", "-x", "-x" },
        { "spaces are kept in the file and trimmed on reading", " a b ", " a b ", "a b" },
        { "blank removes the key", "   ", std::nullopt, std::nullopt },
        { "removing a missing key succeeds", "", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set("pull.rebase", c.value), std::nullopt);
        EXPECT_EQ(stored("pull.rebase"), c.inFile);
        EXPECT_EQ(read("pull.rebase"), c.readBack);
    }
    git(tempPath(), { "config", "--global", "log.showMerges", "  " });
    EXPECT_EQ(read("log.showMerges"), std::nullopt);
}

TEST_F(SourceControlGitTest, GlobalConfigFailuresAreReportedAndNulNeverReachesGit)
{
    set("user.name", "Before");
    const std::optional<QString> refused = set("user.name", QStringLiteral("a") + QChar(0) + "b");
    ASSERT_TRUE(refused);
    EXPECT_EQ(stored("user.name"), QStringLiteral("Before"));

    // A global file git cannot lock.
    qputenv("GIT_CONFIG_GLOBAL", tempPath("missing/folder/config").toLocal8Bit());
    const std::optional<QString> failure = set("pull.rebase", "true");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("Could not change pull.rebase in git's global configuration: "))
        << failure->toStdString();
    EXPECT_EQ(read("pull.rebase"), std::nullopt);
}

TEST_F(SourceControlGitTest, CredentialInputTextsAndAnswers)
{
    EXPECT_EQ(GitCredentialStore::fillInput("github.com"), QByteArray("protocol=https\nhost=github.com\n\n"));
    EXPECT_EQ(GitCredentialStore::approveInput("github.com", "ada", "t=k"),
              QByteArray("protocol=https\nhost=github.com\nusername=ada\npassword=t=k\n\n"));
    EXPECT_EQ(GitCredentialStore::rejectInput("github.com", "ada"),
              QByteArray("protocol=https\nhost=github.com\nusername=ada\n\n"));

    struct Case {
        const char *answer;
        std::optional<std::pair<QString, QString>> expected;
    };
    const Case cases[] = {
        { "protocol=https\nhost=github.com\npassword=tok\nusername=ada\n", std::pair { "ada", "tok" } },
        { "username=ada\npassword=a=b==\n", std::pair { "ada", "a=b==" } },
        { "username=first\nusername=second\npassword=tok\n", std::pair { "second", "tok" } },
        { "username=ada\npassword=\n", std::nullopt },
        { "username=\npassword=tok\n", std::nullopt },
        { "password=tok\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const auto parsed = GitCredentialStore::parseFillAnswer(c.answer);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->username, c.expected->first);
            EXPECT_EQ(parsed->password, c.expected->second);
        }
    }
}

TEST_F(SourceControlGitTest, ApproveFillRejectThroughAStoreHelper)
{
    useStoreHelper();
    const auto helpers = await(GitCredentialStore::configuredHelpers());
    EXPECT_TRUE(helpers.known);
    EXPECT_EQ(helpers.names, QStringList { "store --file=" + credentialsPath() });

    EXPECT_EQ(await(GitCredentialStore::fill("github.com")), std::nullopt);
    EXPECT_EQ(await(GitCredentialStore::approve("github.com", "ada", "tok=en")), std::nullopt);
    EXPECT_EQ(storedCredentials(), QByteArray("https://ada:tok%3den@github.com\n"));
    const auto filled = await(GitCredentialStore::fill("github.com"));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->username, "ada");
    EXPECT_EQ(filled->password, "tok=en");

    EXPECT_EQ(await(GitCredentialStore::reject("github.com", "ada")), std::nullopt);
    EXPECT_EQ(storedCredentials(), QByteArray());
    EXPECT_EQ(await(GitCredentialStore::fill("github.com")), std::nullopt);
}

TEST_F(SourceControlGitTest, LineBreaksAndNulAreRefusedBeforeGitRuns)
{
    useStoreHelper();
    const QString nul = QStringLiteral("a") + QChar(0);
    const std::pair<QString, QString> cases[] = {
        { "ada\nhost=elsewhere", "tok" }, { "ada", "tok\nusername=x" }, { "ada\r", "tok" }, { "ada", nul }
    };
    for (const auto &[user, token] : cases) {
        const auto failure = await(GitCredentialStore::approve("github.com", user, token));
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, "The account name and the token cannot hold line breaks or NUL characters.");
        if (user != "ada") {
            EXPECT_EQ(await(GitCredentialStore::reject("github.com", user)), failure);
        }
    }
    EXPECT_FALSE(QFile::exists(credentialsPath()));
}

TEST_F(SourceControlGitTest, ATokenGitDidNotKeepIsAFailure)
{
    // Debian's git: no helper at all. git takes the approval and keeps nothing.
    auto helpers = await(GitCredentialStore::configuredHelpers());
    EXPECT_TRUE(helpers.known);
    EXPECT_TRUE(helpers.names.isEmpty());
    auto failure = await(GitCredentialStore::approve("github.com", "ada", "tok"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("git did not keep the token.")) << failure->toStdString();

    // A later empty entry clears the helpers before it.
    useStoreHelper();
    git(tempPath(), { "config", "--global", "--add", "credential.helper", "" });
    helpers = await(GitCredentialStore::configuredHelpers());
    EXPECT_TRUE(helpers.names.isEmpty());
    failure = await(GitCredentialStore::approve("github.com", "ada", "tok"));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(QFile::exists(credentialsPath()));
}

TEST_F(SourceControlGitTest, ARejectGitDidNotCarryOutIsAFailure)
{
    // A helper that answers and never erases.
    useHelper("!f() { test \"$1\" = get && printf 'username=ada\\npassword=tok\\n'; true; }; f");
    const auto failure = await(GitCredentialStore::reject("github.com", "ada"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("still holds a credential for ada on github.com"))
        << failure->toStdString();
    EXPECT_FALSE(failure->contains("tok"));
}

TEST_F(SourceControlGitTest, TokenCheckReadsStatusAndLogin)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        bool accepted;
        std::optional<QString> login;
    };
    const Case cases[] = {
        { "200 with login", 200, R"({"login":"octocat","id":1})", true, "octocat" },
        { "200 without login", 200, R"({"id":1})", true, std::nullopt },
        { "200 with a login that is no string", 200, R"({"login":7})", true, std::nullopt },
        { "200 that is not JSON", 200, "<html>", true, std::nullopt },
        { "200 with an array", 200, R"([{"login":"x"}])", true, std::nullopt },
        { "201", 201, R"({"login":"octocat"})", false, std::nullopt },
        { "204", 204, "", false, std::nullopt },
        { "401", 401, R"({"message":"Bad credentials"})", false, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.respond(c.status, c.body);
        GitHubTokenCheck check(server.base() + "/");
        QSignalSpy finished(&check, &GitHubTokenCheck::finished);
        check.start("ghp token");
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        const auto result = finished.at(0).at(0).value<GitHubTokenCheck::Result>();
        EXPECT_EQ(result.accepted(), c.accepted);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.login, c.login);
        EXPECT_FALSE(result.cancelled);
        ASSERT_EQ(server.requests.size(), 1);
        const auto &request = server.requests.first();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/user");
        EXPECT_EQ(request.header("Authorization"), "Bearer ghp token");
        EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
        EXPECT_LT(request.headerIndex("Authorization"), request.headerIndex("Accept"));
        EXPECT_EQ(request.headerIndex("X-GitHub-Api-Version"), -1);
    }
}

TEST_F(SourceControlGitTest, TokenCheckGivesUpOnAStalledServerAndCanBeCancelled)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    {
        GitHubTokenCheck check(silent.base(), 300);
        QSignalSpy finished(&check, &GitHubTokenCheck::finished);
        check.start("tok");
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        const auto result = finished.at(0).at(0).value<GitHubTokenCheck::Result>();
        EXPECT_FALSE(result.accepted());
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.status, 0);
    }
    {
        GitHubTokenCheck check(silent.base(), 60000);
        QSignalSpy finished(&check, &GitHubTokenCheck::finished);
        check.start("tok");
        ASSERT_TRUE(waitUntil([&] {
            return silent.hasPendingConnections() || silent.findChildren<QTcpSocket *>().size() > 0;
        }));
        EXPECT_TRUE(check.isRunning());
        check.cancel();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        const auto result = finished.at(0).at(0).value<GitHubTokenCheck::Result>();
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.accepted());
    }
}
