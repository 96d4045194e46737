// The source-control pane's and sheets' logic against real git and a local server for GitHub.

#include "FileSizeLimit.h"
#include "GitHubTestServer.h"
#include "GitRepoFixture.h"

#include "services/AppSettings.h"
#include "ui/preferences/GitCredentialStore.h"
#include "ui/preferences/GlobalGitConfig.h"
#include "ui/preferences/SourceControlModels.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

using namespace corvane;
using corvane::test::FileSizeLimit;
using corvane::test::GitHubTestServer;
using corvane::test::GitRepoTest;
using corvane::test::waitUntil;

namespace {

class SilentServer : public QTcpServer
{
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Holds each request until the test answers it.
class HoldingServer : public QTcpServer
{
public:
    HoldingServer() { listen(QHostAddress::LocalHost, 0); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    bool holding() { return takeSocket() != nullptr; }
    void answer(const QByteArray &status, const QByteArray &body)
    {
        QTcpSocket *client = takeSocket();
        client->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        client->flush();
    }

private:
    QTcpSocket *takeSocket()
    {
        if (!m_socket && hasPendingConnections())
            m_socket = nextPendingConnection();
        return m_socket;
    }
    QTcpSocket *m_socket = nullptr;
};

} // namespace

class SourceControlModelsTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        ASSERT_TRUE(server.isListening());
    }

    std::optional<QString> stored(const QString &key)
    {
        if (gitStatus(tempPath(), { "config", "--global", "--get", key }) != 0)
            return std::nullopt;
        return git(tempPath(), { "config", "--global", "--get", key }).chopped(1);
    }
    void setGit(const QString &key, const QString &value)
    {
        git(tempPath(), { "config", "--global", key, value });
    }
    QString credentialsPath() { return tempPath("credentials"); }
    void useStoreHelper() { setGit("credential.helper", "store --file=" + credentialsPath()); }
    QByteArray fileContent(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    TokenCheckOptions options(const QString &endpoint, int timeoutMs = 5000)
    {
        return { endpoint, timeoutMs, QStringLiteral("github.com") };
    }
    template<typename M> void settle(M &model)
    {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    GitHubTestServer server;
};

TEST_F(SourceControlModelsTest, AppearanceReadsTheGitSwitchesExactly)
{
    struct Case {
        std::optional<QString> rebase;
        std::optional<QString> merges;
        bool rebaseOn;
        bool mergesOn;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, false, true },
        { "true", "false", true, false },
        { "TRUE", "False", false, true },
        { "merges", "true", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.rebase.value_or("-") + " " + c.merges.value_or("-")).toStdString());
        for (const auto &[key, value] :
             { std::pair { "pull.rebase", c.rebase }, { "log.showMerges", c.merges } }) {
            if (value)
                setGit(key, *value);
            else
                gitStatus(tempPath(), { "config", "--global", "--unset", key });
        }
        SourceControlPaneModel model(options(server.base()));
        model.appear();
        settle(model);
        EXPECT_EQ(model.preferRebaseOnPull(), c.rebaseOn);
        EXPECT_EQ(model.showMergeCommitsInLog(), c.mergesOn);
    }
}

TEST_F(SourceControlModelsTest, SwitchesWriteSettingsAndGitKeys)
{
    SourceControlPaneModel model(options(server.base()));
    model.setEnableSourceControl(false);
    model.setShowSourceControlChanges(false);
    EXPECT_FALSE(AppSettings::shared().enableSourceControl());
    EXPECT_FALSE(AppSettings::shared().showSourceControlChanges());
    EXPECT_TRUE(AppSettings::shared().refreshLocalStatusAuto());
    model.setPreferRebaseOnPull(true);
    model.setPreferRebaseOnPull(false);
    model.setShowMergeCommitsInLog(false);
    settle(model);
    // Turning a switch off writes "false"; it never removes the key.
    EXPECT_EQ(stored("pull.rebase"), QStringLiteral("false"));
    EXPECT_EQ(stored("log.showMerges"), QStringLiteral("false"));
    EXPECT_EQ(model.errorMessage(), QString());
    AppSettings::shared().setEnableSourceControl(true);
    AppSettings::shared().setShowSourceControlChanges(true);

    // A write git refuses is shown, and the switch goes back to what git holds.
    qputenv("GIT_CONFIG_GLOBAL", tempPath("missing/folder/config").toLocal8Bit());
    model.setPreferRebaseOnPull(true);
    settle(model);
    EXPECT_FALSE(model.preferRebaseOnPull());
    EXPECT_TRUE(model.errorMessage().startsWith("Could not change pull.rebase"))
        << model.errorMessage().toStdString();
}

