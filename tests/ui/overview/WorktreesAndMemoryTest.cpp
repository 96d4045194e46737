// The overview's worktrees and memory sections and the memory-file editor: links, cards, the
// removal questions (a forced removal only after git refused and a second yes), opening, typing,
// saving and a save that cannot be written.

#include "FileSizeLimit.h"
#include "OverviewTestSupport.h"

#include "platform/FileChangeWatcher.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/OverviewWorktreesSection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::OverviewMemorySection;
using corvane::ui::OverviewWorktreesSection;
using corvane::ui::ProjectOverviewView;

namespace {

// The flag in front of the path follows from the path, so a workspace without one is consistently
// no worktree workspace. Each call makes a new id, which keeps two workspaces with the same path
// distinct.
store::Ref<Workspace> workspaceIn(const QString &name, std::optional<QString> worktreePath)
{
    return store::make<Workspace>(QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(),
                                  QDateTime::currentDateTimeUtc(), 0, WorkspacePlanStatus {}, std::nullopt,
                                  worktreePath.has_value(), worktreePath, std::nullopt);
}

// A nullopt branch stands for a detached HEAD. The path need not exist, as it is only carried
// along.
GitWorktree worktree(const QString &path, std::optional<QString> branch = QStringLiteral("side"),
                     bool locked = false)
{
    return { QUrl::fromLocalFile(path), branch, locked };
}

// Answers a question box as a user would. "escape" is a special value that presses the key; every
// other text must equal a button's label exactly. A failed assertion in here ends this helper
// only, and the calling test goes on.
void answer(QMessageBox *box, const QString &button)
{
    ASSERT_TRUE(box);
    if (button == QLatin1String("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    for (QAbstractButton *b : box->buttons())
        if (b->text() == button) {
            // Returns straight after the click, because the click may close the box whose buttons
            // are being walked.
            b->click();
            return;
        }
    FAIL() << "no button " << button.toStdString();
}

TEST(OverviewWorktrees, TheLinkIsTheFirstWorkspaceWithTheSamePathText)
{
    const auto a = workspaceIn("a", QStringLiteral("/wt/one"));
    const auto b = workspaceIn("b", QStringLiteral("/wt/one"));
    // The trailing slash makes this a different text for the same folder, and the link must not be
    // made.
    const auto other = workspaceIn("other", QStringLiteral("/wt/one/"));
    const auto plain = workspaceIn("plain", std::nullopt);
    // The order inside each list matters: with { b, a } both paths match and b wins because it
    // stands first. A null linked means that no workspace is expected.
    const struct {
        const char *what;
        std::vector<store::Ref<Workspace>> workspaces;
        store::Ref<Workspace> linked;
    } cases[] = {
        { "equal text", { plain, a }, a },
        { "other text", { other, plain }, nullptr },
        { "two candidates", { b, a }, b },
        { "none", {}, nullptr },
    };
    for (const auto &c : cases)
        EXPECT_EQ(OverviewWorktreesSection::linkedWorkspace(worktree("/wt/one"), c.workspaces), c.linked)
            << c.what;
    // The question names the last part of the path, not the whole of it: /home/me/wt/feature-x
    // gives "feature-x".
    EXPECT_EQ(OverviewWorktreesSection::removalMessage(worktree("/home/me/wt/feature-x")),
              "This will remove the worktree at feature-x. Any uncommitted changes will be lost.");
}

// Adds a real overview page on top of the fixture's view model. Tests that need the page call
// makePage() first; the others work on a single section.
class WorktreesAndMemoryTest : public OverviewTest
{
protected:
    // The page holds a plain pointer to the view model, so it is destroyed before the base class
    // takes the fixture down.
    void TearDown() override
    {
        page.reset();
        // The scale is shared by the whole process; a test that sets 1.5 would otherwise change
        // the font sizes later tests measure.
        design::DesignScale::shared().setTextSizeScale(1.0);
        OverviewTest::TearDown();
    }
    void makePage()
    {
        page = std::make_unique<ProjectOverviewView>(vm.get());
        page->resize(1000, 700);
        page->show();
    }
    // The memory file's writes are done and the page shows what came of them.
    void settle()
    {
        // Both conditions are tested in the same poll, because the end of a write can itself
        // schedule a render; waiting for one after the other could miss that.
        ASSERT_TRUE(waitUntil(
            [this] { return !vm->isWritingMemoryFile() && !page->renderer()->isRenderScheduled(); }, 5000));
    }
    // Opens the project's CLAUDE.md in the page's editor.
    void openClaudeFile(const QString &repo)
    {
        // Needs makePage() before it, as it waits on the page's mode. CLAUDE.md must already be in
        // the repository, or the wait for memory files runs out.
        vm->load(addProject(repo));
        waitIdle();
        ASSERT_TRUE(waitUntil([&] { return !vm->memoryFiles().isEmpty(); }));
        // Takes the first entry, so it relies on CLAUDE.md heading the list.
        ASSERT_TRUE(runBlocking(vm->openMemoryFile(vm->memoryFiles().first()), 10000));
        ASSERT_TRUE(waitUntil([&] { return page->mode() == ProjectOverviewView::Mode::memoryFile; }));
        settle();
    }
    // The placeholder makes a file that cannot be opened differ from an empty one in a failed
    // comparison.
    QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // Null until makePage() runs.
    std::unique_ptr<ProjectOverviewView> page;
};

// Works on a section without a view model, with made-up paths, so the signals it sends are the
// whole result and nothing on disk is touched.
TEST_F(WorktreesAndMemoryTest, WorktreeCardsShowTheirLinesAndAskBeforeRemoving)
{
    OverviewWorktreesSection section;
    section.resize(700, 400);
    const auto linked = workspaceIn("Feature", QStringLiteral("/wt/linked"));
    // The first worktree has a branch and a matching workspace; the second is detached, locked and
    // without a workspace. Together they cover each optional line and both symbols.
    section.setWorktrees({ worktree("/wt/linked"), worktree("/wt/detached", std::nullopt, true) },
                         { linked });
    section.show();
    const auto cards = section.cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->lines(), (QStringList { "side", "/wt/linked", "Feature" }));
    EXPECT_EQ(cards[0]->symbol(), "arrow.triangle.branch");
    EXPECT_FALSE(cards[0]->createButton()) << "a linked worktree offers no new workspace";
    // With neither branch nor workspace, the path is the one line left.
    EXPECT_EQ(cards[1]->lines(), (QStringList { "/wt/detached" }));
    EXPECT_EQ(cards[1]->symbol(), "lock.fill");
    ASSERT_TRUE(cards[1]->createButton());
    EXPECT_EQ(section.heading()->countText(), "(2)");

    // The buttons appear under the pointer and keep the card's width.
    const int width = cards[1]->width();
    EXPECT_EQ(cards[1]->actionsOpacity(), 0.0);
    // Sent straight to the inner card, so the test does not depend on where the real pointer is.
    QEvent enter(QEvent::HoverEnter);
    QCoreApplication::sendEvent(cards[1]->findChild<ui::OverviewCard *>(), &enter);
    EXPECT_EQ(cards[1]->actionsOpacity(), 1.0);
    EXPECT_EQ(cards[1]->width(), width);

    QSignalSpy removed(&section, &OverviewWorktreesSection::removeWorktree);
    QList<GitWorktree> created;
    QObject::connect(&section, &OverviewWorktreesSection::createWorkspace,
                     [&](const GitWorktree &w) { created << w; });
    QSignalSpy revealed(&section, &OverviewWorktreesSection::revealInFileManager);
    cards[1]->createButton()->click();
    cards[1]->revealButton()->click();
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].path, QUrl::fromLocalFile("/wt/detached"));
    EXPECT_EQ(revealed.at(0).at(0).toUrl(), QUrl::fromLocalFile("/wt/detached"));
    // Both ways of saying no must close the box, clear the pending removal and send nothing; the
    // count of 0 after the loop covers the two rounds together.
    for (const char *dismissal : { "Cancel", "escape" }) {
        cards[1]->removeButton()->click();
        ASSERT_TRUE(section.pendingRemoval());
        EXPECT_EQ(section.removalConfirmation()->informativeText(),
                  "This will remove the worktree at detached. Any uncommitted changes will be lost.");
        answer(section.removalConfirmation(), dismissal);
        // The box goes away after the click has returned, so its end is awaited.
        EXPECT_TRUE(waitUntil([&] { return !section.removalConfirmation(); }));
        EXPECT_FALSE(section.pendingRemoval()) << dismissal;
    }
    EXPECT_EQ(removed.count(), 0);
    cards[1]->removeButton()->click();
    answer(section.removalConfirmation(), "Remove");
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }));
    // The signal carries a local path as text, while the reveal signal above carries a URL.
    EXPECT_EQ(removed.at(0).at(0).toString(), "/wt/detached");
    EXPECT_FALSE(section.pendingRemoval());
}

