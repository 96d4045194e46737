// The source-control pane and its sheets as widgets, offscreen, over real git and a local server.

#include "GitHubTestServer.h"
#include "GitRepoFixture.h"

#include "ui/design/SwitchToggle.h"
#include "ui/preferences/GitCredentialStore.h"
#include "ui/preferences/SourceControlPreferencesView.h"
#include "ui/preferences/SourceControlSheets.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using corvane::test::GitHubTestServer;
using corvane::test::GitRepoTest;
using corvane::test::waitUntil;

class SourceControlPaneTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        ASSERT_TRUE(server.isListening());
        pane = std::make_unique<SourceControlPreferencesView>(
            TokenCheckOptions { server.base(), 5000, QStringLiteral("github.com") });
        pane->resize(650, 700);
    }
    void TearDown() override
    {
        pane.reset();
        GitRepoTest::TearDown();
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
    void showAndSettle()
    {
        pane->show();
        ASSERT_TRUE(waitUntil([&] { return !pane->isBusy() && !pane->model().isLoadingAccounts(); }));
    }
    QStringList texts(QWidget *root, const char *name)
    {
        QStringList found;
        for (QLabel *label : root->findChildren<QLabel *>(QString::fromLatin1(name)))
            found << label->text();
        return found;
    }
    // A closed sheet is deleted later; let that happen.
    template<typename T> static bool gone(const QPointer<T> &sheet)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !sheet;
    }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !pane->isBusy(); }));
    }

    GitHubTestServer server;
    std::unique_ptr<SourceControlPreferencesView> pane;
};

TEST_F(SourceControlPaneTest, WithoutAHelperTheAccountsBoxAndSignInSaySo)
{
    showAndSettle();
    EXPECT_EQ(texts(pane->accountsBox(), "accountsEmptyText"),
              QStringList { GitCredentialStore::noHelperMessage });

    pane->addAccountButton()->click();
    SCAddAccountSheet *sheet = pane->addAccountSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->accountField(), "ada");
    QTest::keyClicks(sheet->tokenField(), "tok");
    sheet->signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorLabel()->isVisibleTo(sheet); }));
    EXPECT_EQ(sheet->errorLabel()->text(), GitCredentialStore::noHelperMessage);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(SourceControlPaneTest, SwitchesShowGitAndWriteOnClick)
{
    setGit("pull.rebase", "true");
    showAndSettle();
    const QList<design::SwitchToggle *> &switches = pane->switches();
    ASSERT_EQ(switches.size(), 7);
    EXPECT_TRUE(switches[5]->isChecked());
    EXPECT_TRUE(switches[6]->isChecked());
    // Showing what git holds wrote nothing.
    EXPECT_EQ(stored("log.showMerges"), std::nullopt);
    switches[5]->click();
    switches[6]->click();
    settle();
    EXPECT_EQ(stored("pull.rebase"), QStringLiteral("false"));
    EXPECT_EQ(stored("log.showMerges"), QStringLiteral("false"));
}

TEST_F(SourceControlPaneTest, AddSheetEnablementReturnAndEscape)
{
    setGit("credential.helper", "store --file=" + tempPath("credentials"));
    server.respond(200, R"({"login":"octo"})");
    showAndSettle();
    pane->addAccountButton()->click();
    QPointer<SCAddAccountSheet> sheet = pane->addAccountSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->signInButton()->isEnabled());
    QTest::keyClicks(sheet->accountField(), " ");
    EXPECT_FALSE(sheet->signInButton()->isEnabled());
    QTest::keyClicks(sheet->tokenField(), " ");
    EXPECT_TRUE(sheet->signInButton()->isEnabled());
    // Escape cancels and closes.
    QTest::keyClick(sheet->tokenField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
    EXPECT_FALSE(pane->model().showAddAccountSheet());

    // Return signs in; the account is listed once git kept the token.
    pane->addAccountButton()->click();
    sheet = pane->addAccountSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->accountField(), "ada");
    QTest::keyClicks(sheet->tokenField(), "tok-9");
    QTest::keyClick(sheet->tokenField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
    settle();
    ASSERT_EQ(pane->model().accounts().size(), 1);
    EXPECT_EQ(texts(pane->accountsBox(), "accountTitle"), QStringList { "ada" });
    EXPECT_EQ(texts(pane->accountsBox(), "accountDetail"), QStringList { "GitHub — github.com" });
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().header("Authorization"), "Bearer tok-9");
}

