/*
 * Drives the sheet widgets with simulated keys, clicks and drag events and checks what they show,
 * signal and store. A test builds a sheet over a project record, shows it, acts on its child
 * widgets and then reads the widgets or the sheet's model. Results that reach the screen through
 * the event loop or through git are awaited with waitUntil, while direct effects are checked at
 * once. The sheets report cancelling by signal and stay open, so closing is the business of
 * whoever listens.
 */
#include "SheetsTestSupport.h"

#include "model/ProjectAction.h"
#include "ui/sheets/ActionRow.h"
#include "ui/sheets/ActionSettingsModel.h"
#include "ui/sheets/ActionSettingsSheetView.h"
#include "ui/sheets/AddActionSheetModel.h"
#include "ui/sheets/AddActionSheetView.h"
#include "ui/sheets/AddProjectRow.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sheets/ProjectSettingsModel.h"
#include "ui/sheets/ProjectSettingsSheetView.h"
#include "ui/sheets/SegmentedPicker.h"
#include "ui/sheets/ChoiceGrid.h"
#include "ui/design/KestoButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds two helpers to SheetsTest: one builds a shown new-chat sheet over its own repository, the
// other sends a key and lets the event loop run.
class SheetViewsTest : public SheetsTest
{
protected:
    // Returns the sheet shown and exposed, because the tests go on to check isVisible() and send
    // keys. The caller owns it and it goes away at the end of the test.
    std::unique_ptr<NewChatSheetView> newChatSheet(WorkspaceCreationMode mode)
    {
        // The counter goes up before use, so two sheets in one test get the separate repositories
        // repo1 and repo2 instead of committing twice into one folder.
        const QString repo = makeCommittedRepo(QStringLiteral("repo%1").arg(++m_repos));
        auto view = std::make_unique<NewChatSheetView>(NewChatSheetModel::create(makeProject(repo), mode));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    int m_repos = 0;
    static void press(QWidget *target, Qt::Key key)
    {
        // The key goes straight to the given widget; the processEvents() after it runs work the
        // key has queued, so the caller can check results on the next line.
        QTest::keyClick(target, key);
        QCoreApplication::processEvents();
    }
};

// The name is judged when the user submits, not while typing: "has space" leaves Create enabled,
// and Return then brings the error. The model has the message first and the label follows through
// the event loop, hence the wait for the label alone.
TEST_F(SheetViewsTest, returnCreatesAndEscapeAsksToCancelWithoutClosing)
{
    auto view = newChatSheet(WorkspaceCreationMode::newBranch);
    QSignalSpy cancelled(view.get(), &NewChatSheetView::onCancel);
    QTest::keyClicks(view->branchNameField(), QStringLiteral("has space"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->createButton()->isEnabled());
    press(view->branchNameField(), Qt::Key_Return);
    EXPECT_EQ(view->model().errorMessage(), QStringLiteral("Invalid branch name"));
    ASSERT_TRUE(waitUntil([&] { return view->errorLabel()->isVisible(); }));
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Invalid branch name"));

    // Escape gives one onCancel and leaves the sheet on screen; a sheet that hid itself here would
    // break the last check.
    press(view->branchNameField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(view->isVisible());
}

// A name of nothing but blanks disables Create, and Return must respect that instead of calling
// the model's create step directly.
TEST_F(SheetViewsTest, aDisabledCreateIgnoresReturn)
{
    auto view = newChatSheet(WorkspaceCreationMode::newBranch);
    QTest::keyClicks(view->branchNameField(), QStringLiteral("   "));
    ASSERT_TRUE(waitUntil([&] { return !view->createButton()->isEnabled(); }));
    press(view->branchNameField(), Qt::Key_Return);
    // Create would have said "Please enter a branch name".
    EXPECT_FALSE(view->model().errorMessage().has_value());
    // Together with the missing error this shows that Return did nothing, neither a refused
    // attempt nor a started one.
    EXPECT_FALSE(view->model().isCreating());
}

// Walks both creation modes. The new-branch sheet has no source picker; the worktree sheet offers
// one, and choosing its second segment swaps the name fields for a searchable list of branches.
TEST_F(SheetViewsTest, modeAndSourceShowTheRightFields)
{
    auto branch = newChatSheet(WorkspaceCreationMode::newBranch);
    EXPECT_EQ(branch->titleLabel()->text(), QStringLiteral("New Branch"));
    EXPECT_FALSE(branch->sourcePicker()->isVisible());
    EXPECT_TRUE(branch->newBranchFields()->isVisible());
    EXPECT_FALSE(branch->existingChooser()->isVisible());
    EXPECT_EQ(branch->branchNameField()->placeholderText(), QStringLiteral("feature/new-feature"));
    // The base picker appears once the branches are listed, the current one chosen.
    ASSERT_TRUE(waitUntil([&] { return branch->basePicker()->isVisible(); }, 30000));
    // makeCommittedRepo leaves the repository on main, so the current branch preselected here is
    // main.
    EXPECT_EQ(branch->basePicker()->currentText(), QStringLiteral("main"));

    auto worktree = newChatSheet(WorkspaceCreationMode::worktree);
    EXPECT_EQ(worktree->titleLabel()->text(), QStringLiteral("New Worktree"));
    EXPECT_TRUE(worktree->sourcePicker()->isVisible());
    EXPECT_EQ(worktree->sourcePicker()->items(), (QStringList { "New branch", "Existing branch" }));
    // Segment 1 is the second of the items checked above, "Existing branch". Its rectangle is in
    // the picker's own coordinates, which is what mouseClick expects for that widget.
    QTest::mouseClick(worktree->sourcePicker(), Qt::LeftButton, {}, worktree->sourcePicker()->segmentRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return worktree->existingChooser()->isVisible(); }));
    EXPECT_FALSE(worktree->newBranchFields()->isVisible());
    // Switching the source leaves nothing picked, so Create stays off until a row is chosen below.
    EXPECT_FALSE(worktree->createButton()->isEnabled());
    EXPECT_EQ(worktree->searchField()->placeholderText(), QStringLiteral("Search branches..."));
    // The branches come from a real git repository and arrive later, so this wait gets 30 seconds
    // where plain interface updates use the default.
    ASSERT_TRUE(waitUntil([&] { return worktree->branchList()->isVisible(); }, 30000));
    // The fresh repository has main and no other branch, so exactly one row is expected.
    EXPECT_EQ(worktree->branchList()->model()->rowCount(), 1);

    // Picking a row enables Create; a search that hides it keeps it picked.
    const QRect first = worktree->branchList()->visualRect(worktree->branchList()->model()->index(0, 0));
    // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
    // to the list view itself.
    QTest::mouseClick(worktree->branchList()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(waitUntil([&] { return worktree->createButton()->isEnabled(); }));
    QTest::keyClicks(worktree->searchField(), QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return worktree->listMessage()->isVisible(); }));
    EXPECT_EQ(worktree->listMessage()->text(), QStringLiteral("No branches"));
    EXPECT_TRUE(worktree->createButton()->isEnabled());
    // The choice is held by the model, not by the visible rows, so it survives a search that
    // leaves the list empty.
    EXPECT_EQ(worktree->model().selectedExistingBranch()->name, QStringLiteral("main"));
}

