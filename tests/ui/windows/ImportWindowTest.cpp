/*
 * Drives the import window and its preview windows through clicks and keys, over session files
 * written to disk, and checks the pages, labels, open windows and stored workspaces that result.
 * openWindow() opens a window whose view model discovers the project's sessions on a worker, so a
 * test waits for loading to end before it acts. Changes reach the view model at once but the
 * widgets at the next render, hence settle() before many widget checks. An import that created
 * something arrives in m_results and closes its window, while one that created nothing leaves the
 * window open with an error line.
 */
#include "WindowsTestSupport.h"

#include "MainThreadWatch.h"

#include "model/Workspace.h"
#include "ui/design/KestoNSButton.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/ReadOnlyMessageList.h"
#include "ui/windows/ImportPreviewView.h"
#include "ui/windows/ImportSessionList.h"
#include "ui/windows/ImportWindowContentView.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Opens windows the way the application would, with a handler that collects their results. The
// handler captures the fixture, so it must not be called after the test has ended.
class ImportWindowTest : public ImportWindowTestBase
{
protected:
    // Without an argument the window is for the fixture's own project. It is made the active
    // window explicitly, because Qt delivers window shortcuts such as Ctrl+Return to the active
    // window.
    ImportWindowController *openWindow(const store::Ref<Project> &project = {})
    {
        auto *controller = ImportWindowController::open(
            project ? project : m_project, m_container,
            [this](const ImportWindowResult &result) { m_results.push_back(result); });
        QApplication::setActiveWindow(controller->window());
        return controller;
    }
    // Runs what is queued now (the views' renders), once.
    static void settle() { QCoreApplication::processEvents(); }
    // Tells that the view model is done, not that the views have rendered it; call settle() before
    // looking at widgets.
    static bool loaded(ImportWindowController *controller) { return !controller->viewModel()->isLoading(); }

    // The row of a session in the window's list.
    static QRect rowRect(ImportWindowController *controller, const QString &id)
    {
        // Group titles take up rows too, so a session's position in the view model is not its row.
        // The row is found by the id it exposes as its accessible description. An unknown id gives
        // a null rectangle, which callers can detect with isValid().
        ImportWindowContentView *view = controller->contentView();
        for (int row = 0; row < view->listModel()->rowCount(); ++row) {
            const QModelIndex index = view->listModel()->index(row);
            if (index.data(Qt::AccessibleDescriptionRole).toString() == id)
                return view->listView()->visualRect(index);
        }
        return {};
    }

    // Stays empty when no session could be imported, so tests use it to tell a finished import
    // from a failed one.
    std::vector<ImportWindowResult> m_results;
};

