/*
 * Drives the project overview page as a shown window: which mode it picks, what its header holds,
 * how its sections are laid out and how archived workspaces are restored or deleted. A page test
 * inserts models, builds the page on the fixture's view model and starts a load. It then waits
 * twice, with waitIdle() for the loads and with settle() for the drawing that follows a change.
 * Widgets are found by object name and clicked, and outcomes are read from the page, the view
 * model, the model context or the disk.
 */
#include "OverviewTestSupport.h"

#include "model/Message.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewArchivedList.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewHygieneSection.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::ProjectOverviewView;

namespace {

using Mode = ProjectOverviewView::Mode;

// Walks the precedence of the three inputs. Without a project the other two don't matter, so
// (false, true, true) gives none; with a project, a memory file wins over the archived list, so
// (true, true, true) gives memoryFile.
TEST(OverviewPageMode, MemoryFileThenArchivedThenOverviewAndNothingWithoutAProject)
{
    struct Case {
        bool project, file, archived;
        Mode mode;
    };
    for (const Case &c :
         { Case { false, false, false, Mode::none }, Case { false, true, true, Mode::none },
           Case { true, false, false, Mode::overview }, Case { true, false, true, Mode::archived },
           Case { true, true, false, Mode::memoryFile }, Case { true, true, true, Mode::memoryFile } })
        EXPECT_EQ(ProjectOverviewView::modeFor(c.project, c.file, c.archived), c.mode)
            << c.project << c.file << c.archived;
}

class OverviewPageTest : public OverviewTest
{
protected:
    void makePage()
    {
        // At 1000 pixels the column reaches its maximum width and has room to be centred; the
        // section test shrinks the page to 500 to see the other case. The page has to be shown
        // because the tests ask isVisible(), which is false for children of a hidden window.
        page = std::make_unique<ProjectOverviewView>(vm.get());
        page->resize(1000, 700);
        page->show();
    }
    // The page renders on the turn after a change.
    void settle()
    {
        // Returns at once when no render is scheduled, so it has to follow the change it waits
        // for. A timeout fails the test but leaves only this helper.
        ASSERT_TRUE(waitUntil([this] { return !page->renderer()->isRenderScheduled(); }, 5000));
    }
    MemoryFileInfo memoryFile() const
    {
        // A new id on every call, and nothing is written to disk: a test that opens the file must
        // create it first and keep the one value it got here.
        return { QUuid::createUuid(), QStringLiteral("CLAUDE.md"), QUrl::fromLocalFile(tempPath("CLAUDE.md")),
                 MemoryFileInfo::MemorySource::project, QString() };
    }
    std::unique_ptr<ProjectOverviewView> page;
};

TEST_F(OverviewPageTest, HeaderItemsFollowTheModeAndTheSidebar)
{
    auto project = addProject(makeCommittedRepo("header"));
    auto archived
        = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("old"), clock.now(), clock.now(), 0,
                                 WorkspacePlanStatus {}, std::nullopt, false, std::nullopt, std::nullopt);
    // The archived list needs an entry, because its header drops the delete-all button when the
    // list is empty.
    context().insert(archived);
    archived->setStatusRaw(QStringLiteral("archived"));
    archived->setProject(project);
    context().save();
    // The page is built before any load, so the first checks see it without a project.
    makePage();
    settle();
    EXPECT_EQ(page->mode(), Mode::none);
    EXPECT_EQ(page->headerItems(),
              QStringList({ "overviewProjectBadge", "overviewTitle", "overviewRefreshButton" }))
        << "no project: the badge, \"Project\" and refresh";
    EXPECT_EQ(page->findChild<QLabel *>("overviewTitle")->text(), "Project");
    EXPECT_FALSE(page->overviewScroll()->isVisible());

