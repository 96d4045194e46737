// A line of 500,000 characters pasted with Ctrl+V (through the clipboard, as a key press) into each
// markdown and plain text editor of the library and overview pages, inside the real main window:
// the agent's and the flow's prompt and description, the skill's body, a page of a skill, and the
// project's memory file. The line is pasted at the end of the text, ten keys are typed, then it is
// pasted again at the end of the grown text and ten keys more, each step run until the editor is
// idle. Measured on the main thread, by its own CPU time:
//   paste_cpu_ms          the key press of the paste and the frame that shows it
//   after_longest_cpu_ms  the longest stretch without a turn of the event loop until the editor is
//                         idle (the pieces of the line coming in, the styling)
//   after_busy_run_ms     the longest run of 5 ms samples the thread was busy in, as a profiler
//                         outside the process sees it
//   after_total_cpu_ms    all the work until the editor is idle
//   paints                the editor's paints until then
//   key_during_cpu_ms     the dearest of three keys typed at once after the paste, with its frame
//   key_cpu_ms            the dearest key, with its frame
// "_again" is the second paste, into the grown text.

#include "BusyRunMeter.h"
#include "StretchMeter.h"
#include "ThreadCpu.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "services/AppSettings.h"
#include "session/SessionManager.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/foundation/IncrementalBlockStyler.h"
#include "ui/foundation/LongLineReveal.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace corvane;

namespace {

// Repeats the six words without a line break, so the result stays one paragraph, with spaces where
// it can wrap. One round is 40 characters, so 500,000 characters are exactly 12,500 rounds.
QString longLine(int length)
{
    QString line;
    // The last word can overshoot the length by up to 11 characters; the spare room avoids a
    // reallocation for it.
    line.reserve(length + 16);
    static const char *const words[] = { "lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur " };
    for (int i = 0; line.size() < length; ++i)
        line += QLatin1String(words[i % 6]);
    // Cuts the last word where needed: a length of 10 builds "lorem ipsum " and keeps "lorem
    // ipsu".
    line.truncate(length);
    return line;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile creates no folders, so the parents are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Turns the event loop until done() holds, or gives up and returns false. The condition is tested
// first, so one that already holds returns without handling any event. The time limit is only
// looked at between turns, so a long event handler can overrun it.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Yields between turns. A loop spinning without a pause would add its own CPU time to the
        // figures that pasteStep takes on this thread.
        QThread::msleep(1);
    }
    return true;
}

// A private home and support folder, a project with a memory file, an agent, a flow and a skill
// with a page, and the real main window over them.
struct PagesWindow {
    // Declared first and so destroyed last, after the members that were opened on files inside it.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<MainWindowController> window;
    store::Ref<Project> project;
    QString home;
    QString repo;

