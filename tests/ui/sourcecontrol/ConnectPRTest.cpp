// The connect panel against the local GitHub server and real git, and its window offscreen.

#include "../inspector/InspectorTestSupport.h"
#include "GitHubTestServer.h"

#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"

#include <QLabel>
#include <QListView>
#include <QPointer>

using namespace corvane;
using namespace corvane::test;

namespace {

PRSummary summary(qint64 number, const QString &title, const QString &head, const QString &state = "open",
                  bool merged = false, std::optional<QString> author = std::nullopt)
{
    PRSummary pr;
    pr.number = number;
    pr.title = title;
    pr.htmlURL = QString("https://github.com/acme/tools/pull/%1").arg(number);
    pr.headBranch = head;
    pr.baseBranch = "main";
    pr.state = state;
    pr.isMerged = merged;
    pr.authorLogin = std::move(author);
    return pr;
}

QByteArray json(qint64 number, const QByteArray &head, const QByteArray &extra = "\"state\":\"open\"")
{
    return "{\"number\":" + QByteArray::number(number) + ",\"title\":\"PR " + QByteArray::number(number)
        + "\",\"html_url\":\"https://github.com/acme/tools/pull/" + QByteArray::number(number)
        + "\",\"head\":{\"ref\":\"" + head + "\"},\"base\":{\"ref\":\"main\"}," + extra + "}";
}

QList<qint64> numbers(const QList<PRSummary> &prs)
{
    QList<qint64> result;
    for (const PRSummary &pr : prs)
        result << pr.number;
    return result;
}

class ConnectPRTest : public InspectorTest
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
    }
    void TearDown() override
    {
        workspace = nullptr;
        InspectorTest::TearDown();
    }
    // Answers the list with `open` and the search for the branch with `found`.
    void answer(const QByteArray &open, const QByteArray &found, int listStatus = 200)
    {
        server.respond([=](const GitHubTestServer::Request &request) {
            if (request.target.contains("state=all"))
                return GitHubTestServer::Response { 200, found, {} };
            return GitHubTestServer::Response { listStatus, open, {} };
        });
    }
    std::unique_ptr<ConnectPRPanelView> loadedPanel()
    {
        auto panel = std::make_unique<ConnectPRPanelView>(workspace);
        panel->setPRAPIEndpoint(server.base() + "/");
        run(panel->load());
        return panel;
    }
    QStringList rowTexts(ConnectPRPanelView &panel)
    {
        QStringList texts;
        for (const ConnectPRListModel::Row &row : panel.listModel()->rows()) {
            switch (row.kind) {
            case ConnectPRListModel::Kind::header:
            case ConnectPRListModel::Kind::noMatches:
                texts << row.text;
                break;
            case ConnectPRListModel::Kind::pullRequest:
                texts << QString("#%1").arg(row.pr.number);
                break;
            case ConnectPRListModel::Kind::gap:
                texts << "-";
                break;
            }
        }
        return texts;
    }

    GitHubTestServer server;
    QString repo;
    store::Ref<Workspace> workspace;
};

TEST_F(ConnectPRTest, TheFilterMatchesNumbersTitlesHeadsAndLogins)
{
    const QList<PRSummary> prs {
        summary(142, "Speed up", "perf"),
        summary(420, "Docs", "docs"),
        summary(7, "Fix 42 crashes", "fix"),
        summary(8, "Other", "feature/42-x"),
        summary(9, "Mine", "x", "open", false, QString("dev42")),
        summary(10, "Base only", "y"),
    };
    struct Case {
        QString query;
        std::optional<PRSummary> suggestion;
        QList<qint64> kept;
    };
    const std::vector<Case> cases {
        { "42", std::nullopt, { 142, 420, 7, 8, 9 } },
        { "  \t", std::nullopt, { 142, 420, 7, 8, 9, 10 } },
        { "DOCS", std::nullopt, { 420 } },
        { "main", std::nullopt, {} }, // the base is not searched
        { "", summary(420, "Docs", "docs"), { 142, 7, 8, 9, 10 } },
        { "docs", summary(420, "Docs", "docs"), {} },
        { " 42\n", std::nullopt, {} }, // a line break stays in the query
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(numbers(ConnectPRPanelView::filterPRs(prs, c.suggestion, c.query)), c.kept);
    }
}