    vm->load(project);
    waitIdle();
    const QStringList overview { "overviewProjectBadge", "overviewTitle", "overviewSettingsButton",
                                 "overviewRefreshButton", "overviewNewWorkspaceButton" };
    const QStringList memory { "overviewBackButton", "overviewTitleSymbol", "overviewTitle",
                               "overviewSourceBadge" };
    const QStringList archivedList { "overviewBackButton", "overviewTitleSymbol", "overviewTitle",
                                     "overviewDeleteAllButton" };
    struct Case {
        const char *what;
        bool file, archived, collapsed;
        QStringList items;
    };
    // Every case sets all three inputs, so none depends on the one before. A collapsed sidebar
    // adds its button in overview mode alone. The last case leaves the memory file, the archived
    // list and the collapsed sidebar all on, which is the state the Back clicks start from.
    for (const Case &c : {
             Case { "overview", false, false, false, overview },
             Case { "overview, sidebar collapsed", false, false, true,
                    QStringList { "overviewSidebarButton" } + overview },
             Case { "archived list", false, true, false, archivedList },
             Case { "archived list, sidebar collapsed", false, true, true, archivedList },
             Case { "memory file", true, false, false, memory },
             Case { "memory file over the archived list, collapsed", true, true, true, memory },
         }) {
        vm->setSelectedMemoryFile(c.file ? std::optional(memoryFile()) : std::nullopt);
        vm->setShowingArchivedChats(c.archived);
        page->setSidebarCollapsed(c.collapsed);
        settle();
        EXPECT_EQ(page->headerItems(), c.items) << c.what;
    }

    // Back closes the memory file first, then leaves the archived list.
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    // The first click clears the memory file while the archived flag stays set, so the mode falls
    // to archived; the second click clears that flag too and overview is left.
    settle();
    EXPECT_EQ(page->mode(), Mode::archived);
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->mode(), Mode::overview);
    // The sidebar is still collapsed from the last case, hence the extra first item.
    EXPECT_EQ(page->headerItems(), QStringList { "overviewSidebarButton" } + overview);

    // The header's buttons reach the window with the project shown.
    int sidebar = 0;
    // Both start empty, so comparing them with the project later shows that the signal came and
    // that it carried the right project.
    store::Ref<Project> settings, created;
    QObject::connect(page.get(), &ProjectOverviewView::toggleSidebar, [&] { ++sidebar; });
    QObject::connect(page.get(), &ProjectOverviewView::showSettings, [&](const auto &p) { settings = p; });
    QObject::connect(page.get(), &ProjectOverviewView::newWorkspace, [&](const auto &p) { created = p; });
    QTest::mouseClick(page->findChild<QWidget *>("overviewSidebarButton"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QWidget *>("overviewSettingsButton"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QWidget *>("overviewNewWorkspaceButton"), Qt::LeftButton);
    EXPECT_EQ(sidebar, 1);
    EXPECT_EQ(settings, project);
    EXPECT_EQ(created, project);
}

TEST_F(OverviewPageTest, SpinnerWhileGitLoadsAndSaveWithCtrlSOnlyWhileUnsaved)
{
    auto project = addProject(makeCommittedRepo("spin"));
    makePage();
    // The gate must be in place before load(): the stash listing then hangs and the loading state
    // lasts long enough to be looked at.
    gateGit();
    vm->load(project);
    settle();
    // Makes sure the load is still held; otherwise the spinner checks below would be looking at a
    // finished page.
    ASSERT_TRUE(vm->isLoadingHygiene() || vm->isLoadingGit());
    EXPECT_TRUE(page->headerItems().contains("overviewSpinner"));
    EXPECT_FALSE(page->headerItems().contains("overviewRefreshButton"));
    // waitIdle() could not succeed with the gate closed, as the load would wait for the stash
    // listing until the timeout.
    openGate();
    waitIdle();
    settle();
    EXPECT_FALSE(page->headerItems().contains("overviewSpinner"));
    EXPECT_TRUE(page->headerItems().contains("overviewRefreshButton"));

    // A memory file whose edits differ from what was saved offers "Save"; Ctrl+S in its editor
    // writes it (the page itself binds no key a menu may hold).
    const MemoryFileInfo file = memoryFile();
    // The file must exist with known content before it is opened, so that "old\n" becomes the
    // saved text later edits are compared with.
    QFile disk(file.path.toLocalFile());
    ASSERT_TRUE(disk.open(QIODevice::WriteOnly));
    disk.write("old\n");
    disk.close();
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(file), 10000));
    settle();
    EXPECT_FALSE(page->headerItems().contains("overviewSaveButton"));
    QWidget *editor = page->memoryEditor()->editor()->textView();
    // Ctrl+S with nothing edited must not end in a save error.
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(vm->memorySaveError());

    // The edit goes in through the view model: "new\n" against the saved "old\n" makes the text
    // unsaved, and the header follows on the next render.
    vm->setMemoryEditText(QStringLiteral("new\n"));
    settle();
    EXPECT_TRUE(page->headerItems().contains("overviewSaveButton"));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    settle();
    // Reads the file again from disk, so the check doesn't rest on what the view model believes it
    // saved.
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_EQ(disk.readAll(), "new\n");
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());
    EXPECT_FALSE(page->headerItems().contains("overviewSaveButton"));
}