TEST_F(WorktreesAndMemoryTest, ARefusedRemovalIsForcedOnlyAfterRemoveAnyway)
{
    const QString repo = makeCommittedRepo("refuse");
    const QString folder = tempPath("dirty-wt");
    git(repo, { "worktree", "add", "-b", "dirty", folder });
    // An untracked file is enough for git to refuse removing the worktree without force.
    QFile untracked(folder + "/notes.txt");
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.write("keep me\n");
    untracked.close();
    auto project = addProject(repo);
    makePage();
    vm->load(project);
    waitIdle();
    settle();
    ASSERT_EQ(page->worktreesSection()->cards().size(), 1);

    // Goes through the section's own question and waits for the page's second one, which opens
    // after git has answered. An assertion failing in here leaves the lambda, not the test.
    const auto removeFromCard = [&] {
        page->worktreesSection()->cards()[0]->removeButton()->click();
        answer(page->worktreesSection()->removalConfirmation(), "Remove");
        ASSERT_TRUE(waitUntil([&] { return page->forceRemovalConfirmation() != nullptr; }, 30000));
    };
    // Git refuses the plain removal: its reason shows with a second question; Cancel keeps it all.
    removeFromCard();
    EXPECT_TRUE(page->forceRemovalConfirmation()->informativeText().contains("untracked"));
    answer(page->forceRemovalConfirmation(), "Cancel");
    // There is no signal for "nothing happened", so events run for a while to let a wrong removal
    // show itself.
    processEvents(300);
    EXPECT_TRUE(QFileInfo::exists(folder + "/notes.txt"));
    // "Remove Anyway" forces it.
    removeFromCard();
    answer(page->forceRemovalConfirmation(), "Remove Anyway");
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }, 30000));
    // The rescan after the removal hides the emptied section.
    EXPECT_TRUE(waitUntil([&] { return !page->worktreesSection()->isVisible(); }, 30000));
}