// Takes the actions sheet from empty to three actions and then reorders them with hand-made drag
// events, checking the order in the project's records as well as on screen.
TEST_F(SheetViewsTest, actionsSheetListsAddsAndReordersByDrop)
{
    const QString folder = tempPath(QStringLiteral("project"));
    QDir().mkpath(folder);
    auto project = makeProject(folder);
    ActionSettingsSheetView view(project, context());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The empty state and the list exclude each other: with no actions the first shows, and after
    // the first action is added they change places.
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.list()->isVisible());

    // Through the editor.
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    // Stops the test if the click opened no editor, since the next lines use the pointer.
    ASSERT_NE(view.editor(), nullptr);
    QTest::keyClicks(view.editor()->nameField(), QStringLiteral("Dev"));
    QTest::keyClicks(view.editor()->commandEditor(), QStringLiteral("npm run dev"));
    QCoreApplication::processEvents();
    QTest::mouseClick(view.editor()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.list()->isVisible(); }));
    EXPECT_FALSE(view.emptyState()->isVisible());
    ASSERT_EQ(view.rows().size(), 1);
    // These two go in through the model without the editor, which also shows that the rows follow
    // model changes made elsewhere.
    view.model().add(QStringLiteral("Build"), QStringLiteral("hammer.fill"), QStringLiteral("make"));
    view.model().add(QStringLiteral("Test"), QStringLiteral("testtube.2"), QStringLiteral("make test"));
    ASSERT_TRUE(waitUntil([&] { return view.rows().size() == 3; }));

    // Drag the first row over the third and drop it there.
    auto rows = view.rows();
    const QUuid dragged = rows[0]->actionId();
    // Sending the events by hand skips the mouse gesture, so the model is told which action is
    // being dragged before the first event arrives.
    view.model().beginDrag(dragged);
    QMimeData mime;
    mime.setText(dragged.toString(QUuid::WithoutBraces));
    // The position is in the target row's own coordinates, because sendEvent() hands the event
    // directly to that row with no mapping from the window.
    QDragEnterEvent enter(rows[2]->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(rows[2], &enter);
    // Entering a row already moves the dragged action there, before any drop: Dev, Build, Test
    // becomes Build, Test, Dev. The rows are read afresh on each poll because their order changes.
    ASSERT_TRUE(waitUntil([&] { return view.rows()[2]->actionId() == dragged; }));
    EXPECT_TRUE(view.rows()[2]->isDragged());
    QDropEvent drop(rows[2]->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.rows()[2], &drop);
    // The drop ends the drag, which takes the dimming off the row that was moved.
    ASSERT_TRUE(waitUntil([&] { return !view.rows()[2]->isDragged(); }));
    QStringList stored;
    for (const auto &action : project->sortedActions())
        stored << QStringLiteral("%1:%2").arg(action->name()).arg(action->sortOrder());
    // Dropping renumbers the records from 0 without gaps, so Dev goes from first place to order 2
    // and the others move up by one.
    EXPECT_EQ(stored, (QStringList { "Build:0", "Test:1", "Dev:2" }));
}