TEST_F(OverviewPageTest, SectionsInOrderInACentredColumnAndGitMessagesShown)
{
    const QString repo = makeCommittedRepo("sections");
    auto project = addProject(repo);
    makePage();
    vm->load(project);
    waitIdle();
    settle();
    EXPECT_EQ(page->mode(), Mode::overview);
    EXPECT_TRUE(page->hygieneSection()->isVisible());
    EXPECT_TRUE(page->chatsSection()->isVisible());
    EXPECT_TRUE(page->branchesSection()->isVisible());
    EXPECT_TRUE(page->memorySection()->isVisible());
    // The repository's own checkout is not counted as a worktree here; the section appears once a
    // second one is added below.
    EXPECT_FALSE(page->worktreesSection()->isVisible()) << "no worktrees, no section";
    EXPECT_EQ(page->column()->width(), ProjectOverviewView::columnMaximumWidth);
    // The free width is split evenly with integer division, which has meaning only while the
    // viewport is at least as wide as the column.
    EXPECT_EQ(page->column()->x(),
              (page->overviewScroll()->viewport()->width() - page->column()->width()) / 2);
    // Maps each section's origin into the column, so the heights compare in one coordinate system
    // however deeply a section is nested.
    const auto top = [&](QWidget *w) { return w->mapTo(page->column(), QPoint()).y(); };
    EXPECT_LT(top(page->hygieneSection()), top(page->chatsSection()));
    EXPECT_LT(top(page->chatsSection()), top(page->branchesSection()));
    EXPECT_LT(top(page->branchesSection()), top(page->memorySection()));

    // Makes the branch "side" together with a checkout outside the repository folder. The page
    // learns of it through refresh(), not by watching the disk in this test.
    git(repo, { "worktree", "add", "-b", "side", tempPath("side-wt") });
    vm->refresh();
    waitIdle();
    settle();
    EXPECT_TRUE(page->worktreesSection()->isVisible());
    EXPECT_LT(top(page->chatsSection()), top(page->worktreesSection()));
    EXPECT_LT(top(page->worktreesSection()), top(page->branchesSection()));

    // A narrow page: the column takes the width less its margins.
    page->resize(500, 700);
    settle();
    // settle() watches the renderer alone, so this turn lets pending layout work run before the
    // width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->column()->width(), page->overviewScroll()->viewport()->width());

    // Git's refusal of a branch action shows under the header until dismissed.
    Q_EMIT page->branchesSection()->switchBranch(QStringLiteral("no-such-branch"));
    // The branch switch runs git and comes back later, so the message has to be waited for. The
    // signal is emitted by hand in place of a click in the branch menu.
    ASSERT_TRUE(waitUntil([&] { return !page->message().isEmpty(); }, 30000));
    EXPECT_TRUE(page->findChild<QWidget *>("overviewMessage")->isVisible());
    QTest::mouseClick(page->findChild<QWidget *>("overviewMessageDismiss"), Qt::LeftButton);
    // Dismissing clears the text at once; no render is needed for this check.
    EXPECT_TRUE(page->message().isEmpty());

    // The chats section's archived card leads to the archived list.
    vm->setShowingArchivedChats(false);
    // Starts from the overview with the flag cleared, so the mode reached below can come only from
    // this signal.
    Q_EMIT page->chatsSection()->showArchived();
    settle();
    EXPECT_EQ(page->mode(), Mode::archived);
}

} // namespace

