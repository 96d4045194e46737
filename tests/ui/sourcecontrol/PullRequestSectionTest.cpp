// The pull-request section standalone over a real inspector model, store and repository.

#include "../inspector/InspectorTestSupport.h"
#include "GitHubTestServer.h"

#include "platform/Log.h"
#include "platform/WebLinks.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/CreatePRWindowController.h"
#include "ui/sourcecontrol/PullRequestSectionView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class PullRequestSectionTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        ASSERT_TRUE(server.isListening());
        repo = makeRepo("repo");
        commitFile(repo, "a.txt", "a\n");
        git(repo, { "remote", "add", "origin", "https://github.com/acme/tools.git" });
        writeFile(tempPath(), "credentials", "https://alice:tok-123@github.com\n");
        git(tempPath(),
            { "config", "--global", "credential.helper", "store --file=" + tempPath("credentials") });
        git(repo, { "switch", "-q", "-c", "feature/login" });
        workspace = workspaceAt(repo, "Login");
        workspace->setGitBranch(QString("feature/login"));
        context().save();
        vm->setPRAPIEndpoint(server.base() + "/");
        vm->setWorkspace(workspace);
        vm->setHasGitHubCredentials(false);
        section = std::make_unique<PullRequestSectionView>(vm.get(), &clock);
        section->setPRAPIEndpoint(server.base() + "/");
        section->setWebOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        section->resize(300, 240);
        section->show();
    }
    void TearDown() override
    {
        if (auto *open = CreatePRWindowController::activeController(workspace->id()))
            open->close();
        section.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        workspace = nullptr;
        InspectorTest::TearDown();
    }
    void link(const QString &state = "open")
    {
        workspace->setPrURL(QString("https://github.com/acme/tools/pull/1234"));
        workspace->setPrNumber(1234);
        workspace->setPrTitle(QString("Add login"));
        workspace->setPrStateRaw(state);
        workspace->setPrHeadBranch(QString("feature/login"));
        workspace->setPrBaseBranch(QString("main"));
        section->render();
    }

    GitHubTestServer server;
    QString repo;
    store::Ref<Workspace> workspace;
    std::unique_ptr<PullRequestSectionView> section;
    QList<QUrl> opened;
};

TEST_F(PullRequestSectionTest, TheContentFollowsTheLinkAndTheCredential)
{
    EXPECT_EQ(section->content(), PullRequestSectionView::Content::signInHint);
    EXPECT_TRUE(section->hintRow()->isVisible());
    EXPECT_FALSE(section->createButton()->isVisible());
    vm->setHasGitHubCredentials(true);
    ASSERT_TRUE(waitUntil([&] { return section->createButton()->isVisible(); }));
    EXPECT_FALSE(section->hintRow()->isVisible());
    EXPECT_EQ(section->draftButton()->title(), "Draft PR");
    EXPECT_EQ(section->connectExistingButton()->toolTip(), "Connect an existing GitHub PR to this workspace");

    // Linked: observed without an explicit render.
    workspace->setPrNumber(1234);
    workspace->setPrURL(QString("https://github.com/acme/tools/pull/1234"));
    ASSERT_TRUE(waitUntil([&] { return section->cardView()->isVisible(); }));
    EXPECT_FALSE(section->createButton()->isVisible());
    EXPECT_EQ(section->numberLabel()->text(), "#1234");
    EXPECT_EQ(section->badgeLabel()->text(), "Linked");
    EXPECT_EQ(section->titleLabel()->text(), "Pull Request");
    EXPECT_EQ(section->openButton()->title(), "Open PR #1234 on GitHub");
    EXPECT_EQ(section->openButton()->toolTip(), "https://github.com/acme/tools/pull/1234");
    EXPECT_FALSE(section->detailsLabel()->isVisible());

    const design::DesignColors colors = design::DesignColors::of(section.get());
    struct Badge {
        QString raw;
        QString text;
        QColor color;
    };
    const std::vector<Badge> badges { { "open", "Open", colors.green },
                                      { "draft", "Draft", colors.secondary },
                                      { "closed", "Closed", colors.red },
                                      { "merged", "Merged", colors.purple },
                                      { "reopened", "Linked", colors.secondary } };
    for (const Badge &b : badges) {
        SCOPED_TRACE(b.raw.toStdString());
        link(b.raw);
        EXPECT_EQ(section->badgeLabel()->text(), b.text);
        EXPECT_EQ(section->badgeLabel()->palette().color(QPalette::WindowText), b.color);
    }
    EXPECT_EQ(PullRequestSectionView::openButtonTitle(std::nullopt), "Open PR on GitHub");
}