// Follows one window from loading to a full selection. The later steps build on the state the
// earlier ones leave, so their order matters.
TEST_F(ImportWindowTest, TheListTheFooterAndTheirStates)
{
    // Shortly after midnight the plain "a minute ago" would be yesterday: at 00:00:30 it gives
    // 23:59:30, and the maximum picks 00:00:01 of today instead.
    const QDateTime now = QDateTime::currentDateTime();
    // A minute ago, but never before midnight: the session belongs under "Today".
    const QString newer = claudeSession("Fix the login bug",
                                        std::max(now.addSecs(-60), QDateTime(now.date(), QTime(0, 0, 1))),
                                        "claude-sonnet");
    const QString older = claudeSession("Add tests", now.addDays(-3));
    auto *controller = openWindow();
    // No events are processed between opening the window and the checks below, so they see it
    // before discovery can deliver anything.
    ImportWindowContentView *view = controller->contentView();

    // Discovery runs on the worker: the window is already there, loading.
    EXPECT_EQ(view->listArea()->currentWidget(), view->loadingPage());
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 session(s)"));
    // isVisibleTo() asks whether the widget would show if the view did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(view->selectToggle()->isVisibleTo(view));
    EXPECT_EQ(view->importButton()->text(), QStringLiteral("Import (0)"));
    EXPECT_FALSE(view->importButton()->isEnabled());
    EXPECT_FALSE(view->modelPicker()->isVisibleTo(view));

    // Waits for the page to change, not just for loading to end, so the list has been rendered
    // when the checks go on.
    ASSERT_TRUE(waitUntil([&] { return view->listArea()->currentWidget() == view->listView(); }));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 session(s)"));
    EXPECT_TRUE(view->modelPicker()->isVisibleTo(view));
    EXPECT_EQ(view->modelPicker()->itemText(0), QStringLiteral("All Models"));
    // The single model found sits at index 2, not 1. The picker steps further down rely on that
    // index.
    EXPECT_EQ(view->modelPicker()->itemText(2), QStringLiteral("claude-sonnet"));
    EXPECT_EQ(view->selectToggle()->text(), QStringLiteral("Select All"));
    // Two groups, each with its title row.
    EXPECT_EQ(view->listModel()->rowCount(), 4);
    EXPECT_EQ(view->listModel()->index(0).data().toString(), QStringLiteral("Today"));
    EXPECT_EQ(view->listModel()->index(2).data().toString(), QStringLiteral("This Week"));

    // A click on the row toggles it; one on "Preview" opens the preview and selects nothing.
    const QRect row = rowRect(controller, newer);
    ASSERT_TRUE(row.isValid());
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list view itself.
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, row.center() - QPoint(100, 0));
    EXPECT_EQ(controller->viewModel()->selectedIds(), QSet<QString> { newer });
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {},
                      view->delegate()->previewButtonRect(row, view->listModel()->index(1)).center());
    EXPECT_EQ(controller->viewModel()->selectedIds(), QSet<QString> { newer });
    ASSERT_EQ(ImportPreviewWindowController::openControllers().size(), 1);
    EXPECT_EQ(ImportPreviewWindowController::openControllers().front()->session().id, newer);
    // The preview is a window of its own, so the import window is made active again before the
    // test goes on with it.
    QApplication::setActiveWindow(controller->window());
    // The selection changed at once in the view model; the button's text and enabled state follow
    // when the view renders.
    settle();
    EXPECT_EQ(view->importButton()->text(), QStringLiteral("Import (1)"));
    EXPECT_TRUE(view->importButton()->isEnabled());
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(controller->viewModel()->selectedIds().isEmpty());

    // No match: the count is 0 and so is the selection, so the toggle reads "Deselect All".
    view->searchField()->setText(QStringLiteral("nothing like it"));
    settle();
    EXPECT_EQ(view->listArea()->currentWidget(), view->noMatchPage());
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 session(s)"));
    EXPECT_EQ(view->selectToggle()->text(), QStringLiteral("Deselect All"));
    // With nothing shown and nothing selected, the click has to leave the selection empty.
    view->selectToggle()->click();
    EXPECT_TRUE(controller->viewModel()->selectedIds().isEmpty());

    // The model picker and the toggle read and write the model.
    view->searchField()->clear();
    view->modelPicker()->setCurrentIndex(2);
    // QComboBox emits activated() when the user picks an item, not when code sets the index, so
    // the signal is sent by hand.
    emit view->modelPicker()->activated(2);
    EXPECT_EQ(controller->viewModel()->modelFilter(), QStringLiteral("claude-sonnet"));
    view->modelPicker()->setCurrentIndex(0);
    emit view->modelPicker()->activated(0);
    EXPECT_FALSE(controller->viewModel()->modelFilter());
    view->selectToggle()->click();
    EXPECT_EQ(controller->viewModel()->selectedIds(), (QSet<QString> { newer, older }));
    settle();
    EXPECT_EQ(view->selectToggle()->text(), QStringLiteral("Deselect All"));
    EXPECT_EQ(view->importButton()->text(), QStringLiteral("Import (2)"));
}