    // The order matters: the environment and path overrides come first, then the files, then the
    // services, and the window last, so that nothing is created before the things it reads from.
    PagesWindow()
    {
        home = dir.filePath(QStringLiteral("home"));
        repo = dir.filePath(QStringLiteral("repo"));
        for (const char *sub : { "home", "support", "repo", "xdg-config", "xdg-data", "xdg-cache" })
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        // HOME and the XDG folders cover code that reads the environment, and the AppPaths
        // overrides below cover code that asks AppPaths. Both must point into the temporary
        // folder, or the run would mix with the user's own files.
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg-config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg-data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("xdg-cache")).toLocal8Bit());
        AppPaths::setHomeOverride(home);
        AppPaths::setApplicationSupportOverride(dir.filePath(QStringLiteral("support")));
        defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        // Only a raw pointer is handed over. The defaults member keeps the object alive, and the
        // destructor must clear the pointer before that member goes.
        UserDefaults::setStandard(defaults.get());
        // Animation frames would add paints and CPU time that do not come from the paste.
        design::Timing::setAnimationsEnabled(false);

        // The openers below find these files by what is written here: the agent and the flow by
        // path, the skill by the name "guide", its page by the name "reference.md". The memory
        // file is taken as loaded once the editor's text starts with "# Notes". Change them
        // together.
        writeFile(home + QStringLiteral("/.claude/agents/helper.md"),
                  "---\nname: helper\ndescription: Helps\n---\n# Prompt\n\nYou review code.\n");
        writeFile(home + QStringLiteral("/.claude/flows/Ship.md"),
                  "---\nname: Ship\ndescription: Ships\n---\n# Coordinate\n\nShip it.\n");
        writeFile(home + QStringLiteral("/.claude/skills/guide/SKILL.md"),
                  "---\nname: guide\ndescription: Guides\n---\n\n# Guide\n\nSkill body\n");
        writeFile(home + QStringLiteral("/.claude/skills/guide/reference.md"), "# Reference\n\nA page.\n");
        writeFile(repo + QStringLiteral("/CLAUDE.md"), "# Notes\n\nBuild with make.\n");

        container = openModelContainer().container;
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(container);
        SessionManager::setShared(sessions.get());
        store::ModelContext &context = container->mainContext();
        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context.insert(project);
        // Saved before the window is made, so the project is already in the store when the window
        // comes up.
        context.save();

        window = std::make_unique<MainWindowController>(container, 1);
        window->splitViewController()->setAnimationDuration(0);
        window->showWindow();
        window->bringToFront();
        // A widget has the keyboard focus only in an active window. If this fails, the benchmark's
        // later wait for the focus runs to its time limit.
        if (!QTest::qWaitForWindowActive(window->window()))
            qWarning("the window never became active");
    }
    // Takes things down against the order of construction. The window goes first, because it was
    // built over the container and the shared services, and each shared pointer is cleared before
    // its object is deleted.
    ~PagesWindow()
    {
        window.reset();
        sessions->closeAll();
        // Lets work queued by closing the sessions run while the manager and the settings still
        // exist.
        QCoreApplication::processEvents();
        SessionManager::setShared(nullptr);
        sessions.reset();
        AppSettings::setShared(nullptr);
        settings.reset();
        container.reset();
        UserDefaults::setStandard(nullptr);
        // Lifts the overrides, so no path into the removed folder stays behind. The next
        // iteration's window sets its own.
        AppPaths::setHomeOverride({});
        AppPaths::setApplicationSupportOverride({});
    }
    MainSplitViewController *split() const { return window->splitViewController(); }

    // Opens a file the way a user does: shows the tool, finds the file's row in the reloaded grid
    // and clicks it. The agents and flows pages both fit, because they offer the same model() and
    // grid() calls. Returns null when the tool's page has another type or the click opened no
    // detail.
    template<class Page> Page *openLibraryFile(const QString &tool, const QString &path)
    {
        split()->showTool(tool);
        auto *page = qobject_cast<Page *>(split()->toolPage(tool));
        if (!page)
            return nullptr;
        // Back to the grid first, because the click below needs the grid and not an open detail.
        if (page->model()->hasDetail())
            page->model()->showGrid();
        page->model()->reloadAll();
        int row = -1;
        waitFor([&] {
            // Until loading ends, the items may still be the list from before the reload, and a
            // row taken from it could point at another file afterwards.
            if (page->model()->isLoading())
                return false;
            const auto &items = page->model()->items();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i]->filePath() == path)
                    row = int(i);
            return row >= 0;
        });
        QListView *grid = page->grid();
        const QModelIndex index = grid->model()->index(row, 0);
        // visualRect is in viewport coordinates, so a row that is scrolled out of view has no
        // place to click.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        return page->model()->hasDetail() ? page : nullptr;
    }
    // Follows the same steps as openLibraryFile, but the skills page tracks its place in a
    // navigation state, and the card is matched by the skill's name instead of a path.
    SkillsOverviewToolView *openSkill()
    {
        split()->showTool(QStringLiteral("skills"));
        auto *page = qobject_cast<SkillsOverviewToolView *>(split()->toolPage(QStringLiteral("skills")));
        if (!page)
            return nullptr;
        if (!page->model()->navState().isGrid())
            page->model()->back();
        page->model()->reload();
        int row = -1;
        waitFor([&] {
            if (page->model()->isLoading())
                return false;
            const auto &cards = page->grid()->cardModel()->cards();
            for (std::size_t i = 0; i < cards.size(); ++i)
                if (cards[i].name == QStringLiteral("guide"))
                    row = int(i);
            return row >= 0;
        });
        SkillsGridView *grid = page->grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->cardModel()->index(row)).center());
        // Still being on the grid means the click opened nothing.
        return page->model()->navState().isGrid() ? nullptr : page;
    }
    // Opens the skill first, then picks its page through the inspector's model, not by a click.
    // Null when the skill does not open or the page is not listed in time.
    PageEditorView *openSkillPage()
    {
        SkillsOverviewToolView *skills = openSkill();
        if (!skills)
            return nullptr;
        InspectorViewModel *inspector = split()->inspectorModel();
        std::optional<SkillPage> page;
        // The inspector may list the pages some time after the skill opens, so they are polled
        // for; page stays empty if "reference.md" never turns up.
        waitFor([&] {
            for (const SkillPage &candidate : inspector->skillPages())
                if (candidate.name == QStringLiteral("reference.md"))
                    page = candidate;
            return page.has_value();
        });
        if (!page)
            return nullptr;
        inspector->setSelectedSkillPage(*page);
        // A hidden editor cannot take the focus that the benchmark asks for next.
        waitFor([&] { return skills->pageEditor()->isVisible(); });
        return skills->pageEditor();
    }
    ui::OverviewMemoryEditor *openMemoryFile()
    {
        split()->showProjectInfo(project);
        ui::ProjectOverviewView *page = split()->projectOverview();
        ui::OverviewMemoryCard *card = nullptr;
        // The cards are polled for, and the file's full URL decides which one is meant.
        waitFor([&] {
            for (auto *c : page->memorySection()->cards())
                if (c->file().path == QUrl::fromLocalFile(repo + QStringLiteral("/CLAUDE.md")))
                    card = c;
            return card != nullptr;
        });
        if (!card)
            return nullptr;
        QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(30, 10));
        // Waits for the text as well as the mode. The paste goes to the end of the text, so the
        // file's content must be in the editor before it.
        waitFor([&] {
            return page->mode() == ui::ProjectOverviewView::Mode::memoryFile
                && page->memoryEditor()->editor()->text().startsWith(QStringLiteral("# Notes"));
        });
        return page->memoryEditor();
    }
};