// What git itself would not keep: commits that only a detached HEAD reaches (the plain removal
// is refused with the commits named), a worktree locked with a reason (shown as locked; "Remove
// Anyway" passes what git needs). Cancel keeps everything; "Remove Anyway" removes it.
struct GuardedRemoval {
    // Also becomes the test's name, so it may hold only letters, digits and underscores.
    const char *label;
    // True gives a detached worktree with a commit of its own; false gives one on a new branch
    // without further commits.
    bool detachedWithCommit;
    QString lockReason; // empty: not locked
    // Holds quotes, spaces, accents or a leading dash, to check that the name reaches git as one
    // argument and is not taken for an option.
    QString folder;
    // A text the refusal must contain, which ties it to the cause set up by the row.
    QString refusalNames;
};

// GoogleTest finds this function by its name and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const GuardedRemoval &c, std::ostream *os)
{
    *os << c.label;
}

class GuardedRemovalTable
    : public WorktreesAndMemoryTest
    , public ::testing::WithParamInterface<GuardedRemoval>
{
};

// Each row asks twice: Cancel must leave folder and commit as they were, and the second round must
// remove them.
TEST_P(GuardedRemovalTable, IsKeptUntilRemoveAnyway)
{
    const GuardedRemoval &c = GetParam();
    const QString repo = makeCommittedRepo("guarded");
    const QString folder = tempPath(c.folder);
    // The first row expects this very text in the refusal, so the two must be changed together.
    const QString subject = QStringLiteral("keep \"this\" 'work' \u00fcber -x");
    if (c.detachedWithCommit) {
        git(repo, { "worktree", "add", "-q", "--detach", folder });
        // The file is committed, so the worktree is clean in every row and the refusal cannot come
        // from uncommitted changes.
        commitFile(folder, "work.txt", "mine\n", subject);
    } else {
        git(repo, { "worktree", "add", "-q", "-b", "side-\u00fc", folder });
    }
    const QString head = git(folder, { "rev-parse", "HEAD" }).trimmed();
    if (!c.lockReason.isEmpty())
        git(repo, { "worktree", "lock", "--reason", c.lockReason, folder });
    auto project = addProject(repo);
    makePage();
    vm->load(project);
    waitIdle();
    settle();
    ASSERT_EQ(page->worktreesSection()->cards().size(), 1);
    // The lock decides the symbol: a detached worktree without a lock still shows the branch.
    EXPECT_EQ(page->worktreesSection()->cards()[0]->symbol(),
              c.lockReason.isEmpty() ? "arrow.triangle.branch" : "lock.fill");

    // Whether the removal was refused with a second question.
    const auto removeFromCard = [&] {
        // Returns whether the second question came instead of asserting it, so that the caller can
        // end the test.
        page->worktreesSection()->cards()[0]->removeButton()->click();
        answer(page->worktreesSection()->removalConfirmation(), "Remove");
        return waitUntil([&] { return page->forceRemovalConfirmation() != nullptr; }, 30000);
    };
    ASSERT_TRUE(removeFromCard()) << "removed without a word";
    const QString refusal = page->forceRemovalConfirmation()->informativeText();
    EXPECT_TRUE(refusal.contains(c.refusalNames)) << refusal.toStdString();
    answer(page->forceRemovalConfirmation(), "Cancel");
    processEvents(300);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The folder alone would not prove enough; the commit must still be its HEAD as well.
    EXPECT_EQ(git(folder, { "rev-parse", "HEAD" }).trimmed(), head);

    // The whole path is walked again, because a cancelled question must not count as consent for
    // the next one.
    ASSERT_TRUE(removeFromCard());
    answer(page->forceRemovalConfirmation(), "Remove Anyway");
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }, 30000));
    // The reload that drops the card starts only after git has deleted the folder.
    EXPECT_TRUE(waitUntil([&] { return vm->worktrees().isEmpty(); }, 30000));
}

