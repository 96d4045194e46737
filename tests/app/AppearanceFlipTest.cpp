// The main window's pages while the appearance flips light and dark, both ways, and while the text
// size changes: what they show stays readable without a restart.

#include "MenuTestSupport.h"

#include "InkPixels.h"
#include "LongReplies.h"
#include "model/Issue.h"
#include "model/Profile.h"
#include "session/ChatSession.h"
#include "ui/chat/ChatViewController.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/design/Appearance.h"
#include "ui/design/DesignTokens.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FilesView.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/PlannerWidgets.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/design/TextLinesView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;

namespace {

// Undoes what these tests change for the whole process, so a later test does not inherit a dark
// appearance or an open preferences window.
class AppearanceFlipTest : public MenuTest
{
protected:
    void TearDown() override
    {
        // The preferences window goes first, while the rest of the fixture still stands. Deleting
        // a null pointer does nothing, so tests that never opened it are fine.
        delete PreferencesWindowController::current();
        // An empty function unhooks the settings from the design code, so settings changed during
        // the remaining teardown no longer repaint anything.
        AppSettings::setAppearanceApplier({});
        design::applyAppearance(AppSettings::AppearanceMode::light);
        MenuTest::TearDown();
    }
};

// Each page of a window opened in one appearance, shown in the other and back: every text and
// symbol keeps its ink against what is behind it.
TEST_F(AppearanceFlipTest, EveryPageStaysReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    // The name goes into the failure trace, and the function brings the page up in whichever
    // window is being checked.
    struct Page {
        QString name;
        std::function<void(MainSplitViewController &)> show;
    };
    QList<Page> pages = {
        { "chat", [this](MainSplitViewController &split) { split.showChat(chat); } },
        { "workspace", [this](MainSplitViewController &split) { split.showWorkspace(workspace); } },
        { "project overview", [this](MainSplitViewController &split) { split.showProjectInfo(project); } },
    };
    // The closure copies the pointer, not the text. That holds because the names are string
    // literals, which outlive the loop.
    for (const char *tool : { "ports", "terminals", "skills", "agents", "flows", "pulse", "planner" })
        pages.append({ QStringLiteral("tool %1").arg(tool),
                       [tool](MainSplitViewController &split) { split.showTool(QString::fromLatin1(tool)); } });

    // Both starting appearances are needed: a colour fixed when the window is built may stay
    // readable after one flip and vanish after the opposite one. With ten pages, two openings and
    // two appearances shown, this makes 40 checks.
    for (const Mode opened : { Mode::light, Mode::dark }) {
        design::applyAppearance(opened);
        MainWindowController *controller = newWindow();
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        MainSplitViewController *split = controller->splitViewController();
        // A window opened in light is walked through in dark and then in light again; one opened
        // in dark goes the other way round.
        for (const Mode shown : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
            // Flipped before the walk, so in the first pass the pages come up in a window that was
            // built in the other appearance.
            design::applyAppearance(shown);
            for (const Page &page : pages) {
                SCOPED_TRACE(QStringLiteral("opened %1, shown %2, %3")
                                 .arg(opened == Mode::light ? "light" : "dark",
                                      shown == Mode::light ? "light" : "dark", page.name)
                                 .toStdString());
                page.show(*split);
                // Lets the queued layout and paint work run before the window is examined.
                processEvents(20);
                // Compared with an empty list rather than counted, so a failure prints the parts
                // that lost their ink.
                EXPECT_EQ(inklessParts(window), QStringList());
            }
        }
        // The window is dropped before the next round, so the next one is built from nothing in
        // its own appearance.
        windows.clear();
        QCoreApplication::processEvents();
    }
}

// The inspector beside a workspace of a git project with changes, on each of its tabs, and
// holding a planner issue: every text and symbol keeps its ink while the appearance flips.
TEST_F(AppearanceFlipTest, EveryInspectorTabStaysReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    // The same path addProject gives a project named alpha.
    const QString dir = tempPath(QStringLiteral("alpha"));
    ASSERT_TRUE(QDir().mkpath(dir));
    // Hides the fixture's helper of the same name and passes the identity on the command line.
    // With the null device as input, git cannot sit waiting for an answer. A failing command is
    // reported, but the test carries on.
    const auto git = [&dir](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("git"),
                      QStringList { "-c", "user.name=Test User", "-c", "user.email=test@example.com" }
                          + arguments);
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString();
    };
    // Truncating lets the same call create a file or replace its content. The assertion inside
    // leaves just this lambda.
    const auto write = [&dir](const QString &name, const QByteArray &content) {
        QFile file(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // The order sets up the two changes awaited further down: README.md is committed and then
    // edited, so it counts as modified, and notes.txt is written after the commit, so it stays
    // untracked.
    git({ "init", "-q", "-b", "main" });
    write(QStringLiteral("README.md"), "hello\n");
    git({ "add", "." });
    git({ "commit", "-q", "-m", "seed" });
    write(QStringLiteral("README.md"), "hello, world\n");
    write(QStringLiteral("notes.txt"), "new\n");

    // The issue is linked to the workspace so that the plan tab has something to show, and its
    // single checklist item is the one row that the plan and issue pages wait for.
    auto issue = store::make<Issue>(QStringLiteral("Tidy the build"), QStringLiteral("Steps to take first."),
                                    IssueStatus::planned, IssueType::task, IssuePriority::medium, 0, std::nullopt);
    context().insert(issue);
    issue->setProject(project);
    PlannerService::linkWorkspace(workspace, issue);
    PlannerService::addChecklistItem(issue, QStringLiteral("Check the flags"), context());
    context().save();

    // Besides a name and a way to show it, a page here has a test for being filled, because its
    // content arrives some time after the page is chosen.
    struct Page {
        QString name;
        std::function<void(MainSplitViewController &)> show;
        std::function<bool(InspectorView &)> ready;
    };
    // Builds the show function for one tab. The selected issue is cleared first, so the inspector
    // holds the workspace's tabs and not an issue's detail.
    const auto tab = [](InspectorTab shown) {
        return [shown](MainSplitViewController &split) {
            split.inspectorModel()->setSelectedPlannerIssue(nullptr);
            split.inspectorModel()->setSelectedTab(shown);
            split.inspectorModel()->setScrolledTab(shown);
        };
    };
    const auto current = [](InspectorView &inspector) { return inspector.workspacePages()->currentWidget(); };
    const QList<Page> pages = {
        { "files", tab(InspectorTab::files),
          [current](InspectorView &inspector) {
              // The cast gives null while another page is still current, so the wait goes on until
              // the switch has happened.
              auto *files = qobject_cast<FilesView *>(current(inspector));
              // At least the two files written above; the comparison leaves room for further
              // entries in the folder.
              return files && files->isVisible() && files->itemModel()->rowCount() >= 2;
          } },
        { "plan", tab(InspectorTab::plan),
          [](InspectorView &inspector) {
              auto *plan = inspector.findChild<IssuePlanInspectorView *>();
              return plan && plan->isVisible() && plan->checklist()->rowCount() == 1;
          } },
        { "modified", tab(InspectorTab::modified),
          [current](InspectorView &inspector) {
              auto *modified = qobject_cast<ModifiedView *>(current(inspector));
              // Exactly two: the edited README.md and the untracked notes.txt.
              return modified && modified->isVisible() && modified->filesList()->filesModel()->rowCount() == 2;
          } },
        { "issue", [issue](MainSplitViewController &split) { split.selectPlannerIssue(issue); },
          [](InspectorView &inspector) {
              auto *detail = inspector.findChild<IssueDetailInspectorView *>();
              return detail && detail->isVisible() && detail->checklist()->rowCount() == 1;
          } },
    };

    for (const Mode opened : { Mode::light, Mode::dark }) {
        design::applyAppearance(opened);
        MainWindowController *controller = newWindow();
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        MainSplitViewController *split = controller->splitViewController();
        split->showWorkspace(workspace);
        InspectorView *inspector = split->inspectorView();
        // The pages' own readiness tests ask for visible widgets, which they cannot be while the
        // inspector around them is hidden.
        ASSERT_TRUE(waitUntil([&] { return inspector->isVisible(); }));
        for (const Page &page : pages) {
            // Unlike the walk through the main pages, each page here is filled in the opened
            // appearance before any flip, so the flips reach widgets that already exist.
            design::applyAppearance(opened);
            page.show(*split);
            // An unfilled page has little text to lose and could pass without showing anything, so
            // the check waits for the rows. The long limit leaves time for the content to load.
            ASSERT_TRUE(waitUntil([&] { return page.ready(*inspector); }, 30000)) << page.name.toStdString();
            for (const Mode shown : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
                SCOPED_TRACE(QStringLiteral("opened %1, shown %2, %3")
                                 .arg(opened == Mode::light ? "light" : "dark",
                                      shown == Mode::light ? "light" : "dark", page.name)
                                 .toStdString());
                design::applyAppearance(shown);
                processEvents(20);
                EXPECT_EQ(inklessParts(window), QStringList());
                // The issue pages' buttons draw their symbols themselves.
                const QImage picture = window->grab().toImage();
                // Widget positions are in logical units and the picture is in device pixels. At a
                // ratio of 2, a button of 16 by 16 at (10, 20) is cut out as 32 by 32 at (20, 40).
                const qreal ratio = picture.devicePixelRatio();
                for (auto *button : inspector->findChildren<planner::TintedSymbolButton *>()) {
                    // A button that is hidden, scrolled partly out of view or clipped is skipped,
                    // because its crop would hold pixels of whatever lies over or beside it.
                    if (!button->isVisibleTo(window)
                        || button->visibleRegion().boundingRect().size() != button->size())
                        continue;
                    const QRect area(button->mapTo(window, QPoint()) * ratio, button->size() * ratio);
                    const QImage crop = picture.copy(area);
                    // The commonest colour of the crop stands for the button's background. A
                    // symbol painted in that same colour leaves no ink, and the count is then
                    // zero.
                    EXPECT_GT(inkPixels(crop, mostCommonColor(crop)), 0)
                        << button->objectName().toStdString() << " " << button->symbol().toStdString();
                }
            }
        }
        windows.clear();
        QCoreApplication::processEvents();
    }
}

// A chat whose transcript mixes user messages, replies and error lines, shown while Settings →
// Appearance flips light and dark: the rows are measured again and the window lives on.
TEST_F(AppearanceFlipTest, AChatOfMixedRowsSurvivesChoosingAnotherAppearanceInSettings)
{
    using Mode = AppSettings::AppearanceMode;
    // Connects the setting to the real repaint, so a click in the preferences takes the path it
    // takes in the application. TearDown disconnects it again.
    AppSettings::setAppearanceApplier(&design::applyAppearance);
    design::applyAppearance(Mode::light);
    // The messages get times one second apart from here on, which gives them a definite order and
    // keeps them all in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
    int second = 0;
    const auto add = [&](MessageRole role, MessageContentType type, const QString &text) {
        auto message = store::make<Message>(QUuid::createUuid(), role, text, type, std::nullopt,
                                            start.addSecs(++second), std::nullopt, true);
        context().insert(message);
        message->setChat(chat);
    };
    // Four rounds of three messages make the twelve rows the wait below asks for. The replies
    // carry a list and a code block, so their rows differ in height from the plain ones.
    for (int round = 0; round < 4; ++round) {
        add(MessageRole::user, MessageContentType::text, QStringLiteral("Question %1").arg(round));
        add(MessageRole::assistant, MessageContentType::text,
            QStringLiteral("A reply with `code` and a list:\n\n- one\n- two\n\n```cpp\nint x = %1;\n```")
                .arg(round));
        add(MessageRole::system, MessageContentType::error,
            QStringLiteral("The tool stopped: error %1").arg(round));
    }
    context().save();
    // The tool counts as started: its rows stay the chat's (no start of a tool that is not there
    // adds an error row while the stored ones are read).
    const QPointer<ChatSession> session = sessions->session(chat->id(), chat->name(), QString());
    ASSERT_TRUE(session);
    session->setClaudeStarted(true);
    session->setClaudeReady(true);

    MainWindowController *controller = newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->splitViewController()->showChat(chat);
    transcript::TranscriptView *transcriptView = nullptr;
    // The controller and its transcript are fetched again on each poll, since they may not exist
    // yet when the chat is first shown. Asking for live widgets as well as twelve rows makes sure
    // that real row widgets are there to be flipped.
    ASSERT_TRUE(waitUntil(
        [&] {
            ui::ChatViewController *view = controller->splitViewController()->chatViewController();
            transcriptView = view ? view->transcriptView() : nullptr;
            return transcriptView && transcriptView->isVisible() && transcriptView->rowCount() == 12
                && transcriptView->liveWidgetCount() > 3;
        },
        30000));

    PreferencesWindowController::show(PreferencesTab::appearance);
    PreferencesWindowController *preferences = PreferencesWindowController::current();
    ASSERT_TRUE(preferences);
    ASSERT_TRUE(waitUntil([&] { return preferences->shownTab() == PreferencesTab::appearance; }));
    auto *pane = preferences->window()->findChild<AppearancePreferencesView *>();
    ASSERT_TRUE(pane);
    // Attached after the transcript has filled and before the first click, so the measuring done
    // while loading is not counted.
    QSignalSpy remeasured(transcriptView, &transcript::TranscriptView::allHeightsInvalidated);
    // The numbers are positions in the pane's row of buttons: 0 is Auto, 1 Light and 2 Dark.
    // Ending on Auto is why the mode is expected to be system afterwards.
    for (const int choice : { 2, 1, 2, 0 }) { // Dark, Light, Dark, Auto
        pane->modeButtons()[choice]->click();
        // A short turn of the event loop between clicks, so a flip can arrive while work from the
        // one before is still under way.
        processEvents(5);
    }
    // One signal is enough, because several quick flips may be answered by a single measuring.
    EXPECT_TRUE(waitUntil([&] { return remeasured.count() > 0; }));
    EXPECT_EQ(settings->appearanceMode(), Mode::system);
    EXPECT_TRUE(controller->window()->isVisible());
}

// A chat showing the end of a reply of 3 MB while the appearance flips and the text size changes,
// each for the first time and back: each change parses and lays out the text on screen again, not
// the whole reply.
TEST_F(AppearanceFlipTest, AFlipOrATextSizeChangeOverALongReplyLaysOutWhatShows)
{
    using Mode = AppSettings::AppearanceMode;
    design::applyAppearance(Mode::light);
    // A fixed starting scale, so that the 1.25 below is a real change and the last step returns to
    // the look the test began with.
    settings->setTextSizeScale(1.0);
    auto prompt = store::make<Message>(
        QUuid::createUuid(), MessageRole::user, QStringLiteral("Write at length"), MessageContentType::text,
        std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-60), std::nullopt, true);
    context().insert(prompt);
    prompt->setChat(chat);
    // Dated after the prompt, which makes the reply the last row and its end the place where the
    // transcript comes to rest.
    auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, replyParagraphs(3'000'000),
                                      MessageContentType::text, std::nullopt,
                                      QDateTime::currentDateTimeUtc().addSecs(-30), std::nullopt, true);
    context().insert(reply);
    reply->setChat(chat);
    context().save();