// The values are the benchmark's arguments, 0 for agentPrompt to 5 for agentDescription. A new
// entry at the end needs the DenseRange below widened, and a change of order renames the results.
enum class PageEditor { agentPrompt, flowPrompt, skillBody, skillPage, memoryFile, agentDescription };

// The editor's widget that takes the keys, once its page shows it.
QAbstractScrollArea *openEditor(PagesWindow &pages, PageEditor kind)
{
    switch (kind) {
    case PageEditor::agentPrompt:
    case PageEditor::agentDescription: {
        auto *page = pages.openLibraryFile<AgentsOverviewToolView>(
            QStringLiteral("agents"), pages.home + QStringLiteral("/.claude/agents/helper.md"));
        if (!page)
            return nullptr;
        // The description is the plain text editor. findChild returns the first one in the page's
        // tree, so another QPlainTextEdit on that page could be taken in its place.
        if (kind == PageEditor::agentDescription)
            return page->findChild<QPlainTextEdit *>();
        return page->promptEditor()->textView();
    }
    case PageEditor::flowPrompt: {
        auto *page = pages.openLibraryFile<FlowsOverviewToolView>(
            QStringLiteral("flows"), pages.home + QStringLiteral("/.claude/flows/Ship.md"));
        return page ? page->promptEditor()->textView() : nullptr;
    }
    case PageEditor::skillBody: {
        SkillsOverviewToolView *page = pages.openSkill();
        return page ? page->detailView()->editor()->textView() : nullptr;
    }
    case PageEditor::skillPage: {
        PageEditorView *page = pages.openSkillPage();
        return page ? page->editor()->textView() : nullptr;
    }
    case PageEditor::memoryFile: {
        ui::OverviewMemoryEditor *editor = pages.openMemoryFile();
        return editor ? editor->editor()->textView() : nullptr;
    }
    }
    // Reached only for a number outside the enum, which the cast from the benchmark's argument
    // would let through.
    return nullptr;
}