TEST_F(SourceControlPaneTest, LeavingTheScreenStopsTheTokenCheck)
{
    setGit("credential.helper", "store --file=" + tempPath("credentials"));
    writeFile(tempPath(), "credentials", "https://ada:tok@github.com\n");
    // A server that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    pane = std::make_unique<SourceControlPreferencesView>(
        TokenCheckOptions { QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), 60000,
                            QStringLiteral("github.com") });
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    pane->hide();
    ASSERT_TRUE(waitUntil([&] { return !pane->model().isLoadingAccounts(); }));
    ASSERT_EQ(pane->model().accounts().size(), 1);
    EXPECT_EQ(pane->model().accounts().first().displayName, std::nullopt);
    EXPECT_EQ(texts(pane->accountsBox(), "accountTitle"), QStringList { "ada" });
}

TEST_F(SourceControlPaneTest, DetailSheetReturnEscapeAndDelete)
{
    setGit("credential.helper", "store --file=" + tempPath("credentials"));
    writeFile(tempPath(), "credentials", "https://ada:tok@github.com\n");
    server.respond(200, R"({"login":"octo"})");
    showAndSettle();
    ASSERT_EQ(pane->detailButtons().size(), 1);
    EXPECT_EQ(texts(pane->accountsBox(), "accountTitle"), QStringList { "octo" });

    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Escape }) {
        pane->detailButtons().first()->click();
        QPointer<SCAccountDetailSheet> sheet = pane->detailSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(texts(sheet, "accountTitle"), QStringList { "octo" });
        QTest::keyClick(sheet, key);
        ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
        EXPECT_FALSE(pane->model().detailAccount());
    }

    pane->detailButtons().first()->click();
    QPointer<SCAccountDetailSheet> sheet = pane->detailSheet();
    sheet->deleteButton()->click();
    auto *alert = sheet->findChild<QMessageBox *>("deleteAccountAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(),
              "This will remove the credential for ada on github.com from the git credential store.");
    alert->findChild<QPushButton *>("confirmDeleteButton")->click();
    ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
    EXPECT_TRUE(pane->model().accounts().isEmpty());
    EXPECT_EQ(texts(pane->accountsBox(), "accountsEmptyText"), QStringList { "No accounts configured" });
    QFile credentials(tempPath("credentials"));
    ASSERT_TRUE(credentials.open(QIODevice::ReadOnly));
    EXPECT_EQ(credentials.readAll(), QByteArray());
}

TEST_F(SourceControlPaneTest, GitSettingsSheetReturnWritesAFieldAndEscapeWritesNothing)
{
    showAndSettle();
    pane->gitSettingsRow()->click();
    QPointer<SCGitSettingsSheet> sheet = pane->gitSettingsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->nameField()->text() == "Test User"; }));
    EXPECT_EQ(sheet->noteLabel()->text(),
              "Patterns added to your global ~/.gitignore via core.excludesFile.");
    EXPECT_FALSE(sheet->removeButton()->isEnabled());

    sheet->nameField()->setFocus();
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), "Ada");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(stored("user.name"), QStringLiteral("Ada"));
    ASSERT_TRUE(sheet && sheet->isVisible()); // Return in a field leaves the sheet open

    QTest::keyClicks(sheet->emailField(), "ada@example.com");
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
    settle();
    EXPECT_EQ(stored("user.email"), QStringLiteral("test@example.com"));

    // Return on the sheet is Done: what changed is written, then it closes.
    pane->gitSettingsRow()->click();
    sheet = pane->gitSettingsSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->emailField()->text() == "test@example.com"; }));
    QTest::keyClicks(sheet->emailField(), "x");
    sheet->doneButton()->setFocus();
    QTest::keyClick(sheet->doneButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gone(sheet); }));
    EXPECT_EQ(stored("user.email"), QStringLiteral("test@example.comx"));
}

TEST_F(SourceControlPaneTest, GitSettingsSheetAddsAndRemovesPatterns)
{
    showAndSettle();
    pane->gitSettingsRow()->click();
    QPointer<SCGitSettingsSheet> sheet = pane->gitSettingsSheet();
    ASSERT_TRUE(waitUntil([&] { return !pane->isBusy(); }));
    sheet->addButton()->click();
    auto *ask = sheet->findChild<QInputDialog *>("addPatternAlert");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->labelText(), "Enter a gitignore pattern (e.g., .DS_Store, *.log):");
    ask->setTextValue(" *.log ");
    ask->accept();
    ASSERT_TRUE(waitUntil([&] { return sheet->patternList()->count() == 1; }));
    EXPECT_EQ(sheet->patternList()->item(0)->text(), "*.log");
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    sheet->patternList()->setCurrentRow(0);
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
    sheet->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->patternList()->count() == 0 && !pane->isBusy(); }));
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    EXPECT_EQ(stored("core.excludesFile"), QStringLiteral("~/.gitignore"));
}
