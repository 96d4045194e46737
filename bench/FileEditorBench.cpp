// The workspace file editor with a 200,000-byte source file: opening it to its first frame
// (target < 150 ms) and one keystroke with the frame that shows it (target < 16 ms). The same for
// a text file near the editor's 10 MiB limit, and a keystroke while a second view of the same
// file follows it. The longest main-thread stretch while a large file loads and while a source
// file is highlighted (target < 16 ms). A 10 MB file of one line and one of 200-character lines,
// each opened, switched away from and back (to another file's tab, and to a chat's tab, which
// closes the editor), typed into 20 times and left idle for 5 s with the caret blinking: the
// longest main-thread stretch of each step (target < 100 ms) and the idle main thread's CPU
// (target < 5 %). A line of 500,000 characters pasted into a small file: the paste, each key after
// it, the switch away and back and Ctrl+Z taking the paste back, each step's longest main-thread
// stretch (target < 100 ms), and the idle main thread's CPU (target < 5 %). Coming back to the
// tab of a 5 MB file of 287,004 ordinary lines after a chat, a small file, another workspace, and
// its first show in a new window: the longest main-thread stretch of each (target < 100 ms).

#include "StretchMeter.h"

#include "git/OpenFileService.h"
#include "ui/design/TextLinesView.h"
#include "ui/files/CodeHighlighter.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

using namespace corvane;