TEST_F(SourceControlModelsTest, WithoutAHelperNothingIsAskedAndTheMessageShows)
{
    SourceControlPaneModel model(options(server.base()));
    model.appear();
    EXPECT_TRUE(model.isLoadingAccounts());
    settle(model);
    EXPECT_FALSE(model.isLoadingAccounts());
    EXPECT_EQ(model.helperState(), SourceControlPaneModel::HelperState::none);
    EXPECT_TRUE(model.accounts().isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());

    AddAccountSheetModel sheet(options(server.base()));
    QSignalSpy added(&sheet, &AddAccountSheetModel::added);
    sheet.setAccountName("ada");
    sheet.setToken("tok");
    sheet.signIn();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isValidating(); }));
    EXPECT_EQ(sheet.errorMessage(), GitCredentialStore::noHelperMessage);
    EXPECT_EQ(
        GitCredentialStore::noHelperMessage,
        "git has no credential helper configured, so a token cannot be stored. Set one up (for example git "
        "config --global credential.helper store, which keeps tokens in plain text), then come back.");
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(SourceControlModelsTest, TheLoadListsTheStoredAccountAndReplacesTheList)
{
    useStoreHelper();
    writeFile(tempPath(), "credentials", "https://ada:tok-1@github.com\n");
    server.respond(200, R"({"login":"ada-lovelace"})");
    SourceControlPaneModel model(options(server.base()));
    model.addAccount(
        SCAccount { QUuid::createUuid(), SCAccountProvider::github, "github.com", "old", std::nullopt });
    model.appear();
    settle(model);
    ASSERT_EQ(model.accounts().size(), 1);
    EXPECT_EQ(model.accounts().first().username, "ada");
    EXPECT_EQ(model.accounts().first().displayName, QStringLiteral("ada-lovelace"));
    EXPECT_EQ(model.helperState(), SourceControlPaneModel::HelperState::present);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().header("Authorization"), "Bearer tok-1");

    // A second appearance: still one account. A token GitHub refuses lists the user name.
    server.respond(401, "{}");
    model.appear();
    settle(model);
    ASSERT_EQ(model.accounts().size(), 1);
    EXPECT_EQ(model.accounts().first().title(), "ada");
}

TEST_F(SourceControlModelsTest, DeleteRemovesTheCredentialOrReportsAndKeepsTheAccount)
{
    useStoreHelper();
    writeFile(tempPath(), "credentials", "https://ada:tok-1@github.com\n");
    server.respond(200, R"({"login":"ada"})");
    SourceControlPaneModel model(options(server.base()));
    model.appear();
    settle(model);
    ASSERT_EQ(model.accounts().size(), 1);
    const SCAccount account = model.accounts().first();
    model.addAccount(account); // the same id twice: both go
    model.setDetailAccount(account);
    EXPECT_EQ(await(model.deleteAccount(account)), std::nullopt);
    EXPECT_TRUE(model.accounts().isEmpty());
    EXPECT_FALSE(model.detailAccount());
    EXPECT_EQ(fileContent(credentialsPath()), QByteArray());

    // A helper that never erases: the failure is reported and the account stays.
    setGit("credential.helper",
           "!f() { test \"$1\" = get && printf 'username=ada\\npassword=tok\\n'; true; }; f");
    model.addAccount(account);
    model.setDetailAccount(account);
    const auto failure = await(model.deleteAccount(account));
    ASSERT_TRUE(failure);
    EXPECT_EQ(model.accounts().size(), 1);
    EXPECT_TRUE(model.detailAccount());
}

