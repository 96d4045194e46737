// Ctrl+S in the editors inside the real main window, whose menu binds Ctrl+S to Toggle Sidebar.

#include "FileSizeLimit.h"
#include "MenuTestSupport.h"

#include "app/SplitItem.h"
#include "git/OpenFileService.h"
#include "platform/Coro.h"
#include "platform/Log.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/tools/PinnedToolTab.h"
#include "ui/tools/PinnedToolsGridView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"
#include "ui/workspace/FileTabPill.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstring>

using namespace corvane;
using namespace corvane::test;

namespace {

// An empty file and one that can't be opened both give an empty array, so a comparison with
// expected text fails either way. The file is opened without QIODevice::Text, so \r\n arrives as
// stored and the tests compare exact bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and makes its missing folders first. The QFile closes as the function
// returns, so the bytes are on disk before the caller goes on. A failed ASSERT leaves only this
// helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Types one letter at the end of a \r\n file and compares all its bytes, so a changed line ending
// or an added final newline would fail as surely as a lost letter. The sidebar check shows that
// the menu's binding of the same key did not run.
TEST_F(MenuTest, ControlSInTheFileEditorSavesAndLeavesTheSidebarAlone)
{
    OpenFileService files;
    // Installed before the workspace is shown and the file opened, so the window's editor and this
    // test work on the same service.
    OpenFileService::setShared(&files);
    // Runs on an early return from an ASSERT too. Being declared after `files`, it is destroyed
    // first, so the shared pointer is cleared while the service it points to still exists.
    struct Restore {
        ~Restore() { OpenFileService::setShared(nullptr); }
    } restore;
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    split->showWorkspace(workspace);
    const QString path = tempPath("alpha/notes.txt");
    writeFile(path, "one\r\ntwo\r\n");
    ASSERT_TRUE(files.open(QUrl::fromLocalFile(path), workspace->id()));
    auto *editor = window->window()->findChild<WorkspaceFileEditorViewController *>();
    ASSERT_TRUE(editor);
    QApplication::processEvents();
    editor->textView()->setFocus();
    // Qt matches shortcuts by the active window and the focus, so the key press only tests the
    // clash with the menu once the editor really has the focus.
    ASSERT_TRUE(waitUntil([&] { return editor->textView()->hasFocus(); }));
    editor->textView()->moveCursor(QTextCursor::End);
    // Taken after the workspace is shown and compared later, since the test asks for no change,
    // not for a certain state.
    const bool sidebarCollapsed = split->sidebarItem()->isCollapsed();

    QTest::keyClicks(editor->textView(), "x");
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(path), "one\r\ntwo\r\nx");
    EXPECT_EQ(split->sidebarItem()->isCollapsed(), sidebarCollapsed);
}

// A file size limit stands in for the full disk: the write fails with EFBIG, and the reason shown
// must be the system's text for that error. The old bytes must survive the failed write, and the
// typed text must stay marked as unsaved.
TEST_F(MenuTest, ControlSOnAFullDiskKeepsTheFileAndTheUnsavedMarkAndSaysWhy)
{
    OpenFileService files;
    OpenFileService::setShared(&files);
    struct Restore {
        ~Restore() { OpenFileService::setShared(nullptr); }
    } restore;
    MainWindowController *window = activeWindow();
    window->splitViewController()->showWorkspace(workspace);
    const QString path = tempPath("alpha/notes.txt");
    writeFile(path, "one\n");
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(files.open(url, workspace->id()));
    auto *editor = window->window()->findChild<WorkspaceFileEditorViewController *>();
    ASSERT_TRUE(editor);
    QApplication::processEvents();
    editor->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor->textView()->hasFocus(); }));
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), "two");
    design::FileTabPillButton *tab = nullptr;
    // The pills are searched anew at each poll, since the tab may appear, or take its unsaved
    // mark, only after some events have run. Finding the mark here first gives the later check its
    // meaning: it has to stay, not to appear.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *pill : window->window()->findChildren<design::FileTabPillButton *>())
            if (pill->fileURL() == url)
                tab = pill;
        return tab && tab->isDirty();
    }));

    // The window says why, in a message the user dismisses.
    QString message;
    QString reason;
    // The box is modal and comes up while the key press is being handled, so a click written after
    // the key press could come too late. The timer is started before it and answers from the event
    // loop that runs while the box is open.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The cast gives null while no modal widget is open or while it is another kind of widget;
        // the timer then just tries again 10 ms later.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Both texts are copied before Ok is clicked, because the box need not outlive the
            // click.
            message = box->text();
            reason = box->informativeText();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);
    {
        // The limit covers this one key press only; reading the file back and the checks below run
        // outside its block.
        FileSizeLimit full(2);
        // Without an active limit the save would succeed, and the test would say nothing about a
        // failed one.
        ASSERT_TRUE(full.isActive());
        QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    }
    answer.stop();
    EXPECT_EQ(readAll(path), "one\n");
    EXPECT_EQ(message, "Couldn't save notes.txt");
    // strerror() returns text in the locale's encoding, hence fromLocal8Bit() and not a plain
    // comparison with a literal.
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Queued updates run first, so a mark that was cleared a little late would be noticed by the
    // next check.
    QApplication::processEvents();
    EXPECT_TRUE(tab->isDirty()) << "the unsaved mark stays";
    // The tab's mark and the service's own state are checked apart, as the tab could show a stale
    // mark.
    EXPECT_TRUE(files.activeFile(workspace->id())->isDirty());
}