TEST_F(PullRequestSectionTest, DetailsWarningAndErrorRows)
{
    const QDateTime now = clock.now();
    struct Case {
        std::optional<QString> head, base, author;
        std::optional<QDateTime> updated;
        QStringList parts;
    };
    const std::vector<Case> cases {
        { QString("feat"), std::nullopt, std::nullopt, std::nullopt, { "feat", "\u2192", "\u2014" } },
        { std::nullopt,
          QString("main"),
          QString("octo"),
          now.addSecs(-7200),
          { "octo", "\u00b7", "updated 2 hr ago" } },
        { QString("feat"),
          QString("main"),
          QString("octo"),
          now.addSecs(-30),
          { "feat", "\u2192", "main", "\u00b7", "octo", "\u00b7", "updated just now" } },
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt, {} },
    };
    for (const Case &c : cases) {
        workspace->setPrHeadBranch(c.head);
        workspace->setPrBaseBranch(c.base);
        workspace->setPrAuthorLogin(c.author);
        workspace->setPrUpdatedAt(c.updated);
        EXPECT_EQ(PullRequestSectionView::detailParts(*workspace, now), c.parts);
    }

    link();
    EXPECT_TRUE(section->detailsLabel()->isVisible());
    EXPECT_FALSE(section->warningRow()->isVisible());
    // The branch is the one git reports, switched to in a terminal; the stored one stays
    // "feature/login" throughout.
    struct Warning {
        std::optional<QString> head;
        std::optional<QString> branch; // checked out; none: a detached HEAD
        QString shown; // the warning, empty when hidden
    };
    const QString accented = QString::fromUtf8("fix/\u00e9t\u00e9-'q'");
    const std::vector<Warning> warnings {
        { QString("feature/x"), QString("feature/login"),
          "PR head `feature/x` differs from branch `feature/login`." },
        { QString("feature/login"), QString("feature/login"), "" },
        { QString("feature/login"), accented,
          "PR head `feature/login` differs from branch `" + accented + "`." },
        { accented, accented, "" },
        { QString("feature/x"), std::nullopt, "" },
        { std::nullopt, QString("feature/login"), "" },
    };
    for (const Warning &w : warnings) {
        SCOPED_TRACE(w.branch.value_or("detached").toStdString());
        workspace->setPrHeadBranch(w.head);
        if (w.branch)
            git(repo, { "switch", "-q", "-C", *w.branch });
        else
            git(repo, { "switch", "-q", "--detach" });
        refreshNow();
        section->render();
        EXPECT_EQ(section->warningRow()->isVisible(), !w.shown.isEmpty());
        if (!w.shown.isEmpty()) {
            EXPECT_EQ(section->warningLabel()->text(), w.shown);
        }
    }

    vm->setPrConnectError(QString("GitHub: boom"));
    ASSERT_TRUE(waitUntil([&] { return section->errorRow()->isVisible(); }));
    EXPECT_EQ(section->errorLabel()->text(), "GitHub: boom");
    section->errorRow()->findChild<QToolButton *>("dismissError")->click();
    EXPECT_EQ(vm->prConnectError(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !section->errorRow()->isVisible(); }));
}

TEST_F(PullRequestSectionTest, TheMenuRefreshesDisconnectsAndTheButtonsOpenAndCopy)
{
    link();
    EXPECT_FALSE(section->changeAction()->isEnabled());
    vm->setHasGitHubCredentials(true);
    vm->setIsRefreshingPR(true);
    section->render();
    EXPECT_TRUE(section->changeAction()->isEnabled());
    EXPECT_EQ(section->refreshAction()->text(), "Refreshing\u2026");
    EXPECT_FALSE(section->refreshAction()->isEnabled());
    vm->setIsRefreshingPR(false);
    section->render();
    EXPECT_EQ(section->refreshAction()->text(), "Refresh");

    // Refresh: a visible refresh through the inspector.
    server.respond(200,
                   R"({"number":1234,"title":"Renamed","html_url":"u","state":"closed","merged":true,)"
                   R"("head":{"ref":"feature/login"},"base":{"ref":"main"},"user":{"login":"octo"}})");
    section->refreshAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return workspace->prTitle() == QString("Renamed"); }, 30000));
    section->render();
    EXPECT_EQ(section->badgeLabel()->text(), "Merged");
    EXPECT_EQ(server.requests.size(), 1);

    section->openButton()->click();
    EXPECT_EQ(opened, QList<QUrl>({ QUrl("https://github.com/acme/tools/pull/1234") }));
    section->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "https://github.com/acme/tools/pull/1234");

    // The default opener opens web addresses only.
    section->setWebOpener([](const QUrl &url) { return openWebAddress(url); });
    workspace->setPrURL(QString("file:///etc/passwd"));
    LogCapture logs;
    section->openInBrowser();
    EXPECT_TRUE(logs.contains("Not opening an address that is not a web page"));

    vm->setPrConnectError(QString("old"));
    section->disconnectAction()->trigger();
    EXPECT_EQ(workspace->prURL(), std::nullopt);
    EXPECT_EQ(workspace->prNumber(), std::nullopt);
    EXPECT_EQ(workspace->prStateRaw(), std::nullopt);
    EXPECT_EQ(vm->prConnectError(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return section->createButton()->isVisible(); }));
}