// The session belongs to another folder and must not leak in. Its model must not either: the model
// picker stays hidden although that session names one. The date picker is shown even without
// sessions.
TEST_F(ImportWindowTest, AProjectWithoutSessionsShowsTheEmptyState)
{
    claudeSession("of another project", QDateTime::currentDateTime(), "claude-opus", tempPath("elsewhere"));
    auto *controller = openWindow();
    ImportWindowContentView *view = controller->contentView();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    settle();
    EXPECT_EQ(view->listArea()->currentWidget(), view->emptyPage());
    EXPECT_FALSE(view->modelPicker()->isVisibleTo(view));
    EXPECT_TRUE(view->datePicker()->isVisibleTo(view));
    EXPECT_FALSE(view->selectToggle()->isVisibleTo(view));

    // Ctrl+Return with nothing selected does nothing.
    QTest::keyClick(controller->window(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(controller->viewModel()->isImporting());
}

// When every session fails there is nothing to hand over: the handler is not called, and the
// window keeps the selection so that the import can be tried again.
TEST_F(ImportWindowTest, AllFailingKeepsTheWindowAndTheSelection)
{
    const QString a = claudeSession("first", QDateTime::currentDateTime().addSecs(-60));
    const QString b = claudeSession("second", QDateTime::currentDateTime().addSecs(-120));
    auto *controller = openWindow();
    ImportWindowContentView *view = controller->contentView();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    // Selected while the files still exist. They are removed after discovery, so both sessions
    // stay listed and fail only when imported.
    controller->viewModel()->selectAll();
    QFile::remove(pathOf(a));
    QFile::remove(pathOf(b));
    // Lets the view render the selection, which enables the import button the shortcut depends on.
    settle();

    // These are the conditions for the shortcut to work. Checking them first makes a failure point
    // at the setup, not at the import.
    ASSERT_EQ(QApplication::activeWindow(), controller->window());
    ASSERT_TRUE(view->importButton()->isEnabled());
    ASSERT_TRUE(view->importButton()->isVisible());
    // The key is sent to the search field, as it would be for a user who has just been typing
    // there.
    QTest::keyClick(view->searchField(), Qt::Key_Return, Qt::ControlModifier);
    // A run over missing files may already have ended on a fast machine; while it runs, pressing
    // again starts nothing more (one failure line for the two sessions below).
    if (controller->viewModel()->isImporting())
        QTest::keyClick(view->searchField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !controller->viewModel()->isImporting(); }, 10000));
    settle();

    EXPECT_TRUE(m_results.empty());
    EXPECT_EQ(ImportWindowController::openControllers(), QList<ImportWindowController *> { controller });
    EXPECT_EQ(controller->viewModel()->selectedIds(), (QSet<QString> { a, b }));
    EXPECT_TRUE(view->errorLine()->isVisibleTo(view));
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Failed to import 2 session(s)"));
    EXPECT_FALSE(view->progressLabel()->isVisibleTo(view));
    EXPECT_TRUE(view->importButton()->isEnabled());
    // A failed import must not leave a half-made workspace in the store.
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Workspace>()), 0);
}

// One failure among three does not keep the window open: two workspaces are enough to hand over a
// result, which also carries the failure count.
TEST_F(ImportWindowTest, AnImportHandsOverWhatItCreatedAndCloses)
{
    const QString a = claudeSession("first", QDateTime::currentDateTime().addSecs(-60));
    const QString b = claudeSession("second", QDateTime::currentDateTime().addSecs(-120));
    const QString c = claudeSession("third", QDateTime::currentDateTime().addSecs(-180));
    auto *controller = openWindow();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    controller->viewModel()->selectAll();
    QFile::remove(pathOf(b));
    settle();
    controller->contentView()->importButton()->click();
    // Waits for the result and not for the view model, because the window closes with the import;
    // the test does not use the controller again after this.
    ASSERT_TRUE(waitUntil([&] { return !m_results.empty(); }, 10000));
    EXPECT_TRUE(ImportWindowController::openControllers().isEmpty());
    EXPECT_EQ(m_results.front().workspaceIds.size(), 2u);
    EXPECT_EQ(m_results.front().failures, 1);
}

// Windows are kept per project: opening the same project again returns the existing controller,
// and another project gets its own.
TEST_F(ImportWindowTest, OneWindowPerProject)
{
    auto *first = openWindow();
    auto *again = ImportWindowController::open(m_project, m_container, {});
    EXPECT_EQ(again, first);
    const auto other = addProject(QStringLiteral("Other"), tempPath("other"));
    auto *second = openWindow(other);
    EXPECT_NE(second, first);
    EXPECT_EQ(ImportWindowController::openControllers().size(), 2);

    // Closed, then opened again: a new window that discovers afresh.
    ASSERT_TRUE(waitUntil([&] { return loaded(first); }));
    first->window()->close();
    EXPECT_EQ(ImportWindowController::openControllers(), QList<ImportWindowController *> { second });
    // Written after the first window has closed, so finding it proves that the reopened window did
    // not reuse the earlier, empty list.
    claudeSession("new since", QDateTime::currentDateTime());
    auto *reopened = openWindow();
    // A fast discovery may have answered already; either way the new session is found.
    ASSERT_TRUE(waitUntil([&] { return loaded(reopened); }));
    EXPECT_EQ(reopened->viewModel()->sessions().size(), 1);
}

