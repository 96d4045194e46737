// Through a whole main window: quick search by Ctrl+K, and a project's "Import Chat...".

#include "MenuTestSupport.h"

#include "app/AppWindowPanels.h"
#include "model/Profile.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportService.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/windows/ImportWindowContentView.h"
#include "ui/windows/ImportWindowController.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds to the menu fixture what an import needs: a shared import service, a profile attached to
// the project and session files under the test's home folder.
class WindowsEndToEndTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        m_service = std::make_unique<ImportService>();
        // The shared pointer doesn't own the service, m_service does, so the two have to be set
        // and cleared together.
        ImportService::setShared(m_service.get());
        auto profile
            = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"), tempPath("profile"),
                                   std::nullopt, std::nullopt, 0, QDateTime::currentDateTimeUtc(),
                                   QDateTime::currentDateTimeUtc(), std::nullopt, true, std::nullopt);
        context().insert(profile);
        // The project gets its profile before the save, so both are stored in one step.
        project->setProfile(profile);
        context().save();
    }
    void TearDown() override
    {
        for (auto *controller : ImportWindowController::openControllers())
            controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MenuTest::TearDown();
        // The order matters: windows close first, then the base fixture goes, and the shared
        // pointer is cleared before the service behind it is destroyed.
        ImportService::setShared(nullptr);
        m_service.reset();
    }

    // A claude session of the project with one prompt and one answer.
    void claudeSession(const QString &prompt, int minutesAgo)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path
            = QDir(homePath())
                  .filePath(".claude/projects/"
                            + ClaudeSessionImporter::projectFolderName(project->path().toLocalFile()) + "/"
                            + id + ".jsonl");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Builds one record as compact JSON, which has no line breaks inside, and ends it with a
        // line feed, so the file holds exactly one object per line.
        const auto line = [](const QString &role, const QString &text) {
            return QJsonDocument(
                       QJsonObject { { "type", role },
                                     { "message",
                                       QJsonObject { { "role", role },
                                                     { "content",
                                                       QJsonArray { QJsonObject {
                                                           { "type", "text" }, { "text", text } } } } } } })
                       .toJson(QJsonDocument::Compact)
                + '\n';
        };
        file.write(line("user", prompt));
        file.write(line("assistant", "answer to " + prompt));
        file.close();
        QFile touched(path);
        // The time is set after the writing file was closed, since flushing later would move it
        // again. Reopening uses ReadWrite because WriteOnly alone would empty the file.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        // The age decides the order in the import list, where the test below expects the newest
        // session at index 0.
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                        QFileDevice::FileModificationTime));
    }

    std::unique_ptr<ImportService> m_service;
    AppWindowPanels m_panels;
};

TEST_F(WindowsEndToEndTest, CtrlKFindsAWorkspaceAndShowsIt)
{
    WindowPanels::install(&m_panels);
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    // Starting from the empty state means the workspace seen at the end can only have come from
    // the search.
    split->showEmptyState();
    QTest::keyClick(window->window(), Qt::Key_K, Qt::ControlModifier);
    auto *panel = split->findChild<QuickSearchWindowController *>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->isVisible());

    QLineEdit *field = panel->view()->searchField();
    QTest::keyClicks(field, QStringLiteral("Feature"));
    // Return acts on the hits of the typed text only: wait for them.
    ASSERT_TRUE(waitUntil([&] {
        // The result is optional and may still belong to a shorter text, so the wait asks for
        // current results, a selected hit, and that hit being the workspace called Feature.
        const auto result = panel->viewModel()->selectedResult();
        return panel->viewModel()->resultsAreCurrent() && result && result->kind == SearchResult::Kind::workspace
            && result->workspace.workspaceName == QLatin1String("Feature");
    }));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(waitUntil([&] {
        return split->contentState().kind == ContentState::Kind::workspace
            && split->contentState().workspace == workspace;
    }));
}

TEST_F(WindowsEndToEndTest, ImportChatBringsTwoWorkspacesAndSelectsTheFirst)
{
    claudeSession("newest question", 1);
    claudeSession("older question", 10);
    claudeSession("oldest question", 100);
    // The project starts collapsed so that the expansion checked at the end must come from the
    // import.
    project->setIsExpanded(false);
    context().save();
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    split->sidebarModel()->loadProjects();
    QCoreApplication::processEvents();
    ProfileProjectListPage *page = split->sidebarView()->currentPage();
    ASSERT_TRUE(page);
    {
        // The caller owns the menu. The scope destroys it after the action has run, before the
        // import window is examined.
        std::unique_ptr<QMenu> menu(page->projectMenu(project));
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Import Chat..."))
                action->trigger();
    }
    ASSERT_EQ(ImportWindowController::openControllers().size(), 1);
    ImportWindowController *controller = ImportWindowController::openControllers().front();
    ASSERT_TRUE(waitUntil([&] { return !controller->viewModel()->isLoading(); }));
    ASSERT_EQ(controller->viewModel()->sessions().size(), 3);
    // Indexes 0 and 2 are picked and 1 is skipped, so importing everything, or just the first two,
    // would not give the names and count checked below.
    controller->viewModel()->toggleSelection(controller->viewModel()->sessions().at(0).id);
    controller->viewModel()->toggleSelection(controller->viewModel()->sessions().at(2).id);
    // Lets the change of selection reach the button before its enabled state is read.
    QCoreApplication::processEvents();
    QPushButton *import = controller->contentView()->importButton();
    ASSERT_TRUE(import->isEnabled());
    import->click();

    // The import window closes itself when the import is done, so an empty list of controllers is
    // the sign to go on.
    ASSERT_TRUE(waitUntil([&] { return ImportWindowController::openControllers().isEmpty(); }, 10000));
    ASSERT_EQ(project->workspaces().size(), 3); // "Feature" and the two imported
    ASSERT_TRUE(split->sidebarModel()->selectedWorkspaceId());
    const auto selected = split->sidebarModel()->workspace(*split->sidebarModel()->selectedWorkspaceId());
    ASSERT_TRUE(selected);
    // The workspace takes its name from the session's prompt, which shows that the first of the
    // two imported was selected and not the last.
    EXPECT_EQ(selected->name(), QStringLiteral("newest question"));
    EXPECT_TRUE(project->isExpanded());
    EXPECT_EQ(split->contentState().workspace, selected);
}

} // namespace
