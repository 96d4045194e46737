// Quitting and closing a window or a workspace with unsaved editor text.

#include "FileSizeLimit.h"
#include "MenuTestSupport.h"
#include "MessageBoxWatch.h"

#include "git/OpenFileService.h"
#include "model/Profile.h"
#include "platform/Coro.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks what becomes of unsaved typing when the app quits, a window closes, or a workspace is
// closed or archived. The fixture makes its own OpenFileService the shared one, with a prompt that
// records the names it is given in `asked` and returns `answer`; a test sets the answer, triggers
// the action and then compares the files on disk with the text in memory. Tests about the real
// message box share a service of their own for a while and put the fixture's back at the end.
// Typing in the memory file and in an agent page is added by helpers, since those are not open
// files of the service.
class UnsavedEditorFilesTest : public MenuTest
{
protected:
    void SetUp() override
    {
        // The base goes first because editFile needs its workspace, and the service is shared
        // before a window can be built on it.
        MenuTest::SetUp();
        OpenFileService::setShared(&files);
        // The prompt reads `answer` at the moment it is asked, so a test can change the answer
        // between two attempts on the same window.
        files.setUnsavedFilesPrompt([this](const QStringList &names) {
            asked << names;
            return answer;
        });
        // No save of an open file is meant to fail in these tests, so an alert counts as a test
        // failure.
        files.setFailureAlert([](const QString &message, const QString &reason) {
            ADD_FAILURE() << message.toStdString() << ": " << reason.toStdString();
        });
        // The order matters: questions list notes.txt before plan.md, and plan.md, opened last, is
        // the active file.
        notes = editFile("notes.txt", "saved\n", "typed\n");
        plan = editFile("plan.md", "plan\n", "new plan\n");
    }
    void TearDown() override
    {
        // The shared pointer refers to a member of this fixture, so it is cleared before the
        // fixture goes away.
        OpenFileService::setShared(nullptr);
        MenuTest::TearDown();
    }
    // A file of the workspace open in the editor with text typed over what is on disk.
    OpenFilePtr editFile(const QString &name, const QByteArray &onDisk, const QString &typed)
    {
        const QString path = tempPath("files/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(onDisk);
        // Closing flushes the bytes, so the service reads the finished file when it opens it.
        file.close();
        EXPECT_TRUE(files.open(QUrl::fromLocalFile(path), workspace->id()));
        OpenFilePtr open = files.activeFile(workspace->id());
        // Replaces the whole text in memory, from 0 to its full length: for notes.txt the six
        // characters of "saved\n" give way to "typed\n". The disk keeps the old text, which lets
        // the tests tell saved from unsaved.
        open->applyEdit(0, int(open->text().size()), typed, nullptr);
        EXPECT_TRUE(open->isDirty());
        return open;
    }
    static QByteArray onDisk(const OpenFilePtr &file)
    {
        // Reads the file itself and not the text held in memory. One that cannot be read gives an
        // empty array, which matches none of the expected contents.
        QFile read(file->url.toLocalFile());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    // Chooses Quit from the menu inside an event loop that a quit ends (0); 1 when it went on.
    int chooseQuit(MainWindowController *window)
    {
        QAction *quit = nullptr;
        for (QAction *item : window->mainMenu()->menu("Corvane")->actions())
            if (item->text() == "Quit Corvane")
                quit = item;
        EXPECT_TRUE(quit);
        QEventLoop loop;
        // Posted so that the action runs inside the loop below; a quit triggered before exec()
        // would have no running loop to end.
        QTimer::singleShot(0, quit, &QAction::trigger);
        // A cancelled quit leaves the loop running, so this timer ends it with 1 after three
        // seconds. The loop is the timer's context, so the timer does nothing once the loop object
        // is gone.
        QTimer::singleShot(3000, &loop, [&loop] { loop.exit(1); });
        const int code = loop.exec();
        if (code == 0) {
            // The quit stays pending for every later loop; a turn of the application's own loop
            // takes it back so the next tests run.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        return code;
    }

    // "Close Workspace" from the File menu.
    static void closeWorkspace(MainWindowController *window)
    {
        for (QAction *item : window->mainMenu()->menu("File")->actions())
            if (item->text() == "Close Workspace")
                item->trigger();
        // Gives calls queued by the action a turn before the caller looks at the result.
        QCoreApplication::processEvents();
    }

    // The sidebar lists the projects of a profile; a window built after this shows the project.
    void listInTheSidebar() { listUnderSignedInProfile(project); }
    // "Archive Workspace" from the workspace's menu in the sidebar.
    void archiveFromTheSidebar(MainWindowController *window)
    {
        ProfileProjectListPage *page = nullptr;
        // The sidebar may not have its page yet when the window has just been built.
        ASSERT_TRUE(waitUntil([&] {
            page = window->splitViewController()->sidebarView()->currentPage();
            return page != nullptr;
        }));
        // The caller owns the menu that workspaceMenu builds. It is not shown: its action is
        // triggered directly, and the menu lives until the events that follow have been handled.
        std::unique_ptr<QMenu> menu(page->workspaceMenu(workspace));
        for (QAction *item : menu->actions())
            if (item->text() == "Archive Workspace")
                item->trigger();
        QCoreApplication::processEvents();
    }

    // The project's CLAUDE.md open in the overview, with typing a full disk kept from being saved.
    void typeInTheMemoryFile(MainWindowController *window)
    {
        const QString repo = project->path().toLocalFile();
        QDir().mkpath(repo);
        QProcess::execute("git", { "-C", repo, "init", "-q", "-b", "main" });
        // The file is written before the overview is shown, so the listing awaited below can find
        // it.
        writeText(repo + "/CLAUDE.md", "# Notes\n");
        MainSplitViewController *split = window->splitViewController();
        split->showProjectInfo(project);
        memory = split->overviewModel();
        ASSERT_TRUE(waitUntil([&] { return !memory->memoryFiles().isEmpty(); }, 30000));
        MemoryFileInfo file;
        // The list may hold other memory files, so the project's own is picked by path; if it is
        // absent, the path stays empty and the next check stops the helper.
        for (const MemoryFileInfo &candidate : memory->memoryFiles())
            if (candidate.path == QUrl::fromLocalFile(repo + "/CLAUDE.md"))
                file = candidate;
        ASSERT_FALSE(file.path.isEmpty());
        // Opening is asynchronous: runBlocking waits for the model to finish, and the wait after
        // it for the editor to have the text. Typing before that could be replaced by the loaded
        // text.
        ASSERT_TRUE(runBlocking(memory->openMemoryFile(file), 10000));
        auto *page = split->projectOverview();
        ASSERT_TRUE(waitUntil([&] { return page->memoryEditor()->editor()->text() == "# Notes\n"; }));
        transcript::MarkdownTextView *text = page->memoryEditor()->editor()->textView();
        text->moveCursor(QTextCursor::End);
        {
            // This editor saves by itself while the user types, so a failed save is what leaves
            // typing unsaved. The limit ends with this block, which lets a later Save All succeed.
            FileSizeLimit full(4);
            ASSERT_TRUE(full.isActive());
            QTest::keyClicks(text, "memory typed");
            // Written off the main thread: the disk stays full until the writes are done.
            ASSERT_TRUE(waitUntil([&] { return !memory->isWritingMemoryFile(); }));
        }
        // Both are needed for the tests that follow: the error shows that a save was tried, the
        // flag that the typing was kept after it failed.
        ASSERT_TRUE(memory->memorySaveError().has_value()) << "the save failed and said so";
        ASSERT_TRUE(memory->hasUnsavedMemoryChanges());
    }
    // The project's agent helper open in the Agents tool, with typing not saved.
    void typeInTheAgent(MainWindowController *window)
    {
        const QString path = project->path().toLocalFile() + "/.claude/agents/helper.md";
        writeText(path, "---\nname: helper\n---\nAgent body\n");
        MainSplitViewController *split = window->splitViewController();
        split->showTool(QStringLiteral("agents"));
        auto *page = qobject_cast<AgentsOverviewToolView *>(split->toolPage(QStringLiteral("agents")));
        ASSERT_TRUE(page);
        agents = page->model();
        // Points the page at the test's project, where the agent file has just been written.
        page->setProjectPaths({ project->path() });
        store::Ref<AgentDefinition> helper;
        ASSERT_TRUE(waitUntil([&] {
            // An agent seen while the model is still loading is not taken, since the load may
            // replace it. The reference keeps the chosen one alive after the loop.
            for (const auto &agent : agents->agents())
                if (agent->name() == "helper" && !agents->isLoading())
                    helper = agent;
            return helper != nullptr;
        }));
        agents->openEditor(helper);
        // The editor shows the prompt without the file's final line break, so typing at the end
        // turns "Agent body" into "Agent body typed"; the saved file has the line break again.
        transcript::MarkdownTextView *body = page->promptEditor()->textView();
        body->moveCursor(QTextCursor::End);
        QTest::keyClicks(body, " typed");
        ASSERT_TRUE(agents->hasUnsavedChanges());
    }
    static void writeText(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // These two must name the same files that typeInTheMemoryFile and typeInTheAgent write.
    QString memoryPath() const { return project->path().toLocalFile() + "/CLAUDE.md"; }
    QString agentPath() const { return project->path().toLocalFile() + "/.claude/agents/helper.md"; }

    OpenFileService files;
    // Null until typeInTheMemoryFile has run; it belongs to the window's split controller, so it
    // is used only while that window exists.
    ProjectOverviewViewModel *memory = nullptr;
    // Null until typeInTheAgent has run, and tied to that window's Agents page in the same way.
    AgentsToolModel *agents = nullptr;
    // Cancel unless a test says otherwise, so an unexpected question loses no typing.
    OpenFileService::UnsavedAnswer answer = OpenFileService::UnsavedAnswer::Cancel;
    // One entry for each question, holding the names it listed in their order; the size is
    // therefore the number of questions so far.
    QList<QStringList> asked;
    OpenFilePtr notes;
    OpenFilePtr plan;
};

TEST_F(UnsavedEditorFilesTest, QuitAsksNamingTheFilesAndCancelKeepsEverything)
{
    MainWindowController *window = newWindow();
    // 1 comes from chooseQuit's timer: the loop was still running after three seconds.
    EXPECT_EQ(chooseQuit(window), 1) << "Cancel does not quit";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md" }));
    EXPECT_TRUE(notes->isDirty());
    EXPECT_EQ(onDisk(notes), "saved\n");

    answer = OpenFileService::UnsavedAnswer::Discard;
    EXPECT_EQ(chooseQuit(window), 0) << "Discard quits";
    // Discard ends the program without writing, so both files keep their old text.
    EXPECT_EQ(onDisk(notes), "saved\n");
    EXPECT_EQ(onDisk(plan), "plan\n");
}

TEST_F(UnsavedEditorFilesTest, SaveAllWritesEveryFileThenQuits)
{
    MainWindowController *window = newWindow();
    answer = OpenFileService::UnsavedAnswer::SaveAll;
    EXPECT_EQ(chooseQuit(window), 0);
    // Checked right after the loop has ended, so the writes must be finished before the quit goes
    // through.
    EXPECT_EQ(onDisk(notes), "typed\n");
    EXPECT_EQ(onDisk(plan), "new plan\n");
    EXPECT_FALSE(notes->isDirty());
}

TEST_F(UnsavedEditorFilesTest, ClosingTheLastWindowAsksAndCancelKeepsItOpen)
{
    MainWindowController *window = newWindow();
    ASSERT_TRUE(window->window()->isVisible());
    // close() returns false when the window refuses its close event, and the window then stays
    // visible.
    EXPECT_FALSE(window->window()->close());
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md" }));

    answer = OpenFileService::UnsavedAnswer::SaveAll;
    EXPECT_TRUE(window->window()->close());
    EXPECT_EQ(onDisk(notes), "typed\n");
}

// Window 1 holds typing in a file of the workspace and shows the Ports tool; a second window on the
// same workspace closes by each road without a question, and the typing stays in the file and in
// window 1's tab. Only the last window asks.
TEST_F(UnsavedEditorFilesTest, ClosingAWindowThatIsNotTheLastLeavesTheOpenFilesAndTheirTypingAlone)
{
    // With Discard as the answer, a question asked by mistake would show twice: in `asked` and in
    // the lost typing.
    answer = OpenFileService::UnsavedAnswer::Discard;
    MainWindowController *first = activeWindow();
    MainSplitViewController *split = first->splitViewController();
    split->showWorkspace(workspace);
    // A null overlay stays null through the cast, so callers check the result before using it.
    const auto editorOf = [](MainWindowController *window) {
        return static_cast<WorkspaceFileEditorViewController *>(
            window->splitViewController()->chatViewController()->fileEditorOverlay());
    };
    WorkspaceFileEditorViewController *editor = editorOf(first);
    ASSERT_TRUE(editor && editor->isVisible()) << "plan.md, the active file, covers the chat";
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), "typed in window 1");
    const QString typed = plan->text();
    ASSERT_EQ(typed, "new plan\ntyped in window 1");
    // Window 1 now shows a tool in place of the workspace, so the second window is the one showing
    // the files when it closes.
    split->showTool(QStringLiteral("ports"));

    struct Road {
        const char *name;
        std::function<void(MainWindowController *)> close;
    };
    const QList<Road> roads {
        { "Ctrl+W",
          [](MainWindowController *window) {
              // A key press goes to the widget with the focus, but if that one is in another
              // window the key would close the wrong window; then the second window itself gets
              // it.
              QWidget *focus = QApplication::focusWidget();
              QWidget *target = focus && focus->window() == window->window() ? focus : window->window();
              QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
          } },
        { "the File menu's Close Window",
          [](MainWindowController *window) {
              window->mainMenu()->action(KeyboardShortcutAction::closeWindow)->trigger();
          } },
        { "the window's close button",
          [](MainWindowController *window) {
              // Sends the close event to the native window's QWindow, the path a click on the
              // title bar's button takes, instead of calling close() on the widget.
              QCloseEvent close;
              QApplication::sendEvent(window->window()->windowHandle(), &close);
          } },
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        MainWindowController *second = activeWindow();
        second->splitViewController()->showWorkspace(workspace);
        ASSERT_EQ(second->splitViewController()->contentState().kind, ContentState::Kind::workspace);
        ASSERT_TRUE(editorOf(second) && editorOf(second)->isVisible());
        // Both windows edit the same open file, so the second shows typing that has not been
        // saved.
        EXPECT_EQ(editorOf(second)->textView()->toPlainText(), typed);

        road.close(second);
        EXPECT_TRUE(waitUntil([&] { return !second->window()->isVisible(); })) << "the window closes";
        EXPECT_TRUE(asked.isEmpty()) << "nothing is asked";
        // Cleared so that a question on one road is not counted against the next, or against the
        // single question expected at the end.
        asked.clear();
        EXPECT_EQ(files.openFiles(workspace->id()).size(), 2) << "the files stay open";
        EXPECT_TRUE(plan->isDirty());
        EXPECT_EQ(plan->text(), typed);
        EXPECT_TRUE(notes->isDirty());
        EXPECT_EQ(notes->text(), "typed\n");
        EXPECT_EQ(onDisk(plan), "plan\n");
        EXPECT_EQ(onDisk(notes), "saved\n");
        // The application lets a closed window go.
        ASSERT_EQ(windows.back().get(), second);
        // Window 1 is the last one again, so each road starts from the same state and the closing
        // check below meets the last window.
        windows.pop_back();
    }

    // Window 1's tab keeps its dot, its editor the typing.
    split->showWorkspace(workspace);
    design::WorkspaceTabBar *bar = split->chatViewController()->header()->tabBar();
    ASSERT_TRUE(bar && bar->filePill(plan->url));
    EXPECT_TRUE(bar->filePill(plan->url)->isDirty());
    ASSERT_TRUE(editorOf(first));
    EXPECT_EQ(editorOf(first)->textView()->toPlainText(), typed);

    // The last window asks, as a quit does; Cancel keeps it open with everything.
    answer = OpenFileService::UnsavedAnswer::Cancel;
    // Shortcuts work in the active window, so window 1 must be in front before the key is sent.
    first->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window()));
    QTest::keyClick(editorOf(first)->textView(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md" }));
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(plan->text(), typed);
}

TEST_F(UnsavedEditorFilesTest, ClosingTheWorkspaceAsksAndCancelKeepsItShown)
{
    MainWindowController *window = newWindow();
    MainSplitViewController *split = window->splitViewController();
    split->showWorkspace(workspace);
    ASSERT_EQ(split->contentState().kind, ContentState::Kind::workspace);
    closeWorkspace(window);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace) << "Cancel keeps it shown";
    // Cancel closes neither file, not even the one that was not showing.
    EXPECT_EQ(files.openFiles(workspace->id()).size(), 2);

    answer = OpenFileService::UnsavedAnswer::Discard;
    closeWorkspace(window);
    EXPECT_NE(split->contentState().kind, ContentState::Kind::workspace);
    // Discard drops the open files along with their typing, so nothing is left to ask about later.
    EXPECT_TRUE(files.openFiles(workspace->id()).isEmpty());
    EXPECT_EQ(onDisk(plan), "plan\n");
}

TEST_F(UnsavedEditorFilesTest, ArchivingTheWorkspaceAsksAndCancelKeepsItAndItsText)
{
    listInTheSidebar();
    MainWindowController *window = newWindow();
    MainSplitViewController *split = window->splitViewController();
    split->showWorkspace(workspace);
    archiveFromTheSidebar(window);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md" }));
    // The question comes before the archiving starts, so Cancel leaves the workspace, its files
    // and their text as they were.
    EXPECT_FALSE(workspace->isArchived()) << "Cancel keeps the workspace";
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace);
    EXPECT_EQ(files.openFiles(workspace->id()).size(), 2);
    EXPECT_TRUE(notes->isDirty());
    EXPECT_EQ(notes->text(), "typed\n");
    EXPECT_EQ(onDisk(notes), "saved\n");