// Follows one memory file through opening, Ctrl+S, typing and a change from outside, comparing its
// bytes after each step. Typing in this editor is saved without a key, as the "!" step shows, so
// the Ctrl+S step puts its unsaved text into the model directly instead of typing it.
TEST_F(MenuTest, ControlSInTheMemoryFileEditorSavesAndLeavesTheSidebarAlone)
{
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    // The -C option makes git work in the project's folder without changing the test's own, and -b
    // fixes the branch name whatever the user's git settings say.
    QProcess::execute("git", { "-C", repo, "init", "-q", "-b", "main" });
    // C2 A0 is a no-break space in UTF-8. QTextDocument's plain text turns it into an ordinary
    // space and ends lines with \n, so a save that took its text from there would change bytes
    // nobody typed.
    const QByteArray original = "# Notes\r\nkeep\xC2\xA0this\r\n";
    writeFile(repo + "/CLAUDE.md", original);
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    split->showProjectInfo(project);
    ProjectOverviewViewModel *vm = split->overviewModel();
    auto *page = split->projectOverview();
    // The list of files is filled in the background, so the test waits for the first entries
    // before it looks for its own.
    ASSERT_TRUE(waitUntil([&] { return !vm->memoryFiles().isEmpty(); }, 30000));
    MemoryFileInfo file;
    for (const MemoryFileInfo &candidate : vm->memoryFiles())
        if (candidate.path == QUrl::fromLocalFile(repo + "/CLAUDE.md"))
            file = candidate;
    // With no match `file` keeps its default empty path, and the test stops here rather than
    // opening nothing.
    ASSERT_FALSE(file.path.isEmpty());
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(file), 10000));
    ASSERT_TRUE(waitUntil([&] { return page->mode() == ui::ProjectOverviewView::Mode::memoryFile; }));
    auto *text = page->memoryEditor()->editor()->textView();
    // The editor's text() keeps the file's \r\n and no-break space, so it can be compared with the
    // original as it is.
    ASSERT_TRUE(waitUntil([&] { return page->memoryEditor()->editor()->text() == QString::fromUtf8(original); }));
    EXPECT_EQ(readAll(repo + "/CLAUDE.md"), original) << "opening writes nothing";

    // A text the model holds unsaved (a save that failed): Ctrl+S in the editor writes it.
    vm->setMemoryEditText(QString::fromUtf8("# Notes\r\nkeep\xC2\xA0this\r\nmore\r\n"));
    ASSERT_TRUE(vm->hasUnsavedMemoryChanges());
    // The model's text has to reach the view before the key is pressed. Here it ends in "more\n"
    // and not "more\r\n", because toPlainText() gives \n for each line end.
    ASSERT_TRUE(waitUntil([&] { return text->toPlainText().endsWith("more\n"); }));
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    const bool sidebarCollapsed = split->sidebarItem()->isCollapsed();
    // Qt logs an "Ambiguous shortcut" warning when two active shortcuts claim the same key, and
    // then triggers neither. Capturing from just before the key press shows whether the editor's
    // Ctrl+S and the menu's clash that way.
    LogCapture logs;
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(repo + "/CLAUDE.md"), "# Notes\r\nkeep\xC2\xA0this\r\nmore\r\n");
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());
    EXPECT_EQ(split->sidebarItem()->isCollapsed(), sidebarCollapsed);
    EXPECT_FALSE(logs.contains("Ambiguous")) << logs.lines().join("\n").toStdString();

    // One character typed keeps every other byte of the file.
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(text, "!");
    // No Ctrl+S is sent here: the wait ends when the typed character has been saved by itself.
    ASSERT_TRUE(waitUntil([&] { return !vm->hasUnsavedMemoryChanges(); }));
    EXPECT_EQ(readAll(repo + "/CLAUDE.md"), "!# Notes\r\nkeep\xC2\xA0this\r\nmore\r\n");

    // An agent writes the file while the editor is idle: the editor follows, writing nothing back.
    writeFile(repo + "/CLAUDE.md", "# Agent\r\nwrote this, a longer text\r\n");
    ASSERT_TRUE(waitUntil(
        [&] { return page->memoryEditor()->editor()->text() == "# Agent\r\nwrote this, a longer text\r\n"; }));
    // The editor had nothing unsaved, so it can take the new text without asking; the notice would
    // mean it saw a conflict.
    EXPECT_FALSE(page->memoryEditor()->showsChangedOnDisk());
    EXPECT_EQ(readAll(repo + "/CLAUDE.md"), "# Agent\r\nwrote this, a longer text\r\n");
}