TEST_F(ConnectPRTest, TheSuggestionIsListedOnceSelectedAndKeptWhileHidden)
{
    answer("[" + json(3, "other") + "," + json(5, "feature/login") + "," + json(6, "feature/login") + "]",
           "[]");
    auto panel = loadedPanel();
    EXPECT_EQ(panel->content(), ConnectPRPanelView::Content::list);
    ASSERT_TRUE(panel->suggestion());
    EXPECT_EQ(panel->suggestion()->number, 5);
    EXPECT_EQ(panel->selectedNumber(), 5);
    EXPECT_EQ(
        rowTexts(*panel),
        QStringList({ "Suggested for feature/login", "#5", "-", "All Open Pull Requests", "#3", "#6" }));
    EXPECT_EQ(panel->willConnectLabel()->text(), "Will connect #5");
    EXPECT_TRUE(panel->connectButton()->isEnabled());
    EXPECT_EQ(panel->subtitleLabel()->text(), QString("Login \u00b7 feature/login"));
    EXPECT_EQ(server.requests.size(), 1); // found in the list: no search

    // Another row picked, then hidden by the search: still the target.
    panel->resize(640, 480);
    panel->show();
    const QModelIndex third = panel->listModel()->index(4);
    panel->listView()->clicked(third);
    EXPECT_EQ(panel->selectedNumber(), 3);
    panel->setSearchText("zzz");
    EXPECT_EQ(rowTexts(*panel), QStringList({ "Suggested for feature/login", "#5", "-" }));
    EXPECT_EQ(panel->willConnectLabel()->text(), "Will connect #3");
    QList<qint64> connected;
    QObject::connect(panel.get(), &ConnectPRPanelView::connectRequested,
                     [&](const PRSummary &pr) { connected << pr.number; });
    panel->connectButton()->click();
    EXPECT_EQ(connected, QList<qint64>({ 3 }));
}

TEST_F(ConnectPRTest, SuggestionsFoundBySearchAndTheEdgeCases)
{
    struct Case {
        const char *name;
        std::optional<QString> branch; // checked out; none: a detached HEAD
        QByteArray open;
        QByteArray found;
        ConnectPRPanelView::Content content;
        std::optional<qint64> selected;
        QStringList rows;
        int requests;
    };
    const QByteArray merged = "[" + json(9, "feature/login", "\"state\":\"closed\",\"merged\":true") + "]";
    const std::vector<Case> cases {
        { "merged suggestion beside open ones",
          QString("feature/login"),
          "[" + json(3, "other") + "]",
          merged,
          ConnectPRPanelView::Content::list,
          9,
          { "Suggested for feature/login", "#9", "-", "All Open Pull Requests", "#3" },
          2 },
        { "only the suggestion",
          QString("feature/login"),
          "[" + json(5, "feature/login") + "]",
          "[]",
          ConnectPRPanelView::Content::list,
          5,
          { "Suggested for feature/login", "#5", "-" },
          1 },
        { "no branch, though one is stored",
          std::nullopt,
          "[" + json(3, "other") + "]",
          merged,
          ConnectPRPanelView::Content::list,
          std::nullopt,
          { "Open Pull Requests", "#3" },
          1 },
        { "the branch switched to in a terminal, not the stored one",
          QString("other"),
          "[" + json(3, "other") + "," + json(5, "feature/login") + "]",
          merged,
          ConnectPRPanelView::Content::list,
          3,
          { "Suggested for other", "#3", "-", "All Open Pull Requests", "#5" },
          1 },
        { "empty list with a found one",
          QString("feature/login"),
          "[]",
          merged,
          ConnectPRPanelView::Content::empty,
          9,
          {},
          2 },
        { "a failing search is silent",
          QString("feature/login"),
          "[" + json(3, "other") + "]",
          "{",
          ConnectPRPanelView::Content::list,
          std::nullopt,
          { "Open Pull Requests", "#3" },
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.branch)
            git(repo, { "switch", "-q", "-C", *c.branch });
        else
            git(repo, { "switch", "-q", "--detach" });
        server.requests.clear();
        answer(c.open, c.found);
        auto panel = loadedPanel();
        EXPECT_EQ(panel->content(), c.content);
        EXPECT_EQ(panel->selectedNumber(), c.selected);
        EXPECT_EQ(panel->connectButton()->isEnabled(), c.selected.has_value());
        EXPECT_EQ(panel->willConnectLabel()->text(),
                  c.selected ? QString("Will connect #%1").arg(*c.selected) : QString());
        if (c.content == ConnectPRPanelView::Content::list) {
            EXPECT_EQ(rowTexts(*panel), c.rows);
        }
        EXPECT_EQ(server.requests.size(), c.requests);
    }
    // Before git is read, a worktree's own branch shows: without one the subtitle is the name
    // alone; an empty one keeps the separator. The project's checkout shows none until then.
    ConnectPRPanelView checkout(workspace);
    EXPECT_EQ(checkout.subtitleLabel()->text(), "Login");
    workspace->setUsesWorktree(true);
    workspace->setGitBranch(std::nullopt);
    ConnectPRPanelView plain(workspace);
    EXPECT_EQ(plain.subtitleLabel()->text(), "Login");
    workspace->setGitBranch(QString(""));
    ConnectPRPanelView empty(workspace);
    EXPECT_EQ(empty.subtitleLabel()->text(), QString("Login \u00b7 "));
}