    answer = OpenFileService::UnsavedAnswer::SaveAll;
    archiveFromTheSidebar(window);
    // The second question has been answered by the time the helper returns, but the archiving goes
    // on afterwards and has to be waited for.
    EXPECT_EQ(asked.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return workspace->isArchived(); }, 30000));
    EXPECT_EQ(onDisk(notes), "typed\n");
    EXPECT_EQ(onDisk(plan), "new plan\n");
    EXPECT_TRUE(files.openFiles(workspace->id()).isEmpty());
}

TEST_F(UnsavedEditorFilesTest, TheQuestionNamesTheFilesWithCancelAsItsDefault)
{
    OpenFileService own; // with the question users see
    OpenFileService::setShared(&own);
    const QString path = tempPath("files/notes.txt");
    // Opens the notes.txt that SetUp wrote, as a separate open file of this service. The fixture's
    // own two files are not in it, so the question names one file.
    ASSERT_TRUE(own.open(QUrl::fromLocalFile(path), workspace->id()));
    OpenFilePtr open = own.activeFile(workspace->id());
    open->applyEdit(0, int(open->text().size()), "typed again\n", nullptr);
    listInTheSidebar();
    MainWindowController *window = newWindow();
    window->splitViewController()->showWorkspace(workspace);

    QString text;
    QStringList buttons;
    QString byDefault;
    MessageBoxWatch watch([&](QMessageBox *box) {
        // Stopped first so that one box is handled, and everything is read before Return is
        // pressed, which closes the box.
        watch.stop();
        text = box->text();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Return without moving the focus presses the default button, so this also tests what an
        // unthinking user would get.
        QTest::keyClick(box, Qt::Key_Return);
    });
    archiveFromTheSidebar(window);
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }));
    EXPECT_EQ(text, "Do you want to save the changes to notes.txt?");
    // The order of a message box's buttons differs between platforms, so the texts are sorted
    // before they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({ "Cancel", "Discard", "Save All" }));
    EXPECT_EQ(byDefault, "Cancel");
    EXPECT_FALSE(workspace->isArchived()) << "Return answers Cancel";
    EXPECT_TRUE(open->isDirty());
    EXPECT_EQ(open->text(), "typed again\n");
    // `own` ends with this test, so the shared pointer must stop referring to it.
    OpenFileService::setShared(&files);
}