// The second row has a lock reason with quotes, an option-like "-f" and a line break, and a folder
// name starting with a dash. In the third both causes apply, and the refusal is expected to speak
// of the commit that no branch keeps.
INSTANTIATE_TEST_SUITE_P(
    Worktrees, GuardedRemovalTable,
    ::testing::Values(GuardedRemoval { "DetachedWithItsOwnCommit",
                                       true,
                                       {},
                                       QStringLiteral("wt \"q\" 'x' \u00e9t\u00e9"),
                                       QStringLiteral("keep \"this\" 'work' \u00fcber -x") },
                      GuardedRemoval { "LockedWithAReason", false,
                                       QStringLiteral("on a \"usb\" disk \u00e0 -f\nsecond line"),
                                       QStringLiteral("-locked wt"), QStringLiteral("locked") },
                      GuardedRemoval { "DetachedCommitAndLocked", true, QStringLiteral("kept"),
                                       QStringLiteral("both wt"), QStringLiteral("no branch keeps") }),
    [](const ::testing::TestParamInfo<GuardedRemoval> &info) { return std::string(info.param.label); });

TEST_F(WorktreesAndMemoryTest, MemoryCardsOpenOrRevealAndOnlyTheEmptyLineScales)
{
    OverviewMemorySection section;
    section.resize(700, 300);
    section.setMemoryFiles({});
    section.show();
    ASSERT_TRUE(section.emptyLabel());
    EXPECT_EQ(section.emptyLabel()->text(), "No memory files found");
    EXPECT_EQ(section.heading()->countText(), "(0)");
    design::DesignScale::shared().setTextSizeScale(1.5);
    // Sets the empty list again at the new scale, so the section is rebuilt with an empty line
    // before a file arrives.
    section.setMemoryFiles({});
    OverviewMemorySection scaled;
    scaled.setMemoryFiles({});
    EXPECT_EQ(scaled.emptyLabel()->font().pixelSize(), 20); // 13 × 1.5, rounded

    const MemoryFileInfo file { QUuid::createUuid(), QStringLiteral("CLAUDE.md"),
                                QUrl::fromLocalFile("/p/CLAUDE.md"), MemoryFileInfo::MemorySource::autoMemory,
                                QStringLiteral("Notes") };
    section.setMemoryFiles({ file });
    ASSERT_EQ(section.cards().size(), 1);
    ui::OverviewMemoryCard *card = section.cards()[0];
    EXPECT_EQ(card->findChild<QLabel *>("memoryName")->font().pixelSize(), 13); // cards keep their sizes
    EXPECT_EQ(card->findChild<QLabel *>("memorySource")->text(), "Auto");
    QList<MemoryFileInfo> opened;
    QObject::connect(&section, &OverviewMemorySection::openMemoryFile,
                     [&](const MemoryFileInfo &f) { opened << f; });
    QSignalSpy revealed(&section, &OverviewMemorySection::revealInFileManager);
    // Lets pending events run, so the new card has its layout before clicks are aimed at positions
    // in it.
    QTest::qWait(0);
    QTest::mouseClick(card->revealButton(), Qt::LeftButton);
    EXPECT_EQ(revealed.count(), 1);
    EXPECT_EQ(opened.size(), 0) << "the reveal button does not open";
    // The point lies near the card's left top, away from the reveal button, so the click counts as
    // opening the card.
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path, file.path);
}