// The app recorded "feature/login"; the user then switched in a terminal. The suggestion, its
// header and the subtitle name the branch git reports, and a new load reads it again.
TEST_F(ConnectPRTest, TheSuggestionIsForTheBranchSwitchedToInATerminal)
{
    const QString branch = QString::fromUtf8("fix/\u00e9t\u00e9-'q'");
    git(repo, { "switch", "-q", "-c", branch });
    answer("[" + json(3, "feature/login") + "," + json(4, branch.toUtf8()) + "]", "[]");
    auto panel = loadedPanel();
    EXPECT_EQ(panel->branch(), branch);
    EXPECT_EQ(panel->selectedNumber(), 4);
    EXPECT_EQ(rowTexts(*panel),
              QStringList({ "Suggested for " + branch, "#4", "-", "All Open Pull Requests", "#3" }));
    EXPECT_EQ(panel->subtitleLabel()->text(), QString("Login \u00b7 ") + branch);

    // Detached in the terminal: nothing is suggested, though the stored branch has an open one.
    git(repo, { "switch", "-q", "--detach" });
    server.requests.clear();
    run(panel->load());
    EXPECT_EQ(panel->branch(), std::nullopt);
    EXPECT_EQ(panel->selectedNumber(), std::nullopt);
    EXPECT_EQ(rowTexts(*panel), QStringList({ "Open Pull Requests", "#3", "#4" }));
    EXPECT_EQ(panel->subtitleLabel()->text(), "Login");
    EXPECT_EQ(server.requests.size(), 1); // no search for a branch
}

TEST_F(ConnectPRTest, FailuresShowTheErrorStateAndRetryRecovers)
{
    answer("{\"message\":\"Not Found\"}", "[]", 404);
    auto panel = loadedPanel();
    EXPECT_EQ(panel->content(), ConnectPRPanelView::Content::error);
    EXPECT_EQ(panel->errorTextLabel()->text(), "Repository acme/tools not found or not accessible.");
    EXPECT_FALSE(panel->connectButton()->isEnabled());

    answer("[" + json(5, "feature/login") + "]", "[]");
    panel->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }, 30000));
    EXPECT_EQ(panel->content(), ConnectPRPanelView::Content::list);
    EXPECT_EQ(panel->selectedNumber(), 5);

    // No working directory.
    workspace->setProject(nullptr);
    auto orphan = loadedPanel();
    EXPECT_EQ(orphan->content(), ConnectPRPanelView::Content::error);
    EXPECT_EQ(orphan->loadError(), QString("Workspace has no working directory."));
}

