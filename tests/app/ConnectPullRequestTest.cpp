// The sidebar's "Connect Pull Request…" in the application: the connect panel opens for the
// workspace, keeps itself alive, and links the choice only to a workspace still stored.

#include "AppTestSupport.h"

#include "app/AppSidebarPresenter.h"
#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

using namespace corvane;
using namespace corvane::test;

namespace {

class ConnectPullRequestTest : public AppStoreTest
{
protected:
    // The panel the presenter opened for `workspace`, if any.
    static ConnectPRWindowController *openPanel()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *panel = qobject_cast<ConnectPRWindowController *>(widget);
            if (panel && panel->isVisible())
                return panel;
        }
        return nullptr;
    }
    static PRSummary chosen()
    {
        PRSummary pr;
        pr.number = 77;
        pr.title = QStringLiteral("Add login");
        pr.htmlURL = QStringLiteral("https://github.com/acme/tools/pull/77");
        pr.headBranch = QStringLiteral("feature/login");
        pr.baseBranch = QStringLiteral("main");
        pr.state = QStringLiteral("open");
        return pr;
    }
};

TEST_F(ConnectPullRequestTest, TheSidebarOpensThePanelAndLinksTheChoice)
{
    // A folder without a GitHub origin: the panel's load ends in its error state without a request.
    auto project = addProject("tools");
    QDir().mkpath(project->path().toLocalFile());
    auto workspace = addWorkspace("Login", project);
    QWidget window;
    window.show();
    AppSidebarPresenter presenter;
    presenter.showConnectPullRequest(workspace, &window);
    const QPointer<ConnectPRWindowController> panel = openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return !panel->panelView()->isLoading(); }, 30000));
    EXPECT_EQ(panel->panelView()->content(), ConnectPRPanelView::Content::error);

    panel->panelView()->setState({ chosen() }, chosen(), false, std::nullopt);
    panel->panelView()->connectButton()->click();
    EXPECT_TRUE(!panel || !panel->isVisible());
    EXPECT_EQ(workspace->prNumber(), 77);
    EXPECT_EQ(workspace->prURL(), QString("https://github.com/acme/tools/pull/77"));
    EXPECT_EQ(workspace->prStateRaw(), QString("open"));

    // Deleted while the panel was open: nothing is written.
    workspace->clearPullRequest();
    presenter.showConnectPullRequest(workspace, &window);
    const QPointer<ConnectPRWindowController> second = openPanel();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitUntil([&] { return !second->panelView()->isLoading(); }, 30000));
    context().remove(workspace);
    second->panelView()->setState({ chosen() }, chosen(), false, std::nullopt);
    second->panelView()->connectButton()->click();
    EXPECT_EQ(workspace->prNumber(), std::nullopt);
}

} // namespace