namespace {

// Checks the texts of an archived row as plain strings, without a page. The chat count has a
// singular form at 1, while the message count keeps one form.
TEST(OverviewArchivedRow, SummaryTexts)
{
    using Row = corvane::ui::OverviewArchivedWorkspaceRow;
    struct Case {
        qint64 chats, messages;
        const char *text;
    };
    for (const Case &c : { Case { 0, 0, "0 chats, 0 messages" }, Case { 1, 1, "1 chat, 1 messages" },
                           Case { 2, 7, "2 chats, 7 messages" } })
        EXPECT_EQ(Row::summaryText(c.chats, c.messages), c.text);
    // The row gets its "now" as an argument, so the age doesn't depend on when the test runs: 3 *
    // 3600 seconds earlier reads "3 hr ago".
    const QDateTime now = QDateTime::fromString("2026-01-01T12:00:00Z", Qt::ISODate);
    Row archived("a", 1, 1, now.addSecs(-3 * 3600), now);
    EXPECT_EQ(archived.summary(), QString("1 chat, 1 messages \u2022 Archived 3 hr ago"));
    // Without an archive date the bullet and the age are left out altogether.
    Row never("b", 0, 0, std::nullopt, now);
    EXPECT_EQ(never.summary(), "0 chats, 0 messages");
    for (qint64 n : { 1, 5 })
        EXPECT_EQ(
            corvane::ui::OverviewArchivedList::deleteAllMessage(n),
            QString("This will permanently delete all %1 archived workspaces. This action cannot be undone.")
                .arg(n));
}

// Takes three archived workspaces down one path each: "one" is refused twice and then deleted, a
// second is restored, and the third goes with "Delete All". The row counts run 3, 2, 1 and then
// empty.
TEST_F(OverviewPageTest, ArchivedListRowsConfirmationsRestoreAndDeleteAll)
{
    auto project = addProject(makeCommittedRepo("archive"));
    std::vector<store::Ref<Workspace>> archived;
    for (const char *name : { "one", "two", "three" }) {
        auto w
            = store::make<Workspace>(QUuid::createUuid(), QString(name), clock.now(), clock.now(), 0,
                                     WorkspacePlanStatus {}, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(w);
        w->setStatusRaw(QStringLiteral("archived"));
        w->setArchivedAt(clock.now());
        w->setProject(project);
        archived.push_back(w);
    }
    auto chat = store::make<Chat>(QUuid::createUuid(), "c", clock.now(), 0, std::nullopt, std::nullopt, false,
                                  std::nullopt, std::nullopt);
    context().insert(chat);
    // Only "one" gets a chat, and that chat gets two messages, which gives the summary "1 chat, 2
    // messages" checked below.
    chat->setWorkspace(archived[0]);
    for (int i = 0; i < 2; ++i) {
        auto message
            = store::make<Message>(QUuid::createUuid(), MessageRole::user, QStringLiteral("hi"),
                                   MessageContentType::text, std::nullopt, clock.now(), std::nullopt, true);
        context().insert(message);
        message->setChat(chat);
    }
    context().save();
    makePage();
    // The page takes its own clock besides the view model's; with the same manual clock in both,
    // the ages shown come from the dates set here.
    page->setClock(&clock);
    vm->load(project);
    waitIdle();
    vm->setShowingArchivedChats(true);
    settle();
    auto *list = page->archivedList();
    ASSERT_EQ(list->rows().size(), 3);
    // Dividers stand between rows, so there is one less than there are rows: 2 for three rows, 0
    // for one.
    EXPECT_EQ(list->dividerCount(), 2);
    // Reads the view model anew on each call, so the waits below see the list as it is then; `all`
    // keeps the names from before any deletion.
    const auto names = [&] {
        QStringList out;
        for (const auto &w : vm->archivedWorkspaces())
            out << w->name();
        return out;
    };
    const QStringList all = names();
    // All three were archived at the same moment, so the test looks the row up instead of assuming
    // a position.
    int first = all.indexOf("one");
    EXPECT_TRUE(list->rows().at(first)->summary().startsWith("1 chat, 2 messages"));

    // Cancel and Escape leave the workspace; "Delete Permanently" deletes it.
    const auto openBox = [&](const char *name) -> QMessageBox * {
        // An answered box can stay among the window's children for a while, so visibility decides
        // which one is open.
        for (auto *box : page->window()->findChildren<QMessageBox *>(name))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    const auto confirmation = [&] {
        QMessageBox *box = nullptr;
        // The wait's result is not used: on a timeout `box` stays null and the caller's ASSERT
        // reports it.
        waitUntil([&] { return (box = openBox("deleteArchivedConfirmation")); });
        return box;
    };
    list->rows().at(first)->deleteButton()->click();
    QMessageBox *box = confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Permanently Delete \"one\"?");
    box->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(waitUntil([&] { return !openBox("deleteArchivedConfirmation"); }));
    list->rows().at(first)->deleteButton()->click();
    box = confirmation();
    ASSERT_TRUE(box);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !openBox("deleteArchivedConfirmation"); }));
    // Both refusals left the list and its order alone, so `first` still points at "one" for the
    // real deletion.
    EXPECT_EQ(names(), all);
    list->rows().at(first)->deleteButton()->click();
    box = confirmation();
    ASSERT_TRUE(box);
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Delete Permanently")
            button->click();
    // Deletion goes on after the click, so the test waits for the name to leave the view model's
    // list and only then looks at the rows.
    ASSERT_TRUE(waitUntil([&] { return !names().contains("one"); }, 30000));
    settle();
    EXPECT_EQ(list->rows().size(), 2);
    // Shows that the workspace is gone from the model context too, not just from the list on the
    // page.
    EXPECT_FALSE(context().fetchFirst<Workspace>(Workspace::Keys::name == QString("one")));

    // Restore takes a row out of the list.
    list->rows().at(0)->restoreButton()->click();
    settle();
    ASSERT_EQ(list->rows().size(), 1);
    EXPECT_EQ(list->dividerCount(), 0);

    // "Delete All" empties the list and goes back to the overview.
    QTest::mouseClick(page->findChild<QWidget *>("overviewDeleteAllButton"), Qt::LeftButton);
    QMessageBox *all1 = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (all1 = openBox("deleteAllArchivedConfirmation")); }));
    // One of the three was deleted and one restored, so the question speaks of 1.
    EXPECT_EQ(all1->informativeText(), corvane::ui::OverviewArchivedList::deleteAllMessage(1));
    for (QAbstractButton *button : all1->buttons())
        if (button->text() == "Delete All")
            button->click();
    // Reaching the overview marks the end of the deletion here; the archived flag was cleared
    // along the way.
    ASSERT_TRUE(waitUntil([&] { return page->mode() == Mode::overview; }, 30000));
    EXPECT_TRUE(vm->archivedWorkspaces().empty());
    // Opens the now empty list on purpose, to see its empty state and a header without the
    // delete-all button.
    vm->setShowingArchivedChats(true);
    settle();
    EXPECT_TRUE(list->showsEmptyState());
    EXPECT_FALSE(page->headerItems().contains("overviewDeleteAllButton"));
}