// Covers the two editors of a skill, its body and one of its pages, with the same steps. The body
// editor hides the block at the top of SKILL.md, so that save must put the block back, while the
// page is shown and saved whole.
TEST_F(MenuTest, ControlSInTheSkillEditorsSavesAndLeavesTheSidebarAlone)
{
    const QString folder = homePath() + "/.claude/skills/helper";
    writeFile(folder + "/SKILL.md", "---\nname: helper\ndescription: Helps\n---\n\nOld body\n");
    writeFile(folder + "/reference.md", "Ref\r\n");
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    auto *tools = qobject_cast<PinnedToolsGridView *>(split->sidebarView()->pinnedTools());
    ASSERT_TRUE(tools);
    QTest::mouseClick(tools->tab(QStringLiteral("skills")), Qt::LeftButton);
    auto *page = qobject_cast<SkillsOverviewToolView *>(split->toolPage(QStringLiteral("skills")));
    ASSERT_TRUE(page);
    // Waits for the load to end as well as for the card, so that the grid does not change between
    // finding the card's place and clicking it.
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cardModel()->cards().size() == 1 && !page->model()->isLoading(); }));
    SkillsGridView *grid = page->grid();
    // An item view takes its mouse events on the viewport, and visualRect() is in the viewport's
    // coordinates, so the click is sent there.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->cardModel()->index(0)).center());
    // The editor shows "Old body" alone: the block, the blank line after it and the final newline
    // are left out, and the expected bytes after the save have all three again.
    ASSERT_TRUE(waitUntil([&] { return page->detailView()->editor()->text() == "Old body"; }));
    const bool sidebarCollapsed = split->sidebarItem()->isCollapsed();

    // A failed ASSERT in the lambda returns from the lambda only. The log capture starts after the
    // typing, so it covers just the Ctrl+S.
    const auto typeAndSave = [&](transcript::LiveMarkdownEditor *editor, const QString &typed) {
        transcript::MarkdownTextView *text = editor->textView();
        text->setFocus();
        ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, typed);
        LogCapture logs;
        QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(split->sidebarItem()->isCollapsed(), sidebarCollapsed);
        EXPECT_FALSE(logs.contains("Ambiguous")) << logs.lines().join("\n").toStdString();
    };

    // The skill's body.
    typeAndSave(page->detailView()->editor(), " and new");
    EXPECT_EQ(readAll(folder + "/SKILL.md"), "---\nname: helper\ndescription: Helps\n---\n\nOld body and new\n");
    EXPECT_FALSE(page->model()->hasUnsavedChanges());

    // A page of the skill, picked in the inspector.
    InspectorViewModel *inspector = split->inspectorModel();
    // The inspector gets the skill's pages some time after the skill is opened, so the page is
    // picked only once it is listed.
    ASSERT_TRUE(waitUntil([&] {
        for (const SkillPage &candidate : inspector->skillPages())
            if (candidate.name == "reference.md")
                return true;
        return false;
    }));
    for (const SkillPage &candidate : inspector->skillPages())
        if (candidate.name == "reference.md")
            inspector->setSelectedSkillPage(candidate);
    // Both conditions are needed: the editor could be visible before the page's text has arrived,
    // and typing then would not append to "Ref\r\n".
    ASSERT_TRUE(waitUntil([&] { return page->pageEditor()->isVisible() && page->pageEditor()->editor()->text() == "Ref\r\n"; }));
    typeAndSave(page->pageEditor()->editor(), "more");
    // The \r\n stays, and no newline is added after "more".
    EXPECT_EQ(readAll(folder + "/reference.md"), "Ref\r\nmore");
    EXPECT_FALSE(page->model()->hasUnsavedPageChanges());
}

// Opens the grid's card showing `path` on a library tool page.
template<class Page> void openLibraryCard(Page *page, const QString &path)
{
    // Waits until the item is listed and the load is over, as a reload could move the card before
    // the click.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &item : page->model()->items())
            if (item->filePath() == path)
                return !page->model()->isLoading();
        return false;
    }));
    const auto &items = page->model()->items();
    // The wait above has just seen the item, so the search finds it. Its place in items() is used
    // as its row in the grid, e.g. the second item is row 1.
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const auto &item) { return item->filePath() == path; });
    QListView *grid = page->grid();
    const QModelIndex index = grid->model()->index(int(found - items.begin()), 0);
    // Scrolled to first, because a card outside the viewport has no place there that a click could
    // hit.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    // Proves that the click opened the wanted card; a grid in another order than items() would
    // fail here and not later, in the wrong file.
    ASSERT_EQ(page->model()->detail(), *found);
}