    MainWindowController *controller = newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->splitViewController()->showChat(chat);
    ui::ChatViewController *chatView = nullptr;
    transcript::TranscriptView *view = nullptr;
    // Finds the reply's row by message id and sets chatView and view on the way. It is called
    // afresh each time, because a change may replace the row's widget. Null means there is no
    // transcript, no such item, or no reply widget at that row.
    const auto replyView = [&]() -> transcript::AssistantMessageRowView * {
        chatView = controller->splitViewController()->chatViewController();
        view = chatView ? chatView->transcriptView() : nullptr;
        if (!view)
            return nullptr;
        for (size_t r = 0; r < chatView->displayItems().size(); ++r) {
            const auto &item = chatView->displayItems()[r];
            if (item.message && item.message->id() == reply->id())
                return qobject_cast<transcript::AssistantMessageRowView *>(view->rowWidget(int(r)));
        }
        return nullptr;
    };
    // The first operand has to stay first: its call to replyView() refreshes view and chatView,
    // which the others dereference. Settled means that the visible text is laid out, the view
    // rests within a pixel of the bottom and neither the transcript nor the update queue has work
    // left.
    const auto settled = [&] {
        return shownTextIsLaidOut(replyView()) && view->distanceFromBottom() < 1
            && !view->hasPendingRefinement() && !chatView->updateCoalescer().hasPending();
    };
    ASSERT_TRUE(waitUntil(settled, 30000));

