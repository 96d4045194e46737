// The new-chat sheet in a real window, from every place that opens it: the branch picker's
// "New Branch...", the chat menu's "Fork Into Local" and "Fork Into New Worktree". Each ends in a
// cancel, a failure (then Escape) and a success, after which the window takes input again.

#include "AppTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "session/SessionManager.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoNSButton.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

enum class Route { pickerNewBranch, forkIntoLocal, forkIntoNewWorktree };

class NewChatSheetWindowTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        for (const QStringList &arguments :
             { QStringList { "init", "-q", "-b", "main" },
               QStringList { "-c", "user.name=T", "-c", "user.email=t@example.org", "commit", "-q",
                             "--allow-empty", "-m", "first" },
               QStringList { "branch", "taken" } }) {
            QProcess git;
            git.setWorkingDirectory(repo);
            git.start(QStringLiteral("git"), arguments);
            ASSERT_TRUE(git.waitForFinished(10000));
            ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
        }
        fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        ToolLocator::setShared(fakeTool->locator());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt,
                                       QString("main"));
        project->setId(QUuid::createUuid());
        context().insert(project);
        auto workspace = addWorkspace(QStringLiteral("Feature"), project);
        chat = addChat(QStringLiteral("Talk"), project);
        chat->setWorkspace(workspace);
        context().save();
    }
    void TearDown() override
    {
        window.reset();
        sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        ToolLocator::setShared(nullptr);
        AppStoreTest::TearDown();
    }

    QStringList branches()
    {
        QProcess git;
        git.setWorkingDirectory(repo);
        git.start(QStringLiteral("git"), { "branch", "--format=%(refname:short)" });
        git.waitForFinished(10000);
        return QString::fromUtf8(git.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    ui::ChatViewController *chatView() { return window->splitViewController()->chatViewController(); }

    NewChatSheetView *visibleSheet()
    {
        for (NewChatSheetView *sheet : window->window()->findChildren<NewChatSheetView *>()) {
            if (sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    // Opens the sheet the way a user does it from the route.
    NewChatSheetView *open(Route route)
    {
        ui::ChatViewController *view = chatView();
        if (route == Route::pickerNewBranch) {
            view->header()->branchButton()->click();
            BranchPickerView *picker = nullptr;
            EXPECT_TRUE(waitUntil(
                [&] {
                    ui::BranchPopover *popover = view->branchController()->popover();
                    picker = popover && popover->isVisible() ? popover->picker() : nullptr;
                    return picker != nullptr;
                },
                30000));
            if (!picker)
                return nullptr;
            QTest::mouseClick(picker->newBranchButton(), Qt::LeftButton);
        } else {
            view->header()->chatMenuButton()->click();
            QMenu *menu = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (top->objectName() == "chatMenu" && top->isVisible())
                        menu = qobject_cast<QMenu *>(top);
                }
                return menu != nullptr;
            }));
            if (!menu)
                return nullptr;
            const QString title
                = route == Route::forkIntoLocal ? "Fork Into Local" : "Fork Into New Worktree";
            QAction *item = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text() == title)
                    item = action;
            }
            EXPECT_TRUE(item) << title.toStdString();
            if (!item)
                return nullptr;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        }
        NewChatSheetView *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = visibleSheet()) != nullptr; }, 30000));
        return sheet;
    }

    // Gone, and nothing modal is left over the window.
    bool closedAndWindowFree(const QPointer<NewChatSheetView> &sheet)
    {
        return waitUntil(
            [&] { return (!sheet || !sheet->isVisible()) && QGuiApplication::modalWindow() == nullptr; },
            30000);
    }

    QString repo;
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(NewChatSheetWindowTest, EveryRouteClosesItsSheetOnCancelEscapeAndSuccess)
{
    window = std::make_unique<MainWindowController>(m_container, 1);
    window->splitViewController()->setAnimationDuration(0);
    window->showWindow();
    window->splitViewController()->showChat(chat);
    ASSERT_TRUE(waitUntil(
        [&] {
            ui::ChatViewController *view = chatView();
            return view && view->currentChat() && view->currentChat()->id() == chat->id()
                && view->header()->branchButton()->text() == "main";
        },
        30000));

    const struct {
        Route route;
        const char *name;
        WorkspaceCreationMode mode;
        QString newBranch;
    } cases[] = {
        { Route::pickerNewBranch, "New Branch...", WorkspaceCreationMode::newBranch, "from-picker" },
        { Route::forkIntoLocal, "Fork Into Local", WorkspaceCreationMode::simple, "fork-local" },
        { Route::forkIntoNewWorktree, "Fork Into New Worktree", WorkspaceCreationMode::worktree,
          "fork-worktree" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cancel.
        QPointer<NewChatSheetView> sheet = open(c.route);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->model().mode(), c.mode);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(closedAndWindowFree(sheet));

        // A failure (the branch exists) leaves the sheet with git's reason; Escape closes it.
        sheet = open(c.route);
        ASSERT_TRUE(sheet);
        sheet->branchNameField()->setFocus();
        QTest::keyClicks(sheet->branchNameField(), "taken");
        ASSERT_TRUE(waitUntil([&] { return sheet->createButton()->isEnabled(); }));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] { return sheet->errorLabel()->isVisible() && sheet->cancelButton()->isEnabled(); }, 30000));
        EXPECT_TRUE(sheet->errorLabel()->text().contains("taken"))
            << sheet->errorLabel()->text().toStdString();
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(closedAndWindowFree(sheet));

        // A success makes the branch, closes the sheet and shows the new chat.
        const auto before = chatView()->currentChat();
        sheet = open(c.route);
        ASSERT_TRUE(sheet);
        QTest::keyClicks(sheet->branchNameField(), c.newBranch);
        ASSERT_TRUE(waitUntil([&] { return sheet->createButton()->isEnabled(); }));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        ASSERT_TRUE(closedAndWindowFree(sheet));
        EXPECT_TRUE(branches().contains(c.newBranch));
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = chatView()->currentChat();
            return shown && shown != before && shown->name() == c.newBranch;
        }));
    }
}

} // namespace