// Return on either deletion question keeps everything, and a name that looks like markup is shown
// as the characters it is.
TEST_F(OverviewPageTest, ArchivedDeletionsDefaultToCancelAndShowNamesAsTyped)
{
    // One workspace serves both rounds, which works because Return is expected to keep it each
    // time.
    auto project = addProject(makeCommittedRepo("archive-defaults"));
    // A label left to detect its format would take these tags for rich text and show the words in
    // bold and italics instead of the characters.
    const QString name = QStringLiteral("<b>old</b> & <i>new</i>");
    auto w = store::make<Workspace>(QUuid::createUuid(), name, clock.now(), clock.now(), 0, WorkspacePlanStatus {},
                                    std::nullopt, false, std::nullopt, std::nullopt);
    context().insert(w);
    w->setStatusRaw(QStringLiteral("archived"));
    w->setArchivedAt(clock.now());
    w->setProject(project);
    context().save();
    makePage();
    page->setClock(&clock);
    vm->load(project);
    waitIdle();
    vm->setShowingArchivedChats(true);
    settle();
    auto *list = page->archivedList();
    ASSERT_EQ(list->rows().size(), 1);
    const auto openBox = [&](const char *objectName) -> QMessageBox * {
        for (auto *box : page->window()->findChildren<QMessageBox *>(objectName))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    for (const char *objectName : { "deleteArchivedConfirmation", "deleteAllArchivedConfirmation" }) {
        SCOPED_TRACE(objectName);
        if (QString(objectName) == "deleteArchivedConfirmation")
            list->rows().at(0)->deleteButton()->click();
        else
            QTest::mouseClick(page->findChild<QWidget *>("overviewDeleteAllButton"), Qt::LeftButton);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = openBox(objectName)); }));
        // Checked first because the next line needs a button to ask for its role. Return presses
        // the default button, so a default with the reject role is what makes Return harmless.
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
        // Wide enough for its title beside a title bar's buttons.
        EXPECT_GE(box->width(),
                  QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle())
                      + 100);
        for (auto *label : box->findChildren<QLabel *>()) {
            // Labels without the name are passed over, as their format has no bearing on how it is
            // shown.
            if (label->text().contains(name)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !openBox(objectName); }));
        // A deletion started by mistake would run on after the box closes; these 200 ms give it
        // time to show in the count.
        processEvents(200);
        EXPECT_EQ(vm->archivedWorkspaces().size(), 1u);
    }
    // The view model's list could lag behind, so the context is asked for the untouched name as
    // well.
    EXPECT_TRUE(context().fetchFirst<Workspace>(Workspace::Keys::name == name));
}

} // namespace