TEST_F(WorktreesAndMemoryTest, TheEditorWritesEachEditOnceAndKeepsUnwritableTextOpen)
{
    const QString repo = makeCommittedRepo("memory");
    QFile claude(repo + "/CLAUDE.md");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write("# Notes\n");
    claude.close();
    auto project = addProject(repo);
    makePage();
    vm->load(project);
    waitIdle();
    settle();
    const auto cards = page->memorySection()->cards();
    ASSERT_FALSE(cards.isEmpty());
    ui::OverviewMemoryCard *card = nullptr;
    // Searches by path, since the list may hold other memory files as well.
    for (auto *c : cards)
        if (c->file().path == QUrl::fromLocalFile(repo + "/CLAUDE.md"))
            card = c;
    ASSERT_TRUE(card);
    const MemoryFileInfo file = card->file(); // the card goes when the list reloads
    // The comparison value for the round without typing: an unchanged modification time shows that
    // nothing was written.
    const QDateTime before = QFileInfo(repo + "/CLAUDE.md").lastModified();

    // Open and close without typing: nothing written.
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(waitUntil([&] { return page->mode() == ProjectOverviewView::Mode::memoryFile; }));
    // The mode can change before the text has arrived, so the text is awaited on its own.
    EXPECT_TRUE(waitUntil([&] { return page->memoryEditor()->editor()->text() == "# Notes\n"; }));
    settle();
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->mode(), ProjectOverviewView::Mode::overview);
    EXPECT_EQ(QFileInfo(repo + "/CLAUDE.md").lastModified(), before);

    // Typing before the editor shows the opened file's text writes nothing over the file.
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(file), 10000));
    // No wait in between on purpose: the keys arrive while the editor does not show the file's
    // text yet. Saving them would replace the file with "early".
    QTest::keyClicks(page->memoryEditor()->editor()->textView(), "early");
    QFile untouched(repo + "/CLAUDE.md");
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "# Notes\n");
    untouched.close();

    // One character: written at once, no "Save" left.
    ASSERT_TRUE(waitUntil([&] { return page->memoryEditor()->editor()->text() == "# Notes\n"; }));
    settle();
    auto *text = page->memoryEditor()->editor()->textView();
    text->setFocus();
    // The text ends with a line break, so the key lands on a new last line and the file becomes "#
    // Notes\nx".
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "x");
    EXPECT_TRUE(waitUntil([&] { return fileBytes(repo + "/CLAUDE.md") == "# Notes\nx"; })) << fileBytes(repo + "/CLAUDE.md").constData();
    settle();
    EXPECT_FALSE(page->headerItems().contains("overviewSaveButton"));

    // Its folder gone: the reason shows, "Save" stays, Back keeps the editor open.
    QDir(repo).removeRecursively();
    QTest::keyClicks(text, "y");
    EXPECT_TRUE(waitUntil([&] { return !page->memoryEditor()->errorText().isEmpty(); }));
    settle();
    EXPECT_TRUE(page->headerItems().contains("overviewSaveButton"));
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    settle();
    // Leaving would lose the "y", which exists only in the editor now.
    EXPECT_EQ(page->mode(), ProjectOverviewView::Mode::memoryFile);
    EXPECT_FALSE(page->memoryEditor()->errorText().isEmpty());
}