// Whether the editor's long-line reveal and styling are done.
bool editorIdle(QWidget *editor)
{
    // Searches from the parent down, so it finds helpers owned by the editor as well as those
    // owned by the widget around it. An editor with neither kind of helper counts as idle at once.
    QWidget *holder = editor->parentWidget() ? editor->parentWidget() : editor;
    for (const ui::LongLineReveal *reveal : holder->findChildren<ui::LongLineReveal *>())
        if (reveal->isRevealing())
            return false;
    for (const ui::IncrementalBlockStyler *styler : holder->findChildren<ui::IncrementalBlockStyler *>())
        if (styler->isStylingPending())
            return false;
    return true;
}

// Each figure is the worst one seen, raised with std::max over the keys and over the iterations,
// so all start at 0.
struct Figures {
    double paste = 0;
    double afterLongest = 0;
    double afterRun = 0;
    double afterTotal = 0;
    double paints = 0;
    double keyDuring = 0;
    double key = 0;
};

// Qt counts the closing paragraph separator too, so an empty document gives 1; only the difference
// of two counts is used. A view that is not a QTextEdit must be a QPlainTextEdit, since the cast
// below does not check.
int characters(QAbstractScrollArea *view)
{
    if (auto *rich = qobject_cast<QTextEdit *>(view))
        return rich->document()->characterCount();
    return static_cast<QPlainTextEdit *>(view)->document()->characterCount();
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    // Watches through an event filter, so the widget needs no change. The widget must outlive the
    // counter, whose destructor still calls it.
    explicit PaintCounter(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Lets every event go on to the widget; true would swallow the paints being counted.
        return false;
    }

private:
    QWidget *m_widget;
};

// A key and the frame that shows it; its main-thread CPU.
double typeKey(QAbstractScrollArea *view, QMainWindow *window, char key)
{
    const double start = bench::threadCpuMs();
    // The key is handled inside this call, the event loop then runs what it queued, and the
    // repaint draws the window at once. CPU time is taken and not wall time, so waiting for other
    // threads or processes does not count.
    QTest::keyClick(view, key);
    QCoreApplication::processEvents();
    window->repaint();
    return bench::threadCpuMs() - start;
}