    // The steps build on each other: the text grows while dark, the flip to light happens at the
    // larger size, and the last step restores the start.
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        { "dark", [] { design::applyAppearance(Mode::dark); } },
        { "larger text", [this] { settings->setTextSizeScale(1.25); } },
        { "light", [] { design::applyAppearance(Mode::light); } },
        { "text size back", [this] { settings->setTextSizeScale(1.0); } },
    };
    for (const auto &c : changes) {
        QSignalSpy remeasured(view, &transcript::TranscriptView::allHeightsInvalidated);
        // Rendered again in the new look (or made anew in it).
        const QPointer<transcript::AssistantMessageBlockView> shown = replyView()->blockView();
        // Read before the change, so that a higher count later proves a new rendering of the same
        // widget.
        const int renders = shown->renderCount();
        const auto rendered = [&] {
            // If the old block view was destroyed, its guarded pointer is null and differs from
            // the new one, so the count is never read through it.
            return replyView() && (replyView()->blockView() != shown || shown->renderCount() > renders);
        };
        // These are running totals for the whole process. Only the difference across the change
        // tells what this step cost, so both are read just before it.
        const qint64 parsed = transcript::MarkdownRenderer::charactersParsed();
        const qint64 wrapped = transcript::TextBlockWidget::totalCharactersWrapped();
        c.change();
        // Being settled is not enough, since the view is still settled from the previous step
        // before the change takes effect. The signal and the new rendering show that the work has
        // begun, and settled() that it is over.
        ASSERT_TRUE(waitUntil([&] { return remeasured.count() > 0 && rendered() && settled(); }, 30000))
            << c.what;
        // The limits are multiples of one chunk and one run, so they do not grow with the reply.
        // Work that covered all 3,000,000 characters would show up here even if it finished in
        // time.
        EXPECT_LT(transcript::MarkdownRenderer::charactersParsed() - parsed,
                  8 * transcript::MarkdownRenderer::kChunkLength)
            << c.what;
        EXPECT_LT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped,
                  5 * transcript::TextBlockWidget::deferredRunLength)
            << c.what;
    }
}