TEST_F(SourceControlModelsTest, SignInStoresOnlyAcceptedTokensGitKept)
{
    useStoreHelper();
    struct Case {
        const char *name;
        int status;
        QString user;
        QString token;
        std::optional<QString> error;
        QByteArray storedAfter;
    };
    const Case cases[] = {
        { "accepted", 200, " ", "tok=1", std::nullopt, "https://%20:tok%3d1@github.com\n" },
        { "201 is no success", 201, "ada", "tok", AddAccountSheetModel::authenticationFailedMessage,
          "<missing>" },
        { "refused", 401, "ada", "tok", AddAccountSheetModel::authenticationFailedMessage, "<missing>" },
        { "a line break never reaches git", 200, "ada\nhost=evil", "tok",
          "The account name and the token cannot hold line breaks.", "<missing>" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(credentialsPath());
        server.requests.clear();
        server.respond(c.status, "not json");
        AddAccountSheetModel sheet(options(server.base()));
        QSignalSpy added(&sheet, &AddAccountSheetModel::added);
        QSignalSpy closed(&sheet, &AddAccountSheetModel::closeRequested);
        EXPECT_FALSE(sheet.signInEnabled());
        sheet.setAccountName(c.user);
        EXPECT_FALSE(sheet.signInEnabled());
        sheet.setToken(c.token);
        EXPECT_TRUE(sheet.signInEnabled());
        sheet.signIn();
        settle(sheet);
        EXPECT_FALSE(sheet.isValidating());
        EXPECT_EQ(sheet.errorMessage(), c.error);
        EXPECT_EQ(fileContent(credentialsPath()), c.storedAfter);
        EXPECT_EQ(added.count(), c.error ? 0 : 1);
        EXPECT_EQ(closed.count(), c.error ? 0 : 1);
        if (!c.error) {
            const auto account = added.at(0).at(0).value<SCAccount>();
            EXPECT_EQ(account.username, c.user);
            EXPECT_EQ(account.displayName, std::nullopt);
        }
    }
}

TEST_F(SourceControlModelsTest, SignInReportsATokenGitDidNotKeep)
{
    setGit("credential.helper", "!true");
    server.respond(200, "{}");
    AddAccountSheetModel sheet(options(server.base()));
    QSignalSpy added(&sheet, &AddAccountSheetModel::added);
    sheet.setAccountName("ada");
    sheet.setToken("tok");
    sheet.signIn();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isValidating(); }));
    ASSERT_TRUE(sheet.errorMessage());
    EXPECT_TRUE(sheet.errorMessage()->startsWith("git did not keep the token."))
        << sheet.errorMessage()->toStdString();
    EXPECT_FALSE(sheet.errorMessage()->contains("tok\""));
    EXPECT_EQ(added.count(), 0);
}

TEST_F(SourceControlModelsTest, CancelDuringTheCheckStoresNothing)
{
    useStoreHelper();
    HoldingServer held;
    AddAccountSheetModel sheet(options(held.base(), 60000));
    QSignalSpy added(&sheet, &AddAccountSheetModel::added);
    QSignalSpy closed(&sheet, &AddAccountSheetModel::closeRequested);
    sheet.setAccountName("ada");
    sheet.setToken("tok");
    sheet.signIn();
    ASSERT_TRUE(waitUntil([&] { return held.holding(); }));
    sheet.cancel();
    EXPECT_EQ(closed.count(), 1);
    // GitHub's answer comes after all.
    held.answer("200 OK", "{}");
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(QFile::exists(credentialsPath()));
}

TEST_F(SourceControlModelsTest, AuthorIsWrittenOnReturnAndDone)
{
    GitSettingsSheetModel sheet;
    QSignalSpy closed(&sheet, &GitSettingsSheetModel::closeRequested);
    sheet.load();
    settle(sheet);
    EXPECT_EQ(sheet.authorName(), "Test User");
    sheet.editAuthorEmail("ada@example.com");
    sheet.commitAuthorEmail();
    EXPECT_FALSE(sheet.emailDirty());
    settle(sheet);
    EXPECT_EQ(stored("user.email"), QStringLiteral("ada@example.com"));
    sheet.editAuthorName("");
    EXPECT_TRUE(sheet.nameDirty());
    sheet.done();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(stored("user.name"), std::nullopt);
}