// Covers a drag that ends with no drop on a row. The row signals are emitted by hand, so no real
// drag loop runs, which would block the test.
TEST_F(SheetViewsTest, aDragEndingOutsideLeavesNoRowDimmed)
{
    const QString folder = tempPath(QStringLiteral("project"));
    QDir().mkpath(folder);
    auto project = makeProject(folder);
    ActionSettingsSheetView view(project, context());
    view.model().add(QStringLiteral("A"), QStringLiteral("cpu"), QStringLiteral("a"));
    view.model().add(QStringLiteral("B"), QStringLiteral("cpu"), QStringLiteral("b"));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.rows().size() == 2; }));
    auto rows = view.rows();
    Q_EMIT rows[0]->dragStarted(rows[0]->actionId());
    // Entering B's row puts A in second place for the time being, so the row at index 1 is now the
    // dragged one.
    Q_EMIT rows[1]->dropEntered(rows[1]->actionId());
    ASSERT_TRUE(waitUntil([&] { return view.rows()[1]->isDragged(); }));
    // The drag finishes with no drop before it, the case where a stale drag mark could remain.
    Q_EMIT rows[0]->dragFinished();
    ASSERT_TRUE(waitUntil([&] { return !view.rows()[0]->isDragged() && !view.rows()[1]->isDragged(); }));
    // A is first again: the order went from A, B to B, A during the drag and came back because
    // nothing was dropped.
    EXPECT_EQ(view.rows()[0]->action()->name(), QStringLiteral("A"));
}