// Ctrl+Q, Cancel in the question, then Ctrl+Q again: the window has the keys back without a click.
TEST_F(UnsavedEditorFilesTest, AfterCancelInTheQuitQuestionCtrlQAsksAgain)
{
    OpenFileService own; // with the question users see
    OpenFileService::setShared(&own);
    ASSERT_TRUE(own.open(QUrl::fromLocalFile(tempPath("files/notes.txt")), workspace->id()));
    OpenFilePtr open = own.activeFile(workspace->id());
    open->applyEdit(0, int(open->text().size()), "typed again\n", nullptr);
    MainWindowController *window = activeWindow();

    int questions = 0;
    // This watch keeps running after the first box, because the second question has to be counted
    // and answered as well. Escape answers Cancel.
    MessageBoxWatch watch([&](QMessageBox *box) {
        ++questions;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Sends the key where a real one would go. If neither a widget nor a window would receive it,
    // the keyboard focus was lost, which is the failure this test looks for.
    const auto pressCtrlQ = [&] {
        QWidget *target
            = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window has the keys";
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    };
    pressCtrlQ();
    // Waits until the box is gone too, since a modal box would keep the next Ctrl+Q from the
    // window.
    ASSERT_TRUE(waitUntil([&] { return questions == 1 && !QApplication::activeModalWidget(); }));
    processEvents(100);
    EXPECT_EQ(QApplication::activeWindow(), window->window());
    pressCtrlQ();
    EXPECT_TRUE(waitUntil([&] { return questions == 2; }, 2000)) << "Ctrl+Q after Cancel asks again";
    watch.stop();
    EXPECT_TRUE(open->isDirty());
    OpenFileService::setShared(&files);
}

// Typing in the memory-file editor (kept after a failed save) and in an agent page is asked about
// with the open files: Cancel keeps all, Save All writes each and quits.
TEST_F(UnsavedEditorFilesTest, QuitAsksAboutTypingInTheMemoryEditorAndAnAgentPage)
{
    MainWindowController *window = newWindow();
    typeInTheMemoryFile(window);
    typeInTheAgent(window);

    EXPECT_EQ(chooseQuit(window), 1) << "Cancel does not quit";
    ASSERT_EQ(asked.size(), 1);
    // The open files come first, then the memory file and the agent. The memory editor is out of
    // sight by now, as the Agents tool has taken its place, and its typing is still asked about.
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md", "CLAUDE.md", "helper.md" }));
    EXPECT_FALSE(window->window()->close()) << "closing the last window asks the same";
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_TRUE(memory->hasUnsavedMemoryChanges());
    EXPECT_TRUE(agents->hasUnsavedChanges());
    // The save that failed earlier has not cut the file short either: its old text is whole.
    EXPECT_EQ(readText(memoryPath()), "# Notes\n");
    EXPECT_EQ(readText(agentPath()), "---\nname: helper\n---\nAgent body\n");

    answer = OpenFileService::UnsavedAnswer::SaveAll;
    EXPECT_EQ(chooseQuit(window), 0);
    // The typed text follows the line break of "# Notes\n", and the memory file is saved as it
    // stands, with no line break added.
    EXPECT_EQ(readText(memoryPath()), "# Notes\nmemory typed");
    EXPECT_EQ(readText(agentPath()), "---\nname: helper\n---\nAgent body typed\n");
    EXPECT_EQ(onDisk(notes), "typed\n");
}

TEST_F(UnsavedEditorFilesTest, DiscardAtQuitLeavesTheMemoryFileAndTheAgentAsTheyWere)
{
    MainWindowController *window = newWindow();
    typeInTheMemoryFile(window);
    typeInTheAgent(window);
    answer = OpenFileService::UnsavedAnswer::Discard;
    EXPECT_EQ(chooseQuit(window), 0) << "Discard quits";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "notes.txt", "plan.md", "CLAUDE.md", "helper.md" }));
    // Discard must not try the failed save again, although the disk would now accept it.
    EXPECT_EQ(readText(memoryPath()), "# Notes\n");
    EXPECT_EQ(readText(agentPath()), "---\nname: helper\n---\nAgent body\n");
}