TEST_F(MenuTest, ControlSInTheAgentAndFlowEditorsSavesAndLeavesTheSidebarAlone)
{
    const QString agentPath = homePath() + "/.claude/agents/helper.md";
    writeFile(agentPath, "---\nname: helper\ndescription: Helps\n---\nPrompt\n");
    // The second agent is there for the refused rename at the end, which needs a name already
    // taken.
    writeFile(homePath() + "/.claude/agents/other.md",
              "---\nname: other\ndescription: Another\n---\nOther\n");
    const QString flowPath = homePath() + "/.claude/flows/Ship.md";
    writeFile(flowPath, "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n");
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    const bool sidebarCollapsed = split->sidebarItem()->isCollapsed();

    // Types into `field` (none: types nothing) and presses Ctrl+S there.
    const auto typeAndSave = [&](QWidget *field, const QString &typed) {
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        if (auto *text = qobject_cast<QTextEdit *>(field))
            text->moveCursor(QTextCursor::End);
        if (auto *text = qobject_cast<QPlainTextEdit *>(field))
            text->moveCursor(QTextCursor::End);
        // A selection is left alone, so that typing replaces it; the rename to "other" relies on
        // this. Without one the cursor goes to the end and the typing is appended.
        if (auto *line = qobject_cast<QLineEdit *>(field); line && !line->hasSelectedText())
            line->end(false);
        QTest::keyClicks(field, typed);
        LogCapture logs;
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(split->sidebarItem()->isCollapsed(), sidebarCollapsed) << typed.toStdString();
        EXPECT_FALSE(logs.contains("Ambiguous")) << logs.lines().join("\n").toStdString();
    };

    split->showTool(QStringLiteral("agents"));
    auto *agents = qobject_cast<AgentsOverviewToolView *>(split->toolPage(QStringLiteral("agents")));
    ASSERT_TRUE(agents);
    openLibraryCard(agents, agentPath);
    // One "X" goes to the end of each field in turn, each followed by its own save: Prompt becomes
    // PromptX, Helps becomes HelpsX and helper becomes helperX. The last save also renames the
    // file, so it is read back as helperX.md.
    for (QWidget *field : { static_cast<QWidget *>(agents->promptEditor()->textView()),
                            static_cast<QWidget *>(agents->findChild<QPlainTextEdit *>()),
                            static_cast<QWidget *>(agents->nameField()) }) {
        ASSERT_TRUE(field);
        typeAndSave(field, "X");
        EXPECT_FALSE(agents->model()->hasUnsavedChanges());
        // With nothing to save the editor must still keep the key, or the menu's Toggle Sidebar
        // would get it.
        typeAndSave(field, QString()); // nothing unsaved
    }
    // The display name was never typed: the file still gives none, and the name is shown.
    EXPECT_EQ(readAll(homePath() + "/.claude/agents/helperX.md"),
              "---\nname: helperX\ndescription: HelpsX\n---\nPromptX\n")
        << "no blank line is added under the block";

    // A refused save shows its reason, as the Save button's does.
    agents->nameField()->selectAll();
    typeAndSave(agents->nameField(), "other");
    // The refused name stays in the model as an unsaved change, so the user can correct it.
    EXPECT_TRUE(agents->model()->hasUnsavedChanges());
    EXPECT_TRUE(agents->saveErrorLabel()->isVisible());
    EXPECT_EQ(agents->saveErrorLabel()->text(), "An agent named 'other' already exists");

    split->showTool(QStringLiteral("flows"));
    auto *flows = qobject_cast<FlowsOverviewToolView *>(split->toolPage(QStringLiteral("flows")));
    ASSERT_TRUE(flows);
    openLibraryCard(flows, flowPath);
    typeAndSave(flows->promptEditor()->textView(), " and ship");
    EXPECT_FALSE(flows->model()->hasUnsavedChanges());
    // Checks only the end of the file, where the typed words belong, and prints the whole file if
    // they are missing.
    EXPECT_TRUE(readAll(flowPath).endsWith("Coordinate and ship\n")) << readAll(flowPath).toStdString();
    typeAndSave(flows->findChild<QPlainTextEdit *>(), " often");
    EXPECT_TRUE(readAll(flowPath).contains("description: Ships often\n")) << readAll(flowPath).toStdString();
    // The last Ctrl+S again has nothing to save and must leave the sidebar alone.
    typeAndSave(flows->promptEditor()->textView(), QString());
}

} // namespace