TEST_F(WorktreesAndMemoryTest, AnOutsideWriteInTwoStepsShowsOnlyItsEndAndTypingThenSavesWithoutAConflict)
{
    const QString repo = makeCommittedRepo("memory");
    const QString path = repo + "/CLAUDE.md";
    QFile claude(path);
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write("# Old\n");
    claude.close();
    makePage();
    openClaudeFile(repo);
    auto *editor = page->memoryEditor()->editor();
    ASSERT_EQ(editor->text(), "# Old\n");

    // A tool empties the file, then appends to it, while the editor is idle.
    QProcess tool;
    // The shell runs in the repository and does two separate writes with a pause between them, so
    // the file is empty for a moment. The doubled backslashes leave \r\n for printf to turn into
    // real line ends.
    tool.setWorkingDirectory(repo);
    tool.start(
        "/bin/sh",
        { "-c", ": > CLAUDE.md; sleep 0.05; printf '# Memory\\r\\nagent write 2\\r\\n' >> CLAUDE.md" });
    ASSERT_TRUE(waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(fileBytes(path), "# Memory\r\nagent write 2\r\n");
    // Real time passes here but the test's clock stands still, and the watcher's settling time is
    // measured on that clock.
    processEvents(200);
    EXPECT_EQ(editor->text(), "# Old\n") << "nothing is read before the writes settle";

    // Once they settled, the editor shows the file as the tool left it.
    ASSERT_TRUE(waitUntil([&] {
        // Advanced on every poll, because the notice of the change may come in after an earlier
        // advance and starts its own settling time.
        clock.advance(FileChangeWatcher::settleMs);
        return editor->text() == "# Memory\r\nagent write 2\r\n";
    }));
    settle();

    // Typing saves over that text as the user saw it: no change on disk to choose about.
    auto *text = editor->textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "x");
    settle();
    // The reloaded text is what the edit is based on, so the file on disk matches it and no
    // conflict arises.
    EXPECT_FALSE(vm->memoryFileChangedOnDisk());
    EXPECT_FALSE(page->memoryEditor()->showsChangedOnDisk());
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());
    // The line ends must stay \r\n through loading, editing and saving; only the typed "x" is new.
    EXPECT_EQ(fileBytes(path), "# Memory\r\nagent write 2\r\nx");
}