TEST_F(ConnectPRTest, TheWindowClosesBeforeHandingOnAndCancelTellsNobody)
{
    answer("[" + json(5, "feature/login") + "]", "[]");
    QWidget parent;
    parent.setGeometry(50, 60, 1000, 800);
    parent.show();
    ConnectPRWindowController *window
        = ConnectPRWindowController::open(workspace, &parent, server.base() + "/");
    const QPointer<ConnectPRWindowController> guard(window);
    EXPECT_EQ(window->panelView()->size(), QSize(640, 480));
    EXPECT_LE(std::abs(window->geometry().center().x() - parent.frameGeometry().center().x()), 1);
    ASSERT_TRUE(waitUntil([&] { return !window->panelView()->isLoading(); }, 30000));
    EXPECT_EQ(window->panelView()->content(), ConnectPRPanelView::Content::list);

    bool visibleAtHandOver = true;
    QList<qint64> chosen;
    QObject::connect(window, &ConnectPRWindowController::connectChosen, [&](const PRSummary &pr) {
        visibleAtHandOver = guard && guard->isVisible();
        chosen << pr.number;
        EXPECT_TRUE(linkChosenPullRequest(workspace, pr));
    });
    window->panelView()->connectButton()->click();
    EXPECT_EQ(chosen, QList<qint64>({ 5 }));
    EXPECT_FALSE(visibleAtHandOver);
    EXPECT_EQ(workspace->prNumber(), 5);
    EXPECT_EQ(workspace->prURL(), QString("https://github.com/acme/tools/pull/5"));

    // Cancel: closed, nothing handed on.
    ConnectPRWindowController *second
        = ConnectPRWindowController::open(workspace, nullptr, server.base() + "/");
    const QPointer<ConnectPRWindowController> secondGuard(second);
    int handed = 0;
    QObject::connect(second, &ConnectPRWindowController::connectChosen, [&] { ++handed; });
    second->panelView()->cancelButton()->click();
    EXPECT_TRUE(!secondGuard || !secondGuard->isVisible());
    EXPECT_EQ(handed, 0);

    // A workspace deleted meanwhile gets nothing.
    workspace->clearPullRequest();
    context().remove(workspace);
    EXPECT_FALSE(linkChosenPullRequest(workspace, summary(8, "t", "h")));
    EXPECT_EQ(workspace->prNumber(), std::nullopt);
}

} // namespace

namespace {

// The error state in the panel's window: every line of the reason is laid out, none cut.
TEST_F(ConnectPRTest, TheWindowShowsTheWholeErrorAndNamesTheAccountSheet)
{
    const struct {
        const char *name;
        int status;
        QByteArray body;
        QString expected;
    } cases[] = {
        { "signed out", 401, "{}", "Settings\u2026 \u2192 Source Control \u2192 Add Account..., or store" },
        { "server error", 500, QByteArray("server went away ").repeated(10) + "the end", "away the end" },
    };
    QWidget parent;
    parent.setGeometry(50, 60, 1000, 800);
    parent.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.body, "[]", c.status);
        const QPointer<ConnectPRWindowController> window
            = ConnectPRWindowController::open(workspace, &parent, server.base() + "/");
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return !window->panelView()->isLoading(); }, 30000));
        ASSERT_EQ(window->panelView()->content(), ConnectPRPanelView::Content::error);
        QLabel *label = window->panelView()->errorTextLabel();
        ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }));
        EXPECT_TRUE(label->text().contains(c.expected)) << label->text().toStdString();
        const int needed = label->heightForWidth(label->width());
        EXPECT_GT(needed, 2 * label->fontMetrics().lineSpacing()) << "the text wraps to several lines";
        // Once the window's layout has run for the new text.
        EXPECT_TRUE(waitUntil([&] { return label->height() >= needed; }))
            << label->height() << " < " << needed;
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