// The diff window's and the file preview's text panes, open while Settings → Appearance flips to
// Dark and back: each pane is drawn as in a window opened in that appearance, colours of the text
// and its background alike.
TEST_F(AppearanceFlipTest, TheDiffAndPreviewTextPanesFollowChoosingAnotherAppearanceInSettings)
{
    using Mode = AppSettings::AppearanceMode;
    AppSettings::setAppearanceApplier(&design::applyAppearance);
    design::applyAppearance(Mode::light);
    const QString path = tempPath(QStringLiteral("greeting.py"));
    {
        // The scope closes the file, which flushes it to disk before any window reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import sys\n\n# Says hello.\ndef greet(name):\n    return 'hello ' + name\n\n"
                   "print(greet(sys.argv[1]), 42)\n");
    }
    // Differs from the file in its import, its quotes and its last line, so the two diff panes
    // show different text. Keywords, strings, a comment and a number give the highlighter several
    // colours to get right.
    const QString edited = QStringLiteral("import os\n\n# Says hello.\ndef greet(name):\n"
                                          "    return \"hi \" + name\n\nprint(greet(os.getlogin()), 7)\n");
    // One diff window and one preview of the same file, handled as a set. The pointers are
    // borrowed: close() shuts the windows and deletes nothing itself.
    struct Windows {
        DiffWindowController *diff = nullptr;
        FilePreviewWindowController *preview = nullptr;
        QList<QWidget *> panes() const
        {
            return { diff->leftTextView(), diff->rightTextView(), preview->textView() };
        }
        // One pixel format throughout, so that comparing two pictures compares colours and not how
        // they are stored.
        QList<QImage> pictures() const
        {
            QList<QImage> out;
            for (QWidget *pane : panes())
                out << pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return out;
        }
        void close() const
        {
            diff->window()->close();
            preview->window()->close();
        }
    };
    const auto open = [&] {
        Windows windows;
        windows.diff = DiffWindowController::openComparison(QUrl::fromLocalFile(path), edited);
        windows.preview = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
        // Reported with EXPECT because a fatal assertion returns nothing and cannot stand in a
        // lambda that returns a value.
        EXPECT_TRUE(waitUntil([&] {
            return windows.diff->layout() == DiffView::Layout::sideBySide && !windows.preview->isLoading();
        }));
        return windows;
    };
    // Gives the pictures once two rounds agree, and an empty list while they still differ, which
    // callers read as not yet.
    const auto settled = [](const Windows &windows) {
        // Drawn twice alike: the highlighting is on.
        const QList<QImage> first = windows.pictures();
        processEvents(20);
        return first == windows.pictures() ? first : QList<QImage>();
    };
    const Windows live = open();
    QList<QImage> light;
    // The assignment inside the condition keeps the pictures of the successful poll, so the
    // reference is exactly what was found stable.
    ASSERT_TRUE(waitUntil([&] { return !(light = settled(live)).isEmpty(); }));

    PreferencesWindowController::show(PreferencesTab::appearance);
    PreferencesWindowController *preferences = PreferencesWindowController::current();
    ASSERT_TRUE(preferences);
    ASSERT_TRUE(waitUntil([&] { return preferences->shownTab() == PreferencesTab::appearance; }));
    auto *pane = preferences->window()->findChild<AppearancePreferencesView *>();
    ASSERT_TRUE(pane);
    pane->modeButtons()[2]->click(); // Dark
    ASSERT_EQ(settings->appearanceMode(), Mode::dark);
    // A second set opened after the switch is the reference for Dark. It shows the same file and
    // the same edited text, so appearance is the one thing that could set it apart from the live
    // set.
    const Windows fresh = open();
    QList<QImage> dark;
    ASSERT_TRUE(waitUntil([&] { return !(dark = settled(fresh)).isEmpty(); }));
    // In the order in which panes() returns them, since the loops pair them by index.
    const QStringList names { "diff, left", "diff, right", "preview" };
    for (int i = 0; i < names.size(); ++i) {
        // Lightness runs from 0 to 255, so below 128 is the darker half. This and the next check
        // prove that the reference itself is dark and unlike the light pictures; otherwise the
        // comparison with the live windows could pass with nothing changed.
        EXPECT_LT(mostCommonColor(dark[i]).lightness(), 128) << names[i].toStdString();
        EXPECT_NE(dark[i], light[i]) << names[i].toStdString();
    }
    QList<QImage> shown;
    // The last pictures taken stay in shown even when the wait runs out, so the loop after it can
    // say which pane lagged behind and with what background.
    EXPECT_TRUE(waitUntil([&] { return (shown = live.pictures()) == dark; }));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE(shown[i] == dark[i])
            << names[i].toStdString() << ": its background is "
            << mostCommonColor(shown[i]).name().toStdString() << ", a window opened in Dark has "
            << mostCommonColor(dark[i]).name().toStdString();
    fresh.close();

    pane->modeButtons()[1]->click(); // Light
    // Compared with the pictures from before the first flip: the way back must restore the very
    // same pixels.
    EXPECT_TRUE(waitUntil([&] { return live.pictures() == light; }));
    live.close();
}

} // namespace