// Checks when Return saves and that Return and Escape leave the editor open. The spies sit on the
// editor's model, which is where its save and cancel signals come from.
TEST_F(SheetViewsTest, actionEditorKeys)
{
    // One suggestion is enough for the quick-add section to show and to provide a chip to click.
    AddActionSheetView editor(new AddActionSheetModel({ { "Dev", "npm run dev", "package.json" } },
                                                      ActionSettingsModel::offeredSymbols()));
    QSignalSpy saved(&editor.model(), &AddActionSheetModel::onSave);
    QSignalSpy cancelled(&editor.model(), &AddActionSheetModel::onCancel);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_TRUE(editor.quickAdd()->isVisible());
    EXPECT_EQ(editor.confirmButton()->text(), QStringLiteral("Add"));
    EXPECT_FALSE(editor.confirmButton()->isEnabled());
    // With both fields empty the Add button is off, and Return must not get round it.
    press(editor.nameField(), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0);
    // The chip fills name and command together, which makes the form complete and turns Add on.
    QTest::mouseClick(editor.chips().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor.confirmButton()->isEnabled(); }));
    EXPECT_EQ(editor.nameField()->text(), QStringLiteral("Dev"));
    EXPECT_EQ(editor.commandEditor()->toPlainText(), QStringLiteral("npm run dev"));
    press(editor.nameField(), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 1);
    press(editor.nameField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(editor.isVisible());
}

// Done stays off while the branches load, and picking a new folder updates the path and the name
// on the sheet.
TEST_F(SheetViewsTest, projectSettingsDoneWaitsForLoadingAndChangeUsesTheChooser)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    const QString other = makeCommittedRepo(QStringLiteral("other"));
    ProjectSettingsSheetView view(makeProject(repo), context());
    QString askedMessage;
    // Takes the place of the folder dialog, which would wait for a user. It records the message,
    // checks that browsing starts at the project's present folder and answers with the second
    // repository.
    view.setFolderChooser([&](QWidget *, const QString &message, const QUrl &start) -> std::optional<QUrl> {
        askedMessage = message;
        EXPECT_EQ(start, QUrl::fromLocalFile(repo));
        return QUrl::fromLocalFile(other);
    });
    view.show();
    // Read right after show(), before the test waits for anything, so the branches are still
    // loading.
    EXPECT_FALSE(view.doneButton()->isEnabled());
    EXPECT_TRUE(view.branchLoadingRow()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view.doneButton()->isEnabled(); }, 30000));
    EXPECT_TRUE(view.branchPicker()->isVisible());
    EXPECT_EQ(view.branchPicker()->itemText(0), QStringLiteral("Default (current branch)"));
    EXPECT_EQ(view.branchPicker()->currentIndex(), 0);

    QTest::mouseClick(view.changeButton(), Qt::LeftButton);
    // The chooser runs within the click itself, so the message is there with no wait; the path
    // label may follow later.
    EXPECT_EQ(askedMessage, QStringLiteral("Select a new project folder"));
    ASSERT_TRUE(waitUntil([&] { return view.pathLabel()->text() == other; }));
    // The record was created with the name "demo", so "other" shows that the name was taken over
    // from the new folder.
    EXPECT_EQ(view.nameLabel()->text(), QStringLiteral("other"));

    // A click on a swatch selects it.
    QTest::mouseClick(view.colorGrid(), Qt::LeftButton, {}, view.colorGrid()->cellRect(5).center());
    EXPECT_EQ(view.model().selectedColorHex(), QStringLiteral("FF9500"));
}

// The row lies inside a button and fills it. It must show hover by itself yet leave the click to
// the button around it.
TEST_F(SheetViewsTest, addProjectRowHighlightsOnHoverAndLetsClicksThrough)
{
    QPushButton button;
    auto *layout = new QHBoxLayout(&button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *row = new AddProjectRow(&button);
    layout->addWidget(row);
    // With zero margins the row gets the whole height of the button, so the height checked below
    // is the one the row asks for in its size hint.
    button.resize(240, row->sizeHint().height());
    QSignalSpy clicked(&button, &QPushButton::clicked);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(row->highlightOpacity(), 0.0);
    EXPECT_EQ(row->height(), 32);
    row->setHovered(true);
    // SheetsTest switches animations off, so the new opacity can be read straight after the call.
    EXPECT_DOUBLE_EQ(row->highlightOpacity(), 0.08);
    row->setHovered(false);
    EXPECT_EQ(row->highlightOpacity(), 0.0);
    // The empty area right of the title.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    // The click was aimed at the row, near its right edge, yet it is the button that must report
    // it, and just once.
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