// Only typed text, no open file: the question users see names it, and Return answers Cancel.
TEST_F(UnsavedEditorFilesTest, CtrlQWithTypingInAnAgentPageAsksWithCancelAsItsDefault)
{
    OpenFileService own; // with the question users see, and no open file
    OpenFileService::setShared(&own);
    MainWindowController *window = activeWindow();
    typeInTheAgent(window);

    QString text;
    QString byDefault;
    MessageBoxWatch watch([&](QMessageBox *box) {
        watch.stop();
        text = box->text();
        byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window->window();
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    // The text is set while the box is still open, so the wait also covers its closing.
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(text, "Do you want to save the changes to helper.md?");
    EXPECT_EQ(byDefault, "Cancel");
    processEvents(100);
    EXPECT_TRUE(window->window()->isVisible()) << "Cancel keeps the app";
    EXPECT_TRUE(agents->hasUnsavedChanges());
    // The typing is still in the page's model, so a later save can write it.
    EXPECT_EQ(agents->edit().systemPrompt, "Agent body typed");
    OpenFileService::setShared(&files);
}

TEST_F(UnsavedEditorFilesTest, CompareShowsTheFileOnDiskBesideTheEdits)
{
    newWindow();
    // plan.md was opened last and is the active file; without this line the comparison would show
    // that one.
    files.setActiveFile(notes->url, workspace->id());
    // The editor stands alone, outside the window, and finds its file through the shared service
    // by the workspace's id.
    WorkspaceFileEditorViewController editor(workspace->id());
    editor.compareButton()->click();
    ASSERT_TRUE(waitUntil([] {
        const auto open = DiffWindowController::openControllers();
        return open.size() == 1 && open[0]->layout() == DiffView::Layout::sideBySide;
    }));
    DiffWindowController *diff = DiffWindowController::openControllers()[0];
    EXPECT_EQ(diff->leftTitle()->text(), "On Disk");
    EXPECT_EQ(diff->rightTitle()->text(), "Your Edits");
    // The left side comes from disk and the right one from memory; trimmed() drops the line break
    // at the end of both.
    EXPECT_EQ(diff->leftTextView()->toPlainText().trimmed(), "saved");
    EXPECT_EQ(diff->rightTextView()->toPlainText().trimmed(), "typed");
    // The list of open controllers is shared by the whole program, so the window is closed to keep
    // it out of later tests.
    diff->window()->close();
}

} // namespace