namespace {

// The texts a page shows with the size each is drawn at.
QStringList textSizes(QWidget *window)
{
    // One entry per text, such as "Overview: 13" for a label drawn at 13 pixels.
    QStringList sizes;
    for (QWidget *part : window->findChildren<QWidget *>()) {
        // Parts on pages that are not showing are left out, as they may not have been styled for
        // the current size yet.
        if (!part->isVisibleTo(window))
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(part))
            text = label->text();
        else if (auto *edit = qobject_cast<QTextEdit *>(part))
            text = QStringLiteral("[editor] ") + edit->toPlainText();
        else if (auto *field = qobject_cast<QLineEdit *>(part))
            text = QStringLiteral("[field] ") + field->text();
        else
            continue;
        if (text.trimmed().isEmpty())
            continue;
        // Cut to 30 characters and freed of line breaks to keep entries short. QFontInfo reports
        // the pixel size of the font really used, even where the size was set in points.
        sizes << QStringLiteral("%1: %2").arg(text.left(30).simplified()).arg(QFontInfo(part->font()).pixelSize());
    }
    return sizes;
}

// The chat and the overview, open while the text size changes, show each text at the size a
// window opened at that text size shows it.
TEST_F(AppearanceFlipTest, ATextSizeChangeReachesTheChatAndTheOverviewWithoutARestart)
{
    struct Page {
        QString name;
        std::function<void(MainSplitViewController &)> show;
    };
    const Page pages[] = {
        { "chat", [this](MainSplitViewController &split) { split.showChat(chat); } },
        { "project overview", [this](MainSplitViewController &split) { split.showProjectInfo(project); } },
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.name.toStdString());
        // Each page starts from the normal size, so its first reading is comparable and the step
        // to 1.5 is a change.
        settings->setTextSizeScale(1.0);
        MainWindowController *live = newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(live->window()));
        page.show(*live->splitViewController());
        processEvents(20);
        const QStringList before = textSizes(live->window());
        settings->setTextSizeScale(1.5);
        processEvents(20);
        // The readings are plain strings, so they remain usable after the window they came from
        // has been dropped.
        const QStringList changed = textSizes(live->window());
        windows.clear(); // a chat shows in one window at a time
        QCoreApplication::processEvents();

        MainWindowController *opened = newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(opened->window()));
        page.show(*opened->splitViewController());
        processEvents(20);
        const QStringList fresh = textSizes(opened->window());
        // Guards the comparison below: if the size had no effect at all, the live and the new
        // window would agree trivially.
        EXPECT_NE(fresh, before) << "the larger text size shows";
        // Texts of a page still loading (its checks run in the background) come and go; every text
        // both windows show is at one size.
        QStringList freshLabels;
        // Takes what stands before the first ": ", so "Overview: 13" gives "Overview". A text with
        // a colon of its own is shortened, but alike in both lists.
        for (const QString &text : fresh)
            freshLabels << text.section(QStringLiteral(": "), 0, 0);
        QStringList shared;
        for (const QString &text : changed)
            if (freshLabels.contains(text.section(QStringLiteral(": "), 0, 0)))
                shared << text;
        // Without a shared text the loop that follows would check nothing and pass.
        EXPECT_FALSE(shared.isEmpty());
        // The whole entry is looked up, size included: if the new window has "Overview: 20", a
        // live "Overview: 13" fails.
        for (const QString &text : shared)
            EXPECT_TRUE(fresh.contains(text)) << text.toStdString();
        // Restored before the window goes, so that the next page and later tests do not start
        // enlarged.
        settings->setTextSizeScale(1.0);
        windows.clear();
        QCoreApplication::processEvents();
    }
}