TEST_F(SourceControlModelsTest, ExcludesFileIsEditedInPlace)
{
    const QString home = homePath();
    const QString xdgIgnore = qEnvironmentVariable("XDG_CONFIG_HOME") + "/git/ignore";
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QStringList listedFirst;
        QString add;
        QString remove;
        QString file;
        QByteArray fileAfter;
        std::optional<QString> keyAfter;
        QStringList listedAfter;
    };
    const Case cases[] = {
        { "nothing yet: ~/.gitignore is registered",
          [] {},
          {},
          "  *.log ",
          {},
          home + "/.gitignore",
          "*.log\n",
          "~/.gitignore",
          { "*.log" } },
        { "an unregistered ~/.gitignore keeps what it holds",
          [&] { writeFile(home, ".gitignore", "# mine\nbuild"); },
          {},
          "*.log",
          {},
          home + "/.gitignore",
          "# mine\nbuild\n*.log\n",
          "~/.gitignore",
          { "build", "*.log" } },
        { "git's default file is edited and no key written",
          [&] { writeFile(qEnvironmentVariable("XDG_CONFIG_HOME"), "git/ignore", "# c\n\n  .DS_Store\n"); },
          { ".DS_Store" },
          "*.tmp",
          {},
          xdgIgnore,
          "# c\n\n  .DS_Store\n*.tmp\n",
          std::nullopt,
          { ".DS_Store", "*.tmp" } },
        { "removing keeps comments and blank lines",
          [&] {
              writeFile(home, "ignores", "# c\n\n  .DS_Store\n*.log\n.DS_Store\n");
              setGit("core.excludesFile", "~/ignores");
          },
          { ".DS_Store", "*.log", ".DS_Store" },
          {},
          ".DS_Store",
          home + "/ignores",
          "# c\n\n*.log\n.DS_Store\n",
          "~/ignores",
          { "*.log", ".DS_Store" } },
        { "the last pattern goes",
          [&] {
              writeFile(home, "ignores", "*.log\n");
              setGit("core.excludesFile", home + "/ignores");
          },
          { "*.log" },
          {},
          "*.log",
          home + "/ignores",
          "",
          home + "/ignores",
          {} },
        { "a duplicate changes nothing",
          [&] {
              writeFile(home, "ignores", "*.log\n");
              setGit("core.excludesFile", "~/ignores");
          },
          { "*.log" },
          " *.log",
          {},
          home + "/ignores",
          "*.log\n",
          "~/ignores",
          { "*.log" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(home + "/.gitignore");
        QFile::remove(home + "/ignores");
        QFile::remove(xdgIgnore);
        gitStatus(tempPath(), { "config", "--global", "--unset", "core.excludesFile" });
        c.prepare();
        GitSettingsSheetModel sheet;
        sheet.load();
        settle(sheet);
        EXPECT_EQ(sheet.ignoredPatterns(), c.listedFirst);
        if (!c.add.isEmpty())
            sheet.addIgnoredPattern(c.add);
        if (!c.remove.isEmpty()) {
            EXPECT_FALSE(sheet.removeEnabled());
            sheet.setSelectedPattern(c.remove);
            EXPECT_TRUE(sheet.removeEnabled());
            sheet.removeSelectedPattern();
            EXPECT_FALSE(sheet.removeEnabled());
        }
        settle(sheet);
        EXPECT_EQ(sheet.errorMessage(), QString());
        EXPECT_EQ(fileContent(c.file), c.fileAfter);
        EXPECT_EQ(stored("core.excludesFile"), c.keyAfter);
        EXPECT_EQ(sheet.ignoredPatterns(), c.listedAfter);
        EXPECT_EQ(sheet.excludesFileDisplayPath(), GlobalExcludesFile::displayPath(c.file));
    }
}

TEST_F(SourceControlModelsTest, ExcludesFileThatIsNotUtf8IsNeverWrittenOver)
{
    const QByteArray latin1 = "caf\xe9\n*.log\n";
    writeFile(homePath(), "ignores", latin1);
    setGit("core.excludesFile", "~/ignores");
    GitSettingsSheetModel sheet;
    sheet.load();
    settle(sheet);
    EXPECT_TRUE(sheet.ignoredPatterns().isEmpty());
    EXPECT_EQ(sheet.errorMessage(), "~/ignores is not UTF-8 text, so Corvane leaves it as it is.");
    sheet.addIgnoredPattern("*.tmp");
    settle(sheet);
    EXPECT_EQ(fileContent(homePath() + "/ignores"), latin1);
    EXPECT_FALSE(sheet.errorMessage().isEmpty());
}

TEST_F(SourceControlModelsTest, ExcludesFileOnAFullDiskKeepsItsPatternsAndSaysWhy)
{
    writeFile(homePath(), "ignores", "*.log\n");
    setGit("core.excludesFile", "~/ignores");
    GitSettingsSheetModel sheet;
    sheet.load();
    settle(sheet);
    {
        FileSizeLimit full(4);
        ASSERT_TRUE(full.isActive());
        sheet.addIgnoredPattern("*.tmp");
        settle(sheet);
    }
    EXPECT_EQ(fileContent(homePath() + "/ignores"), QByteArray("*.log\n"));
    EXPECT_EQ(sheet.errorMessage(),
              "Could not write ~/ignores: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(sheet.ignoredPatterns(), QStringList { "*.log" });
}

TEST_F(SourceControlModelsTest, ExcludesFileBehindALinkIsEditedWhereItLives)
{
    writeFile(tempPath(), "dotfiles/gitignore", "*.log\n");
    ASSERT_TRUE(QFile::link(tempPath("dotfiles/gitignore"), homePath() + "/.gitignore"));
    setGit("core.excludesFile", "~/.gitignore");
    GitSettingsSheetModel sheet;
    sheet.load();
    settle(sheet);
    sheet.addIgnoredPattern("*.tmp");
    settle(sheet);
    EXPECT_TRUE(QFileInfo(homePath() + "/.gitignore").isSymLink());
    EXPECT_EQ(fileContent(tempPath("dotfiles/gitignore")), QByteArray("*.log\n*.tmp\n"));
}
