// The chat header's branch button in a real window: the picker lists the checkout's branches, a
// pick switches the checkout and the button, "New Branch..." opens the new-chat sheet.

#include "ChatWindowFixture.h"

#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The base class is given the branch name feature/login, and the test works through the real
// widgets: it opens the picker, clicks a row, then opens it once more for the new-branch button.
// After the pick, git itself, the project's record and the header's button must name the same
// branch.
class BranchPickerWindowTest : public ChatWindowTest
{
protected:
    BranchPickerWindowTest()
        : ChatWindowTest(QStringLiteral("feature/login"))
    {
    }
    // Asks git rather than the app's own record; its output ends in a newline, hence the trim.
    QString head() { return gitOutput({ "rev-parse", "--abbrev-ref", "HEAD" }).trimmed(); }
};

TEST_F(BranchPickerWindowTest, ThePickerSwitchesTheCheckoutAndOpensTheNewBranchSheet)
{
    ui::ChatViewController *chatView = showChatInWindow();
    ASSERT_TRUE(chatView);

    BranchPickerView *picker = openPicker(chatView);
    ASSERT_TRUE(picker);
    QStringList names;
    for (const GitBranch &branch : picker->filteredBranches())
        names << branch.name;
    EXPECT_EQ(names, QStringList({ "feature/login", "main" }));
    QListView *list = picker->listView();
    // Item views take their clicks on the viewport. Row 0 is feature/login, the first of the names
    // just compared.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(picker->listModel()->index(0)).center());
    ASSERT_TRUE(
        waitUntil([&] { return chatView->header()->branchButton()->text() == "feature/login"; }, 30000));
    EXPECT_EQ(head(), "feature/login");
    EXPECT_EQ(project->currentBranch(), QString("feature/login"));

    picker = openPicker(chatView);
    ASSERT_TRUE(picker);
    picker->newBranchButton()->click();
    NewChatSheetView *sheet = nullptr;
    // Looked up anew on each pass, as the sheet may appear after the click returns.
    ASSERT_TRUE(waitUntil([&] {
        const auto sheets = chatView->view()->window()->findChildren<NewChatSheetView *>();
        sheet = sheets.isEmpty() ? nullptr : sheets.front();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->model().mode(), WorkspaceCreationMode::newBranch);
    sheet->close();
}

} // namespace