// A live change of the text size, as the settings make it: the workspace header's title is laid out
// again for its new font (whole, not cut, while it fits), the sidebar's rows grow to hold both their
// lines, and a window opened at that size shows the same.
TEST_F(AppearanceFlipTest, HeaderTitleAndSidebarRowsFollowALiveTextSizeChange)
{
    workspace->setName(QStringLiteral("New Workspace"));
    workspace->setAutomationStatus(AutomationRunStatus::planning);
    // Comes after the name and status are set, because its save writes those too.
    listUnderSignedInProfile(project);
    settings->setTextSizeScale(1.0);
    MainWindowController *controller = newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    MainSplitViewController *split = controller->splitViewController();
    split->showWorkspace(workspace);
    ui::ChatViewController *chatView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chatView = split->chatViewController();
        return chatView && chatView->titleLabel()->text() == QStringLiteral("New Workspace");
    }));
    QTreeView *tree = nullptr;
    // The tree is searched for by object name and counts as found once it has a model, since
    // rowNamed reads rows through it.
    ASSERT_TRUE(waitUntil([&] {
        tree = controller->window()->findChild<QTreeView *>(QStringLiteral("projectTree"));
        return tree && tree->model();
    }));
    // Looks at each project and then at the workspaces under it, and returns the first match.
    // Callers ask again on each poll instead of keeping the index, which could go stale when the
    // model changes. An invalid index has an empty rectangle, so a missing row never passes for a
    // tall one.
    const auto rowNamed = [tree](const QString &name) {
        QAbstractItemModel *model = tree->model();
        for (int p = 0; p < model->rowCount(); ++p) {
            const QModelIndex project = model->index(p, 0);
            if (project.data(sidebar_roles::name).toString() == name)
                return project;
            for (int w = 0; w < model->rowCount(project); ++w)
                if (model->index(w, 0, project).data(sidebar_roles::name).toString() == name)
                    return model->index(w, 0, project);
        }
        return QModelIndex();
    };
    // Workspace rows sit under their project, and a row inside a collapsed parent has no rectangle
    // to measure.
    tree->expandAll();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("New Workspace").isValid() && rowNamed("alpha").isValid(); }));
    // Kept through all the scales: the same label has to follow, not a replacement made at the new
    // size.
    QLabel *title = chatView->titleLabel();
    // Whole and not cut: the label holds the text at its font.
    const auto titleIsWhole = [&] {
        // The text comparison catches a shortened title, and the width catches one that is
        // complete but clipped by its label.
        return title->text() == QStringLiteral("New Workspace")
            && title->width() >= title->fontMetrics().horizontalAdvance(title->text());
    };
    // A row holds its lines at the sizes the rows use: the name at 13 points and the subtitle at 11
    // for a workspace, the name at 14 for a project, each times the text size.
    const auto lineHeight = [](qreal points, QFont::Weight weight) {
        // Measured from the actual font instead of fixed numbers, so the expected heights suit
        // whatever font the machine provides.
        return QFontMetrics(design::designFont(points, weight, false)).height();
    };
    // Three steps up and then back to normal, so the title's font must shrink as well as grow.
    for (const double scale : { 1.2, 1.4, 1.5, 1.0 }) {
        SCOPED_TRACE(scale);
        settings->setTextSizeScale(scale);
        EXPECT_TRUE(waitUntil([&] {
            // 13 times the scale, rounded to whole pixels: 15.6 gives 16, 18.2 gives 18, 19.5
            // gives 20, and the last step gives 13 again.
            return QFontInfo(title->font()).pixelSize() == qRound(13 * scale) && titleIsWhole();
        })) << title->text().toStdString() << " in " << title->width() << " of "
            << title->fontMetrics().horizontalAdvance(title->text());
        // Name, one pixel between, then subtitle: the least height at which the two lines do not
        // overlap. The row may be taller, as it also has padding to fit.
        const int workspaceLines
            = lineHeight(13 * scale, QFont::Normal) + 1 + lineHeight(11 * scale, QFont::Normal);
        EXPECT_TRUE(waitUntil([&] { return tree->visualRect(rowNamed("New Workspace")).height() >= workspaceLines; }))
            << tree->visualRect(rowNamed("New Workspace")).height() << " for " << workspaceLines;
        EXPECT_TRUE(waitUntil([&] {
            // A project's row is held to its name line alone, in the heavier weight.
            return tree->visualRect(rowNamed("alpha")).height() >= lineHeight(14 * scale, QFont::DemiBold);
        }));
    }
}

} // namespace