TEST_F(WorktreesAndMemoryTest, ASaveOnAFullDiskKeepsTheFileAndTheTextUnsavedAndSaysWhy)
{
    const QString repo = makeCommittedRepo("memory");
    const QString path = repo + "/CLAUDE.md";
    QFile claude(path);
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write("# Notes\n");
    claude.close();
    makePage();
    openClaudeFile(repo);
    auto *text = page->memoryEditor()->editor()->textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    {
        // Stands in for a full disk: "# Notes\nmore" takes 12 bytes, more than the limit of 4, so
        // the write fails with EFBIG. The block ends the limit before the file is read back.
        FileSizeLimit full(4);
        ASSERT_TRUE(full.isActive());
        QTest::keyClicks(text, "more");
        // Written off the main thread: the disk stays full until the writes are done.
        ASSERT_TRUE(waitUntil([&] { return !vm->isWritingMemoryFile(); }));
    }
    settle();
    // The old content must be complete, neither emptied nor cut off at the limit.
    EXPECT_EQ(fileBytes(path), "# Notes\n");
    EXPECT_TRUE(vm->hasUnsavedMemoryChanges());
    EXPECT_TRUE(page->headerItems().contains("overviewSaveButton"));
    // Built with the system's own text for the error, so the check does not depend on the language
    // it is in.
    EXPECT_EQ(page->memoryEditor()->errorText(),
              "The file could not be written: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
}

// Keys typed faster than the file is written, then Back at once: each edit's write runs off the
// main thread one at a time, the newest text after the write under way, so the file ends with every
// key in order; the editor closes once the writes are done, and the list shows the file as typed.
TEST_F(WorktreesAndMemoryTest, KeysTypedWhileTheFileIsWrittenAllLandInOrderBeforeBackCloses)
{
    const QString repo = makeCommittedRepo("memory");
    const QString path = repo + "/CLAUDE.md";
    QFile claude(path);
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write("# Notes\n");
    claude.close();
    makePage();
    openClaudeFile(repo);
    auto *text = page->memoryEditor()->editor()->textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);

    QTest::keyClicks(text, "one two");
    // Still busy right after the keys were sent, which can only be so if the writing happens
    // elsewhere.
    ASSERT_TRUE(vm->isWritingMemoryFile()) << "the first key's write ran on the main thread";
    ASSERT_TRUE(waitUntil([&] { return !vm->isWritingMemoryFile(); }));
    EXPECT_EQ(fileBytes(path), "# Notes\none two");
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());

    QTest::keyClicks(text, " three");
    ASSERT_TRUE(vm->isWritingMemoryFile());
    // Clicked while a write is under way, so closing has to wait for the remaining text.
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->mode() == ProjectOverviewView::Mode::overview; }));
    // Read without waiting: the page returns to the overview only after the last write, so the
    // file must be complete by then.
    EXPECT_EQ(fileBytes(path), "# Notes\none two three");
    EXPECT_FALSE(vm->isWritingMemoryFile());
    // The list is reloaded after the editor closes, so the new preview is awaited. It is looked up
    // by path on each poll, because the entries may be replaced meanwhile.
    EXPECT_TRUE(waitUntil([&] {
        for (const MemoryFileInfo &f : vm->memoryFiles())
            if (f.path == QUrl::fromLocalFile(path))
                return f.preview.contains("one two three");
        return false;
    }));
}

} // namespace