// The paste and its frame, three keys typed at once after it, then what it left to do until the
// editor is idle and 300 ms more. False when the line did not go in.
bool pasteStep(QAbstractScrollArea *view, QMainWindow *window, Figures &figures)
{
    // Ctrl+End puts the cursor behind all the text. Its events are handled before the meters
    // start, so that the move is not counted.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const int before = characters(view);
    bench::BusyRunMeter busy;
    bench::StretchMeter meter(bench::BusyRunMeter::sampleMs);
    // A scroll area draws its content on its viewport, so that is where the paint events arrive.
    PaintCounter painted(view->viewport());
    const double start = bench::threadCpuMs();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    window->repaint();
    const double pasted = bench::threadCpuMs();
    figures.paste = std::max(figures.paste, pasted - start);
    // Typed without waiting for the editor to become idle, so these keys meet whatever work the
    // paste has left behind.
    for (const char key : { 'q', 'r', 's' })
        figures.keyDuring = std::max(figures.keyDuring, typeKey(view, window, key));
    waitFor([&] { return editorIdle(view); });
    QElapsedTimer quiet;
    quiet.start();
    // Keeps the event loop turning after the editor is idle, so work that a timer starts within
    // those 300 ms is measured too.
    waitFor([&] { return quiet.elapsed() > 300; });
    // Counted from the end of the paste's frame, so it includes the three keys above and the
    // waiting loops' own polling.
    figures.afterTotal = std::max(figures.afterTotal, bench::threadCpuMs() - pasted);
    busy.stop();
    figures.afterRun = std::max(figures.afterRun, busy.longestRunCpuMs());
    figures.afterLongest = std::max(figures.afterLongest, meter.longestCpuMs());
    figures.paints = std::max(figures.paints, double(painted.paints));
    // At least, and not exactly, because the three typed keys add to the count. The number must
    // match the length of the line that the benchmark builds.
    return characters(view) >= before + 500'000;
}

// Types two whole words and the start of a third, and keeps the dearest key. It ends with the
// editor idle, so a paste that follows starts from rest.
void keysStep(QAbstractScrollArea *view, QMainWindow *window, Figures &figures)
{
    for (const char key : { 'x', 'y', 'z', ' ', 'a', 'b', 'c', ' ', 'd', 'e' })
        figures.key = std::max(figures.key, typeKey(view, window, key));
    waitFor([&] { return editorIdle(view); });
}

} // namespace

// Arg: a PageEditor.
static void BM_LongLinePastedIntoRealPage(benchmark::State &state)
{
    const QString line = longLine(500'000);
    // Declared outside the loop, so each figure is the worst of all iterations.
    Figures once, again;
    for (auto _ : state) {
        // A new window for each iteration, because the text has grown by a million characters at
        // the end of one. Building and closing it falls inside the benchmark's own time, so the
        // results to read are the counters.
        PagesWindow pages;
        QAbstractScrollArea *view = openEditor(pages, PageEditor(state.range(0)));
        if (!view) {
            state.SkipWithError("the editor did not open");
            return;
        }
        view->setFocus();
        // Keys go in only once the editor has the focus and has finished styling its first text,
        // so that this work is not charged to the paste.
        waitFor([&] { return view->hasFocus() && editorIdle(view); });
        // Put on the clipboard before the meters start; the paste itself then reads it like any
        // other.
        QApplication::clipboard()->setText(line);
        QMainWindow *window = pages.window->window();
        const bool pasted = pasteStep(view, window, once);
        keysStep(view, window, once);
        const bool pastedAgain = pasteStep(view, window, again);
        keysStep(view, window, again);
        // A paste that did not arrive would give very low figures, so the run is reported as an
        // error instead.
        if (!pasted || !pastedAgain) {
            state.SkipWithError("the line did not go in");
            return;
        }
    }
    state.counters["paste_cpu_ms"] = once.paste;
    state.counters["after_longest_cpu_ms"] = once.afterLongest;
    state.counters["after_busy_run_ms"] = once.afterRun;
    state.counters["after_total_cpu_ms"] = once.afterTotal;
    state.counters["paints"] = once.paints;
    state.counters["key_during_cpu_ms"] = once.keyDuring;
    state.counters["key_cpu_ms"] = once.key;
    state.counters["paste_again_cpu_ms"] = again.paste;
    state.counters["after_again_longest_cpu_ms"] = again.afterLongest;
    state.counters["after_again_busy_run_ms"] = again.afterRun;
    state.counters["after_again_total_cpu_ms"] = again.afterTotal;
    state.counters["paints_again"] = again.paints;
    state.counters["key_again_during_cpu_ms"] = again.keyDuring;
    state.counters["key_again_cpu_ms"] = again.key;
}
// Both ends are included, so there are six runs, one for each PageEditor value.
BENCHMARK(BM_LongLinePastedIntoRealPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
