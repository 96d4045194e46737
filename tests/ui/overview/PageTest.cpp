#include "OverviewTestSupport.h"

#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewHygieneSection.h"
#include "ui/overview/ProjectOverviewView.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::ProjectOverviewView;

namespace {

using Mode = ProjectOverviewView::Mode;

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
        page = std::make_unique<ProjectOverviewView>(vm.get());
        page->resize(1000, 700);
        page->show();
    }
    // The page renders on the turn after a change.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !page->renderer()->isRenderScheduled(); }, 5000));
    }
    MemoryFileInfo memoryFile() const
    {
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
    context().insert(archived);
    archived->setStatusRaw(QStringLiteral("archived"));
    archived->setProject(project);
    context().save();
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
    settle();
    EXPECT_EQ(page->mode(), Mode::archived);
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->mode(), Mode::overview);
    EXPECT_EQ(page->headerItems(), QStringList { "overviewSidebarButton" } + overview);

    // The header's buttons reach the window with the project shown.
    int sidebar = 0;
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
    gateGit();
    vm->load(project);
    settle();
    ASSERT_TRUE(vm->isLoadingHygiene() || vm->isLoadingGit());
    EXPECT_TRUE(page->headerItems().contains("overviewSpinner"));
    EXPECT_FALSE(page->headerItems().contains("overviewRefreshButton"));
    openGate();
    waitIdle();
    settle();
    EXPECT_FALSE(page->headerItems().contains("overviewSpinner"));
    EXPECT_TRUE(page->headerItems().contains("overviewRefreshButton"));

    // A memory file whose edits differ from what was saved offers "Save"; Ctrl+S writes it.
    const MemoryFileInfo file = memoryFile();
    QFile disk(file.path.toLocalFile());
    ASSERT_TRUE(disk.open(QIODevice::WriteOnly));
    disk.write("old\n");
    disk.close();
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(file), 10000));
    settle();
    EXPECT_FALSE(page->headerItems().contains("overviewSaveButton"));
    QTest::keyClick(page.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(vm->memorySaveError());

    vm->setMemoryEditText(QStringLiteral("new\n"));
    settle();
    EXPECT_TRUE(page->headerItems().contains("overviewSaveButton"));
    QTest::keyClick(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle();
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
    EXPECT_FALSE(page->worktreesSection()->isVisible()) << "no worktrees, no section";
    EXPECT_EQ(page->column()->width(), ProjectOverviewView::columnMaximumWidth);
    EXPECT_EQ(page->column()->x(),
              (page->overviewScroll()->viewport()->width() - page->column()->width()) / 2);
    const auto top = [&](QWidget *w) { return w->mapTo(page->column(), QPoint()).y(); };
    EXPECT_LT(top(page->hygieneSection()), top(page->chatsSection()));
    EXPECT_LT(top(page->chatsSection()), top(page->branchesSection()));
    EXPECT_LT(top(page->branchesSection()), top(page->memorySection()));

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
    QCoreApplication::processEvents();
    EXPECT_EQ(page->column()->width(), page->overviewScroll()->viewport()->width());

    // Git's refusal of a branch action shows under the header until dismissed.
    Q_EMIT page->branchesSection()->switchBranch(QStringLiteral("no-such-branch"));
    ASSERT_TRUE(waitUntil([&] { return !page->message().isEmpty(); }, 30000));
    EXPECT_TRUE(page->findChild<QWidget *>("overviewMessage")->isVisible());
    QTest::mouseClick(page->findChild<QWidget *>("overviewMessageDismiss"), Qt::LeftButton);
    EXPECT_TRUE(page->message().isEmpty());

    // The chats section's archived card leads to the archived list.
    vm->setShowingArchivedChats(false);
    Q_EMIT page->chatsSection()->showArchived();
    settle();
    EXPECT_EQ(page->mode(), Mode::archived);
}

} // namespace