// Goes from the list to a preview and from there through an import started by the preview's own
// button.
TEST_F(ImportWindowTest, APreviewRaisesItselfAndImportsItsSession)
{
    const QString id = claudeSession("Explain the parser", QDateTime::currentDateTime(), "claude-opus");
    auto *controller = openWindow();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    const ImportableSession session = controller->viewModel()->sessions().front();
    controller->viewModel()->preview(session);
    // The second call for the same session must raise the open preview instead of adding another.
    controller->viewModel()->preview(session);
    ASSERT_EQ(ImportPreviewWindowController::openControllers().size(), 1);
    auto *preview = ImportPreviewWindowController::openControllers().front();
    // While the read runs (a fast one may have ended already) the loading state shows.
    if (preview->view()->isLoading()) {
        EXPECT_EQ(preview->view()->contentArea()->currentWidget(), preview->view()->loadingState());
    }
    ASSERT_TRUE(waitUntil([&] { return !preview->view()->isLoading(); }));
    EXPECT_EQ(preview->view()->contentArea()->currentWidget(), preview->view()->messageList());
    EXPECT_EQ(preview->view()->titleLabel()->text(), QStringLiteral("Explain the parser"));
    // Only the start is compared, up to the separator after the model, as the rest is not fixed by
    // this test.
    EXPECT_TRUE(preview->view()->subtitleLabel()->text().startsWith(
        QStringLiteral("2 messages \u00b7 claude-opus \u00b7 ")))
        << preview->view()->subtitleLabel()->text().toStdString();

    preview->view()->importButton()->click();
    // The preview closes with the click, before the import has finished. The import window closes
    // later, once the result has been handed over.
    EXPECT_TRUE(ImportPreviewWindowController::openControllers().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !m_results.empty(); }, 10000));
    EXPECT_TRUE(ImportWindowController::openControllers().isEmpty());
    ASSERT_EQ(m_results.front().workspaceIds.size(), 1u);
    const auto workspace
        = context().fetchFirst(Workspace::Keys::id == m_results.front().workspaceIds.front());
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->name(), QStringLiteral("Explain the parser"));
    (void)id;
}

// The files are damaged after discovery, so the sessions are still listed. Garbage and a missing
// file both end in the empty state, not in endless loading.
TEST_F(ImportWindowTest, UnreadableSessionsPreviewEmptyAndAFailedSingleImportShows)
{
    const QString garbage = claudeSession("garbage later", QDateTime::currentDateTime().addSecs(-60));
    const QString gone = claudeSession("gone later", QDateTime::currentDateTime().addSecs(-120));
    auto *controller = openWindow();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    writeLines(pathOf(garbage), { "not json at all", "{ neither" });
    QFile::remove(pathOf(gone));
    const auto sessions = controller->viewModel()->sessions();

    for (const ImportableSession &session : sessions) {
        auto *preview = ImportPreviewWindowController::open(session, {});
        ASSERT_TRUE(waitUntil([&] { return !preview->view()->isLoading(); }));
        EXPECT_EQ(preview->view()->contentArea()->currentWidget(), preview->view()->emptyState())
            << session.firstPrompt.toStdString();
        // Closed before the next round, so that front() below can only be the preview opened
        // there.
        preview->window()->close();
    }

    // The missing one's import fails: the import window stays and says so.
    controller->viewModel()->preview(sessions.at(1));
    auto *preview = ImportPreviewWindowController::openControllers().front();
    preview->view()->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return controller->viewModel()->errorMessage().has_value(); }, 10000));
    EXPECT_EQ(controller->viewModel()->errorMessage(), QStringLiteral("Failed to import 1 session(s)"));
    EXPECT_EQ(ImportWindowController::openControllers(), QList<ImportWindowController *> { controller });
    EXPECT_TRUE(m_results.empty());
}

// A preview depends on its import window to carry out the import. Once that window is closed, the
// preview stays open for reading but can no longer start one.
TEST_F(ImportWindowTest, APreviewWhoseImportWindowClosedCannotImport)
{
    claudeSession("orphan", QDateTime::currentDateTime());
    auto *controller = openWindow();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }));
    controller->viewModel()->preview(controller->viewModel()->sessions().front());
    auto *preview = ImportPreviewWindowController::openControllers().front();
    EXPECT_TRUE(preview->view()->importButton()->isEnabled());
    controller->window()->close();
    EXPECT_FALSE(preview->view()->importButton()->isEnabled());
    // Called directly because a click on a disabled button does nothing; the handler has to refuse
    // by itself too.
    preview->importClicked();
    EXPECT_EQ(ImportPreviewWindowController::openControllers().size(), 1);
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Workspace>()), 0);

    // A preview opened without a handler only closes.
    ImportableSession single;
    // Built by hand, with no model and no session file. Without a model the subtitle has two parts
    // and so one separator, where a session with a model has a further one.
    single.id = QStringLiteral("x");
    single.firstPrompt = QStringLiteral("one");
    single.messageCount = 1;
    single.modified = QDateTime::currentDateTime();
    auto *plain = ImportPreviewWindowController::open(single, {});
    EXPECT_EQ(plain->view()->subtitleLabel()->text().count(QStringLiteral(" \u00b7 ")), 1);
    // One message reads as one, in the preview and in the list.
    EXPECT_TRUE(plain->view()->subtitleLabel()->text().startsWith(QStringLiteral("1 message \u00b7 ")));
    EXPECT_TRUE(ImportSessionDelegate::detailText(single, single.modified).startsWith(QStringLiteral("1 message \u2022 ")));
    plain->view()->importButton()->click();
    // The one left is the orphaned preview from above; the plain one closed on its click.
    EXPECT_EQ(ImportPreviewWindowController::openControllers().size(), 1);
}

