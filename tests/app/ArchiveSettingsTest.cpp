// The archive tabs of the settings window from a main window, over the real store and git: an
// archived chat of a worktree workspace is listed, shown in the inspector, deleted with its
// worktree; another is restored into the main window.

#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/StoreContainer.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/ReadOnlyMessageList.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The delegate opens the test's store.
class TestStoreServices : public AppServices
{
public:
    StoreOpening openStore() override
    {
        StoreOpening opening;
        opening.container = container;
        return opening;
    }
    std::shared_ptr<store::ModelContainer> container;
};

class ArchiveSettingsTest : public AppStoreTest
{
protected:
    void TearDown() override
    {
        delete PreferencesWindowController::current();
        delegate.reset();
        QCoreApplication::processEvents();
        AppStoreTest::TearDown();
    }
    static void press(QWidget *window, const QString &text)
    {
        for (auto *box : window->findChildren<QMessageBox *>()) {
            if (!box->isVisible())
                continue;
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    button->click();
        }
    }

    TestStoreServices services;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ArchiveSettingsTest, ArchivedChatsAreListedInspectedDeletedAndRestoredFromTheMainWindow)
{
    auto project = addProject("repo");
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    git(repo, { "commit", "-q", "--allow-empty", "-m", "start" });
    const QString worktree = tempPath("worktrees/feature");
    git(repo, { "worktree", "add", "-q", "-b", "feature", worktree });

    // A worktree workspace, archived with its chat; and a live workspace with an archived chat.
    auto archivedWorkspace = addWorkspace("Feature", project);
    archivedWorkspace->setWorktreePath(worktree);
    archivedWorkspace->setGitBranch(QStringLiteral("feature"));
    archivedWorkspace->setStatusRaw(QStringLiteral("archived"));
    auto doomed = addChat("Doomed", project);
    doomed->setWorkspace(archivedWorkspace);
    doomed->setUsesWorktree(true);
    doomed->setWorktreePath(worktree);
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
    addMessage(doomed, t0);
    addMessage(doomed, t0.addSecs(60));
    doomed->setStatusRaw(QStringLiteral("archived"));
    doomed->setArchivedAt(t0);
    doomed->setUpdatedAtStorage(t0.addSecs(120));
    auto liveWorkspace = addWorkspace("Main", project);
    auto keeper = addChat("Keeper", project);
    keeper->setWorkspace(liveWorkspace);
    addMessage(keeper, t0);
    keeper->setStatusRaw(QStringLiteral("archived"));
    keeper->setArchivedAt(t0);
    keeper->setUpdatedAtStorage(t0);
    context().save();
    const QUuid doomedId = doomed->id();
    const QUuid keeperId = keeper->id();

    services.container = m_container;
    delegate = std::make_unique<AppDelegate>(&services);
    MainWindowController *main = delegate->makeMainWindowController();
    main->showWindow();
    main->splitViewController()->setAnimationDuration(0);

    // "Settings…", then the Archived Chats tab.
    main->mainMenu()->settingsAction()->trigger();
    PreferencesWindowController *settings = PreferencesWindowController::current();
    ASSERT_TRUE(settings);
    const auto tabs = settings->sidebar()->findItems(QStringLiteral("Archived Chats"), Qt::MatchExactly);
    ASSERT_EQ(tabs.size(), 1);
    settings->sidebar()->setCurrentItem(tabs.front());
    ASSERT_TRUE(waitUntil([&] { return settings->shownTab() == PreferencesTab::archivedChats; }));
    auto *pane = static_cast<ArchivedItemsPane *>(settings->pane(PreferencesTab::archivedChats));
    ASSERT_EQ(pane->rowCount(), 2);
    EXPECT_EQ(pane->nameAt(0), "Doomed");
    EXPECT_EQ(pane->nameAt(1), "Keeper");

    // Selected: the inspector shows it with its transcript.
    pane->toggleSelection(0);
    ASSERT_TRUE(waitUntil([&] { return !settings->inspectorCollapsed(); }));
    PreferencesInspectorView *inspector = settings->inspectorView();
    ASSERT_TRUE(inspector->content().chat);
    EXPECT_EQ(inspector->content().chat->id(), doomedId);
    EXPECT_EQ(inspector->messageList()->source()->rowCount(), 2);

    // Deleted for good: gone from the store, its worktree from the disk, its row from the list.
    ASSERT_TRUE(QFileInfo::exists(worktree));
    pane->requestDeletion(0);
    press(settings->window(), "Delete Permanently");
    ASSERT_TRUE(waitUntil([&] { return pane->rowCount() == 1; }));
    EXPECT_FALSE(m_container->newContext()->fetchFirst(Chat::Keys::id == doomedId));
    EXPECT_FALSE(QFileInfo::exists(worktree));
    // The selection goes with the row; the inspector follows on its next pass.
    EXPECT_TRUE(waitUntil([&] { return settings->inspectorCollapsed(); }))
        << "the deleted chat's selection went with it";

    // Restored: the main window shows it and the list drops it.
    EXPECT_EQ(pane->nameAt(0), "Keeper");
    pane->restore(0);
    ASSERT_TRUE(waitUntil([&] { return pane->rowCount() == 0; }));
    EXPECT_TRUE(pane->showsEmptyFace());
    const ContentState &shown = main->splitViewController()->contentState();
    ASSERT_EQ(shown.kind, ContentState::Kind::chat);
    EXPECT_EQ(shown.chat->id(), keeperId);
    EXPECT_EQ(keeper->statusRaw(), QString("active"));
}

} // namespace
