// The new-chat sheet in a real window, from every place that opens it: the branch picker's
// "New Branch...", the chat menu's "Fork Into Local" and "Fork Into New Worktree". Each ends in a
// cancel, a failure (then Escape) and a success, after which the window takes input again.

#include "ChatWindowFixture.h"

#include "ui/design/KestoNSButton.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs one table of cases through the real window. open() takes a route the way a user would, by
// the picker's button or by an item of the chat menu, and hands back the visible sheet.
// closedAndWindowFree() then waits until that sheet is gone and nothing modal is left. The rounds
// share one window and one repository, so each sheet must be closed before the next opens, and
// every success leaves a branch and a new current chat behind for the next route.
enum class Route { pickerNewBranch, forkIntoLocal, forkIntoNewWorktree };

class NewChatSheetWindowTest : public ChatWindowTest
{
protected:
    // The failure step types this same name and expects git to refuse it, so the two must change
    // together.
    NewChatSheetWindowTest()
        : ChatWindowTest(QStringLiteral("taken"))
    {
    }

    QStringList branches()
    {
        // The format prints bare short names, without the marker git puts before the current
        // branch, so contains() can compare whole names.
        return gitOutput({ "branch", "--format=%(refname:short)" }).split('\n', Qt::SkipEmptyParts);
    }

    ui::ChatViewController *chatView() { return window->splitViewController()->chatViewController(); }

    // A closed sheet may live on as a hidden child of the window, so being a child is not enough:
    // the sheet must also be visible.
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
            BranchPickerView *picker = openPicker(view);
            if (!picker)
                return nullptr;
            QTest::mouseClick(picker->newBranchButton(), Qt::LeftButton);
        } else {
            view->header()->chatMenuButton()->click();
            QMenu *menu = nullptr;
            // EXPECT with an explicit return stands in for ASSERT throughout this method, because
            // gtest's ASSERT macros need a function that returns void.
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
            // Clicks the middle of the item's rectangle rather than triggering the action, so the
            // menu itself handles the click as it would a user's.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        }
        NewChatSheetView *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = visibleSheet()) != nullptr; }, 30000));
        return sheet;
    }

    // Gone, and nothing modal is left over the window.
    bool closedAndWindowFree(const QPointer<NewChatSheetView> &sheet)
    {
        // The QPointer turns null if the sheet is deleted, so a sheet that was deleted and one
        // that is only hidden both count as closed.
        return waitUntil(
            [&] { return (!sheet || !sheet->isVisible()) && QGuiApplication::modalWindow() == nullptr; },
            30000);
    }
};

TEST_F(NewChatSheetWindowTest, EveryRouteClosesItsSheetOnCancelEscapeAndSuccess)
{
    ASSERT_TRUE(showChatInWindow());

    // Each route has the mode its sheet must start in and a branch name of its own, since a name
    // made by an earlier success would be refused.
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
        // Stops the test here on failure, as a sheet still visible could be taken by
        // visibleSheet() for the next one.
        ASSERT_TRUE(closedAndWindowFree(sheet));

        // A failure (the branch exists) leaves the sheet with git's reason; Escape closes it.
        sheet = open(c.route);
        ASSERT_TRUE(sheet);
        sheet->branchNameField()->setFocus();
        QTest::keyClicks(sheet->branchNameField(), "taken");
        ASSERT_TRUE(waitUntil([&] { return sheet->createButton()->isEnabled(); }));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        // Waits for the cancel button as well as the error, so that Escape is pressed only once
        // the sheet can be cancelled again.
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
        // The chat must differ from the one shown before and bear the branch's name, so neither
        // the old chat nor some other one passes.
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = chatView()->currentChat();
            return shown && shown != before && shown->name() == c.newBranch;
        }));
    }
}

} // namespace