namespace {

// C++ text just under the highlighting limit, so it is drawn highlighted.
QByteArray largeSource()
{
    QByteArray text;
    for (int i = 0; text.size() < 199'000; ++i)
        text += "int function" + QByteArray::number(i) + "(int value) { return value * "
            + QByteArray::number(i) + "; } // note\n";
    return text;
}

// Plain text lines with CRLF endings up to just under 10 MiB: not highlighted.
QByteArray hugeText()
{
    QByteArray text;
    text.reserve(10 * 1024 * 1024);
    for (int i = 0; text.size() < 10 * 1024 * 1024 - 200; ++i)
        text += "line " + QByteArray::number(i) + " of a log an agent wrote, kept as it is\r\n";
    return text;
}

struct BenchEditor {
    QTemporaryDir dir;
    OpenFileService service;
    QUuid workspace = QUuid::createUuid();
    QString path;

    explicit BenchEditor(bool huge = false)
    {
        OpenFileService::setShared(&service);
        path = dir.path() + (huge ? QStringLiteral("/huge.log") : QStringLiteral("/large.cpp"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(huge ? hugeText() : largeSource());
    }
    ~BenchEditor() { OpenFileService::setShared(nullptr); }

    std::unique_ptr<WorkspaceFileEditorViewController> open()
    {
        service.open(QUrl::fromLocalFile(path), workspace);
        auto editor = std::make_unique<WorkspaceFileEditorViewController>(workspace);
        editor->resize(900, 700);
        editor->show();
        return editor;
    }
    void close() { service.close(QUrl::fromLocalFile(path), workspace, false); }
};

void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A large file loads on worker threads: the editor is ready when all of it is shown.
void waitWhole(WorkspaceFileEditorViewController *editor)
{
    waitUntil([editor] { return !editor->textView()->isReadOnly() && editor->textView()->document()->characterCount() - 1 == OpenFileService::shared().activeFile(editor->workspaceId())->text().size(); });
}

void drawFrame(QWidget *widget, QImage &frame)
{
    QCoreApplication::processEvents();
    widget->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

} // namespace

static void BM_EditorOpenLargeFile(benchmark::State &state)
{
    BenchEditor bench(state.range(0) != 0);
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto editor = bench.open();
        drawFrame(editor.get(), frame);
        state.PauseTiming();
        bench.service.close(QUrl::fromLocalFile(bench.path), bench.workspace, false);
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpenLargeFile)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

// The 10 MiB text file: from open to the first frame that shows its first lines (the time), to
// the whole text shown and editable ("whole_ms"), and the longest main-thread stretch on the way.
static void BM_EditorOpenHugeFile(benchmark::State &state)
{
    BenchEditor bench(true);
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    {
        // Once before measuring: what the first editor of a run loads (syntax definitions, fonts).
        auto editor = bench.open();
        waitWhole(editor.get());
        bench.close();
    }
    double whole = 0, longest = 0, longestCpu = 0, firstCpu = 0;
    for (auto _ : state) {
        bench::StretchMeter meter;
        QCoreApplication::processEvents(); // the meter's first tick: the open itself counts
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = bench::threadCpuMs();
        auto editor = bench.open();
        waitUntil([&] { return editor->textView()->document()->characterCount() > 1; });
        drawFrame(editor.get(), frame);
        state.PauseTiming();
        firstCpu += bench::threadCpuMs() - cpuStart;
        waitWhole(editor.get());
        drawFrame(editor.get(), frame);
        whole = std::max(whole, double(clock.nsecsElapsed()) / 1e6);
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        bench.close();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["first_frame_main_cpu_ms"] = firstCpu / double(state.iterations());
    state.counters["whole_ms"] = whole;
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_EditorOpenHugeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The 200,000-byte source file highlighted from the top while idle: the longest main-thread
// stretch from open until the last line is highlighted.
static void BM_EditorHighlightingStretch(benchmark::State &state)
{
    BenchEditor bench;
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    double longest = 0, longestCpu = 0;
    for (auto _ : state) {
        auto editor = bench.open();
        drawFrame(editor.get(), frame);
        auto *highlighter = editor->textView()->document()->findChild<CodeHighlighter *>();
        bench::StretchMeter meter;
        waitUntil([&] { return !highlighter->isStylingPending(); });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.PauseTiming();
        bench.close();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_EditorHighlightingStretch)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_EditorKeystroke(benchmark::State &state)
{
    BenchEditor bench(state.range(0) != 0);
    auto editor = bench.open();
    waitWhole(editor.get());
    // A second view of the same file (another window on the workspace) follows every keystroke.
    std::unique_ptr<WorkspaceFileEditorViewController> second;
    if (state.range(1) != 0) {
        second = std::make_unique<WorkspaceFileEditorViewController>(bench.workspace);
        second->resize(600, 700);
        second->show();
        waitWhole(second.get());
    }
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    drawFrame(editor.get(), frame);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(editor->textView(), &press);
        drawFrame(editor->textView()->viewport(), frame);
    }
}
BENCHMARK(BM_EditorKeystroke)->Args({ 0, 0 })->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_EditorKeystroke)->Args({ 0, 1 })->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_EditorKeystroke)->Args({ 1, 0 })->Unit(benchmark::kMillisecond)->Iterations(50);

namespace {

// 10 MB of one JSON line, or of 200-character lines.
QByteArray tenMegabytes(bool oneLine)
{
    QByteArray text;
    text.reserve(10 * 1000 * 1000 + 256);
    if (oneLine) {
        text += "{\"items\":[";
        for (int i = 0; text.size() < 10 * 1000 * 1000; ++i)
            text += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"entry " + QByteArray::number(i) + "\"},";
        text += "{}]}";
    } else {
        for (int i = 0; text.size() < 10 * 1000 * 1000; ++i)
            text += QByteArray::number(i).rightJustified(9, '0') + ' ' + QByteArray(189, 'x') + '\n';
    }
    return text;
}

// Turns the event loop for `ms` milliseconds.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void sendKey(QWidget *to, Qt::Key code, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(to, &release);
}

// The longest main-thread stretch of a step over the iterations: by the wall clock, and by the
// main thread's own CPU (on a busy machine the wall figure also holds the time the thread waited
// for a core).
struct Longest {
    double wall = 0;
    double cpu = 0;
};

template <typename Step>
void measure(Longest &longest, Step step)
{
    bench::StretchMeter meter;
    QCoreApplication::processEvents(); // the meter's first tick: the step itself counts
    step();
    longest.wall = std::max(longest.wall, meter.longestMs());
    longest.cpu = std::max(longest.cpu, meter.longestCpuMs());
}

// Each step's longest stretches, and the idle main thread's CPU in percent.
void report(benchmark::State &state, std::initializer_list<std::pair<const char *, Longest>> steps,
            double idleCpuPercent)
{
    for (const auto &[step, longest] : steps) {
        state.counters[std::string(step) + "_longest_main_ms"] = longest.wall;
        state.counters[std::string(step) + "_longest_main_cpu_ms"] = longest.cpu;
    }
    state.counters["idle_main_cpu_percent"] = idleCpuPercent;
}

// A workspace's files in the editor as the window takes them: the chat view makes an editor while
// the workspace has an active file and deletes it when a chat's tab is chosen.
struct EditorRoad {
    QTemporaryDir dir;
    OpenFileService service;
    const QUuid workspace = QUuid::createUuid();
    std::unique_ptr<WorkspaceFileEditorViewController> editor;
    QImage frame { 900, 700, QImage::Format_ARGB32_Premultiplied };

    EditorRoad() { OpenFileService::setShared(&service); }
    ~EditorRoad()
    {
        editor.reset();
        OpenFileService::setShared(nullptr);
    }

    QUrl write(const QString &name, const QByteArray &bytes)
    {
        const QUrl url = QUrl::fromLocalFile(dir.path() + '/' + name);
        QFile file(url.toLocalFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return url;
    }
    void makeEditor()
    {
        editor = std::make_unique<WorkspaceFileEditorViewController>(workspace);
        editor->resize(900, 700);
        editor->show();
        editor->activateWindow();
        QApplication::setActiveWindow(editor.get());
    }
    bool ready() const
    {
        const OpenFilePtr file = service.activeFile(workspace);
        return file && !file->isLoading() && editor->isTextComplete();
    }
    void waitReady()
    {
        waitUntil([this] { return ready(); });
    }
    void draw() { drawFrame(editor.get(), frame); }
    // Opened as the workspace's active file, in a new editor, until all of it is shown.
    void open(const QUrl &url)
    {
        service.open(url, workspace);
        makeEditor();
        waitReady();
        draw();
    }
    // To another file's tab and back, then to a chat's tab (which closes the editor) and back.
    void switchAwayAndBack(const QUrl &shown, const QUrl &other)
    {
        service.open(other, workspace);
        draw();
        service.setActiveFile(shown, workspace);
        waitReady();
        draw();
        service.setActiveFile(std::nullopt, workspace);
        editor.reset();
        runFor(50);
        service.setActiveFile(shown, workspace);
        makeEditor();
        waitReady();
        draw();
    }
    // Every file closed without saving, and the editor with them.
    void closeAll()
    {
        editor.reset();
        for (const OpenFilePtr &file : service.openFiles(workspace))
            service.close(file->url, workspace, false);
    }
    // Twenty keys, each with the frame that shows it.
    void typeKeys(QWidget *typed)
    {
        for (int i = 0; i < 20; ++i) {
            sendKey(typed, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::processEvents();
            draw();
        }
        QCoreApplication::processEvents();
    }
    // The main thread's CPU over `ms` idle with the caret blinking, nothing else turning the loop,
    // in percent.
    static double idleCpuPercent(int ms)
    {
        const double cpuStart = bench::threadCpuMs();
        runFor(ms);
        return (bench::threadCpuMs() - cpuStart) / ms * 100;
    }
};

} // namespace

// A 10 MB file of one line or of 200-character lines: opened, switched away from and back, typed
// into and left idle.
static void BM_EditorLargeFileRoad(benchmark::State &state)
{
    const bool oneLine = state.range(0) == 0;
    EditorRoad road;
    const QUrl big = road.write(oneLine ? "data.json" : "log.txt", tenMegabytes(oneLine));
    const QUrl small = road.write("notes.txt", "notes\n");
    Longest open, switching, keys, idle;
    double idleCpu = 0;
    for (auto _ : state) {
        measure(open, [&] { road.open(big); });
        measure(switching, [&] { road.switchAwayAndBack(big, small); });
        WorkspaceFileEditorViewController *editor = road.editor.get();
        QWidget *typed = editor->isShownByLines() ? static_cast<QWidget *>(editor->linesView())
                                                  : static_cast<QWidget *>(editor->textView());
        typed->setFocus();
        measure(keys, [&] { road.typeKeys(typed); });
        state.PauseTiming();
        idleCpu = std::max(idleCpu, EditorRoad::idleCpuPercent(5000));
        measure(idle, [] { runFor(5000); });
        road.closeAll();
        state.ResumeTiming();
    }
    report(state, { { "open", open }, { "switch", switching }, { "keys", keys }, { "idle", idle } }, idleCpu);
}
BENCHMARK(BM_EditorLargeFileRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A line of 500,000 characters pasted with Ctrl+V into a small file, in the window's order: the
// paste, 20 keys after it, the switch to another file's tab and back and to a chat's tab (which
// closes the editor) and back, the idle editor, and Ctrl+Z taking the paste back.
static void BM_EditorPastedLongLine(benchmark::State &state)
{
    EditorRoad road;
    QString line;
    line.reserve(500'000);
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("{\"id\":%1,\"name\":\"entry %1\"},").arg(i);
    line.truncate(500'000);
    Longest paste, keys, switching, undo;
    double idleCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QUrl notes = road.write("notes.txt", "first line\nsecond line\n");
        const QUrl other = road.write("other.txt", "other\n");
        road.open(notes);
        WorkspaceFileEditorViewController *editor = road.editor.get();
        editor->textView()->setFocus();
        editor->textView()->moveCursor(QTextCursor::EndOfLine);
        QApplication::clipboard()->setText(line);
        state.ResumeTiming();
        measure(paste, [&] {
            sendKey(editor->textView(), Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            waitUntil([&] { return editor->isShownByLines() && road.ready(); });
            road.draw();
            QCoreApplication::processEvents();
        });
        measure(keys, [&] {
            road.typeKeys(QApplication::focusWidget() ? QApplication::focusWidget() : editor->linesView());
        });
        measure(switching, [&] {
            road.switchAwayAndBack(notes, other);
            QCoreApplication::processEvents();
        });
        state.PauseTiming();
        idleCpu = std::max(idleCpu, EditorRoad::idleCpuPercent(5000));
        state.ResumeTiming();
        measure(undo, [&] {
            WorkspaceFileEditorViewController *shown = road.editor.get();
            sendKey(shown->linesView(), Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
            waitUntil([&] { return !shown->isShownByLines() && road.ready(); });
            road.draw();
            QCoreApplication::processEvents();
        });
        state.PauseTiming();
        road.closeAll();
        state.ResumeTiming();
    }
    report(state, { { "paste", paste }, { "keys", keys }, { "switch", switching }, { "undo", undo } }, idleCpu);
}
BENCHMARK(BM_EditorPastedLongLine)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {

// 5 MB of JSON in 287,004 ordinary lines.
QByteArray fiveMegabytesOfLines()
{
    QByteArray text = "{\n";
    text.reserve(5'200'000);
    for (int i = 1; i < 287'003; ++i) {
        text.append("  \"").append(QByteArray::number(i, 36)).append("\": ");
        text.append(QByteArray::number(qint64(i) * 7919 % 1000003)).append(",\n");
    }
    text.append("  \"end\": 0 }\n");
    return text;
}

// Editors as a window holds them: each covers its window's content, sized before it shows; a chat
// shown instead deletes it.
struct TabWindow {
    QWidget window;
    std::unique_ptr<WorkspaceFileEditorViewController> editor;
    QImage frame { 900, 700, QImage::Format_ARGB32_Premultiplied };

    TabWindow()
    {
        window.resize(900, 700);
        window.show();
    }
    void show(const QUuid &workspace)
    {
        editor = std::make_unique<WorkspaceFileEditorViewController>(workspace, &window);
        editor->setGeometry(0, 0, 900, 700);
        editor->show();
    }
    bool ready() const
    {
        const OpenFilePtr file = OpenFileService::shared().activeFile(editor->workspaceId());
        return file && !file->isLoading() && editor->isTextComplete();
    }
    // Until all of the file is shown, and the frame that shows it.
    void settle()
    {
        waitUntil([this] { return ready(); });
        drawFrame(&window, frame);
        QCoreApplication::processEvents();
    }
};

} // namespace

// Back to a 5 MB file's tab by each road: the longest main-thread stretch of the way back, from the
// click to the frame that shows the file.
static void BM_EditorBackToLargeFileTab(benchmark::State &state)
{
    QTemporaryDir dir;
    OpenFileService service;
    OpenFileService::setShared(&service);
    const QUuid workspace = QUuid::createUuid();
    const QUuid otherWorkspace = QUuid::createUuid();
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        const QUrl url = QUrl::fromLocalFile(dir.path() + '/' + name);
        QFile file(url.toLocalFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return url;
    };
    const QUrl big = write("data.json", fiveMegabytesOfLines());
    const QUrl small = write("notes.txt", "notes\n");
    const QUrl elsewhere = write("other.txt", "other\n");
    Longest chat, smallFile, otherWorkspace_, newWindow;
    {
        TabWindow window;
        for (auto _ : state) {
            state.PauseTiming();
            service.open(small, workspace);
            service.open(big, workspace);
            window.show(workspace);
            window.settle();
            window.editor->textView()->setFocus();
            window.editor->textView()->moveCursor(QTextCursor::Down);
            state.ResumeTiming();

            // A chat's tab: the editor goes; its tab again: a new editor.
            service.setActiveFile(std::nullopt, workspace);
            window.editor.reset();
            QCoreApplication::processEvents();
            measure(chat, [&] {
                service.setActiveFile(big, workspace);
                window.show(workspace);
                window.settle();
            });

            // A small file's tab in the same editor, and back.
            service.setActiveFile(small, workspace);
            window.settle();
            measure(smallFile, [&] {
                service.setActiveFile(big, workspace);
                window.settle();
            });

            // Another workspace with its own file shown in the window, and back.
            window.editor.reset();
            service.open(elsewhere, otherWorkspace);
            window.show(otherWorkspace);
            window.settle();
            window.editor.reset();
            QCoreApplication::processEvents();
            measure(otherWorkspace_, [&] {
                window.show(workspace);
                window.settle();
            });

            // A new window on the workspace while this one shows the file.
            std::optional<TabWindow> second;
            measure(newWindow, [&] {
                second.emplace();
                second->show(workspace);
                second->settle();
            });
            state.PauseTiming();
            second.reset();
            state.ResumeTiming();

            state.PauseTiming();
            window.editor.reset();
            for (const QUuid &id : { workspace, otherWorkspace }) {
                for (const OpenFilePtr &file : service.openFiles(id))
                    service.close(file->url, id, false);
            }
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    for (const auto &[road, longest] :
         { std::pair { "after_chat", chat }, std::pair { "after_small_file", smallFile },
           std::pair { "after_workspace", otherWorkspace_ }, std::pair { "new_window", newWindow } }) {
        state.counters[std::string(road) + "_longest_main_ms"] = longest.wall;
        state.counters[std::string(road) + "_longest_main_cpu_ms"] = longest.cpu;
    }
    OpenFileService::setShared(nullptr);
}
BENCHMARK(BM_EditorBackToLargeFileTab)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// `bytes` with line `line` (counted from 0) made `text`.
QByteArray withLine(const QByteArray &bytes, int line, const QByteArray &text)
{
    qsizetype start = 0;
    for (int i = 0; i < line; ++i)
        start = bytes.indexOf('\n', start) + 1;
    const qsizetype end = bytes.indexOf('\n', start);
    return bytes.left(start) + text + bytes.mid(end);
}

} // namespace

// A 5 MB file's line far down changed on disk (as `sed -i` does; argument 0), or a line added above
// the lines shown (argument 1), the file's tab left for a small file's and shown again, and the
// change coming with the tab shown: the longest main-thread stretch from the look at the disk to
// the frame that shows the file as it is now ("change_away", "change_shown"), and of the way back
// to the tab ("back").
static void BM_EditorLargeFileChangedOnDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    OpenFileService service;
    OpenFileService::setShared(&service);
    const QUuid workspace = QUuid::createUuid();
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        const QUrl url = QUrl::fromLocalFile(dir.path() + '/' + name);
        QFile file(url.toLocalFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return url;
    };
    QByteArray bytes = fiveMegabytesOfLines();
    const QUrl big = write("data.json", bytes);
    const QUrl small = write("notes.txt", "notes\n");
    Longest away, back, shown;
    {
        TabWindow window;
        service.open(small, workspace);
        service.open(big, workspace);
        const OpenFilePtr file = service.activeFile(workspace);
        window.show(workspace);
        window.settle();
        SaveableTextView *text = window.editor->textView();
        text->setFocus();
        for (int i = 0; i < 3; ++i)
            sendKey(text, Qt::Key_PageDown, Qt::NoModifier, QString());
        sendKey(text, Qt::Key_Down, Qt::ShiftModifier, QString());
        int round = 0;
        // The line changed, then a look at the disk until the file holds what is there.
        const auto changeOnDisk = [&] {
            ++round;
            const QByteArray changed = "  \"changed\": " + QByteArray::number(round) + QByteArray(round % 7, ' ') + ",";
            bytes = state.range(0) == 0 ? withLine(bytes, 250'000, changed)
                                        : withLine(bytes, 10, changed + "\n  \"added\": " + QByteArray::number(round) + ",");
            write("data.json", bytes);
            return file->revision();
        };
        const auto takeChange = [&](quint64 revision) {
            service.checkFilesOnDisk();
            waitUntil([&] { return file->revision() != revision && !service.activeFile(workspace)->isLoading(); });
        };
        for (auto _ : state) {
            state.PauseTiming();
            service.setActiveFile(small, workspace);
            window.settle();
            const quint64 before = changeOnDisk();
            state.ResumeTiming();
            measure(away, [&] {
                takeChange(before);
                drawFrame(&window.window, window.frame);
            });
            measure(back, [&] {
                service.setActiveFile(big, workspace);
                window.settle();
            });
            state.PauseTiming();
            const quint64 shownBefore = changeOnDisk();
            state.ResumeTiming();
            measure(shown, [&] {
                takeChange(shownBefore);
                window.settle();
            });
        }
        window.editor.reset();
        service.close(big, workspace, false);
        service.close(small, workspace, false);
        QCoreApplication::processEvents();
    }
    for (const auto &[step, longest] :
         { std::pair { "change_away", away }, std::pair { "back", back }, std::pair { "change_shown", shown } }) {
        state.counters[std::string(step) + "_longest_main_ms"] = longest.wall;
        state.counters[std::string(step) + "_longest_main_cpu_ms"] = longest.cpu;
    }
    OpenFileService::setShared(nullptr);
}
BENCHMARK(BM_EditorLargeFileChangedOnDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