// Measures how long the main thread is held up while a very long turn is shown cut, then checks
// that the full text can still be had.
TEST_F(ImportWindowTest, APreviewOfAHugePastedLogStaysResponsiveAndShowsItWholeOnRequest)
{
    // A turn holding a pasted log of about 2 MB, with an emoji across the point where it is cut.
    QString log
        = QString(ImportPreviewView::shownLength - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600\n");
    for (int line = 0; log.size() < 2'000'000; ++line)
        log += QStringLiteral("2026-01-01 12:00:%1 ERROR worker %2: connection reset by peer\n")
                   .arg(line % 60, 2, 10, QLatin1Char('0'))
                   .arg(line);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The file goes where the importer looks for this project's sessions. The short question comes
    // first, so the log is the second turn and not the first prompt.
    const QString path = writeLines(
        QDir(homePath())
            .filePath(QStringLiteral(".claude/projects/")
                      + ClaudeSessionImporter::projectFolderName(projectPath()) + "/" + id + ".jsonl"),
        { claudeUser(QStringLiteral("Why does the build fail?")), claudeUser(log),
          claudeAssistantText(QStringLiteral("The worker loses its connection.")) });
    setModified(path, QDateTime::currentDateTime());
    auto *controller = openWindow();
    ASSERT_TRUE(waitUntil([&] { return loaded(controller); }, 10000));
    const ImportableSession session = controller->viewModel()->sessions().front();

    // Started before the preview opens, so that building the window and its first layout are
    // measured as well.
    MainThreadWatch watch;
    auto *preview = ImportPreviewWindowController::open(session, {});
    ImportPreviewView *view = preview->view();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 20000));
    // repaint() paints immediately instead of queueing, which brings the cost of drawing the
    // messages into the measured time.
    view->messageList()->viewport()->repaint();
    QElapsedTimer idle;
    idle.start();
    // Used just to keep events running for 300 ms, so that work queued after loading is measured
    // too; the return value does not matter.
    waitUntil([&] { return idle.elapsed() > 300; });
    // Laying the whole log out took seconds; a slow machine shows the cut one well within this.
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1500));

    // The log is shown cut between characters, with a way to see it whole.
    const auto &items = view->messageList()->source()->items();
    ASSERT_EQ(items.size(), 3u);
    const QString shown = items.at(1).message->content();
    // The emoji takes two UTF-16 units, the first at index shownLength - 1. Cutting at shownLength
    // would keep half of it, so the expected text ends one unit earlier, followed by a blank line
    // and an ellipsis.
    const QString cut = log.left(ImportPreviewView::shownLength - 1) + QStringLiteral("\n\n\u2026");
    // Compared inside EXPECT_TRUE so that a failure prints the length and not the whole text.
    EXPECT_TRUE(shown == cut) << shown.size();
    EXPECT_TRUE(view->isShowingPart());
    EXPECT_TRUE(view->partNotice()->isVisible());
    EXPECT_EQ(items.at(0).message->content(), QStringLiteral("Why does the build fail?"));

    // The preview read only the beginning of the log; Show All reads it whole, off the main thread.
    QTest::mouseClick(view->showAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 20000));
    EXPECT_FALSE(view->isShowingPart());
    EXPECT_FALSE(view->partNotice()->isVisible());
    // The list is fetched again because the messages have been read anew since the first look.
    const auto &whole = view->messageList()->source()->items();
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_TRUE(whole.at(1).message->content() == log) << whole.at(1).message->content().size();
    preview->window()->close();
}

} // namespace