TEST_F(PullRequestSectionTest, ConnectExistingAndCreateOpenTheirWindows)
{
    vm->setHasGitHubCredentials(true);
    server.respond([](const GitHubTestServer::Request &request) {
        if (request.target.contains("state=all"))
            return GitHubTestServer::Response { 200, "[]", {} };
        return GitHubTestServer::Response {
            200,
            R"([{"number":5,"title":"Login","html_url":"https://github.com/acme/tools/pull/5","state":"open",)"
            R"("head":{"ref":"feature/login"},"base":{"ref":"main"}}])",
            {}
        };
    });
    section->render();
    section->connectExistingButton()->click();
    const QPointer<ConnectPRWindowController> first = section->connectController();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // A second opening brings the same panel forward with what was typed in it.
    ASSERT_TRUE(waitUntil([&] { return !first->panelView()->isLoading(); }, 30000));
    first->panelView()->searchField()->setFocus();
    QTest::keyClicks(first->panelView()->searchField(), "log");
    section->openConnectPanel();
    const QPointer<ConnectPRWindowController> second = section->connectController();
    EXPECT_EQ(second, first);
    ASSERT_TRUE(second && second->isVisible());
    EXPECT_EQ(second->panelView()->searchField()->text(), QString("log"));
    int panels = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        panels += qobject_cast<ConnectPRWindowController *>(w) && w->isVisible() ? 1 : 0;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(second->panelView()->selectedNumber(), 5);
    EXPECT_EQ(second->panelView()->selectedNumber(), 5);
    vm->setPrConnectError(QString("old"));
    second->panelView()->connectButton()->click();
    EXPECT_EQ(workspace->prNumber(), 5);
    EXPECT_EQ(workspace->prStateRaw(), QString("open"));
    EXPECT_EQ(vm->prConnectError(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return section->cardView()->isVisible(); }));

    // A panel opened for one workspace links to it even after the inspector moved to another.
    workspace->clearPullRequest();
    section->openConnectPanel();
    const QPointer<ConnectPRWindowController> third = section->connectController();
    ASSERT_TRUE(waitUntil([&] { return !third->panelView()->isLoading(); }, 30000));
    auto other = workspaceAt(repo, "Other");
    vm->setWorkspace(other);
    third->panelView()->connectButton()->click();
    EXPECT_EQ(workspace->prNumber(), 5);
    EXPECT_EQ(other->prNumber(), std::nullopt);
    vm->setWorkspace(workspace);

    // Create: a form for the workspace; a draft request focuses it.
    workspace->clearPullRequest();
    section->render();
    ASSERT_TRUE(vm->workingDirectory());
    section->createButton()->click();
    CreatePRWindowController *form = CreatePRWindowController::activeController(workspace->id());
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->viewModel()->isDraftPR());
    EXPECT_EQ(form->viewModel()->workingDirectory(), QUrl::fromLocalFile(repo));
    section->draftButton()->click();
    EXPECT_EQ(CreatePRWindowController::activeController(workspace->id()), form);
    EXPECT_EQ(CreatePRWindowController::activeCount(), 1);
}

} // namespace

// The buttons and the linked pull request sit 8 points in from the sides and 6 from the top and
// bottom; nothing lies flush on the inspector's edge.
TEST_F(PullRequestSectionTest, TheContentIsPaddedEightAcrossAndSixDown)
{
    vm->setHasGitHubCredentials(true);
    ASSERT_TRUE(waitUntil([&] { return section->createButton()->isVisible(); }));
    section->adjustSize();
    section->resize(300, section->sizeHint().height());
    QCoreApplication::processEvents();
    const QRect create(section->createButton()->mapTo(section.get(), QPoint(0, 0)),
                       section->createButton()->size());
    const QRect connect(section->connectExistingButton()->mapTo(section.get(), QPoint(0, 0)),
                        section->connectExistingButton()->size());
    EXPECT_EQ(create.left(), 8);
    EXPECT_EQ(section->width() - 1 - connect.right(), 8);
    EXPECT_EQ(std::min(create.top(), connect.top()), 6);
    EXPECT_EQ(section->height() - 1 - std::max(create.bottom(), connect.bottom()), 6);

    link();
    ASSERT_TRUE(waitUntil([&] { return section->cardView()->isVisible(); }));
    section->resize(300, section->sizeHint().height());
    QCoreApplication::processEvents();
    const QPoint card = section->cardView()->mapTo(section.get(), QPoint(0, 0));
    EXPECT_EQ(card, QPoint(8, 6));
    EXPECT_EQ(section->width() - card.x() - section->cardView()->width(), 8);
}
