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
// stretch (target < 100 ms), and the idle main thread's CPU (target < 5 %).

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
#include <memory>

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

} // namespace

// The file's way through the editor as the window takes it: the chat view makes an editor while
// the workspace has an active file and deletes it when a chat's tab is chosen.
static void BM_EditorLargeFileRoad(benchmark::State &state)
{
    const bool oneLine = state.range(0) == 0;
    QTemporaryDir dir;
    OpenFileService service;
    OpenFileService::setShared(&service);
    const QUuid workspace = QUuid::createUuid();
    const QUrl big = QUrl::fromLocalFile(dir.path() + (oneLine ? "/data.json" : "/log.txt"));
    const QUrl small = QUrl::fromLocalFile(dir.path() + "/notes.txt");
    {
        QFile file(big.toLocalFile());
        file.open(QIODevice::WriteOnly);
        file.write(tenMegabytes(oneLine));
        QFile notes(small.toLocalFile());
        notes.open(QIODevice::WriteOnly);
        notes.write("notes\n");
    }
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<WorkspaceFileEditorViewController> editor;
    const auto makeEditor = [&] {
        editor = std::make_unique<WorkspaceFileEditorViewController>(workspace);
        editor->resize(900, 700);
        editor->show();
        editor->activateWindow();
        QApplication::setActiveWindow(editor.get());
    };
    const auto ready = [&] {
        const OpenFilePtr file = service.activeFile(workspace);
        return file && !file->isLoading() && editor->isTextComplete();
    };
    QWidget *typed = nullptr;
    // By the wall clock, and by the main thread's own CPU (on a busy machine the wall figure also
    // holds the time the thread waited for a core).
    double open = 0, switching = 0, keys = 0, idle = 0, idleCpu = 0;
    double openCpu = 0, switchingCpu = 0, keysCpu = 0, idleStretchCpu = 0;
    for (auto _ : state) {
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            service.open(big, workspace);
            makeEditor();
            waitUntil(ready);
            drawFrame(editor.get(), frame);
            open = std::max(open, meter.longestMs());
            openCpu = std::max(openCpu, meter.longestCpuMs());
        }
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            service.open(small, workspace);
            drawFrame(editor.get(), frame);
            service.setActiveFile(big, workspace);
            waitUntil(ready);
            drawFrame(editor.get(), frame);
            service.setActiveFile(std::nullopt, workspace);
            editor.reset();
            runFor(50);
            service.setActiveFile(big, workspace);
            makeEditor();
            waitUntil(ready);
            drawFrame(editor.get(), frame);
            switching = std::max(switching, meter.longestMs());
            switchingCpu = std::max(switchingCpu, meter.longestCpuMs());
        }
        typed = editor->isShownByLines() ? static_cast<QWidget *>(editor->linesView())
                                         : static_cast<QWidget *>(editor->textView());
        typed->setFocus();
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            for (int i = 0; i < 20; ++i) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QCoreApplication::sendEvent(typed, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QCoreApplication::sendEvent(typed, &release);
                QCoreApplication::processEvents();
                drawFrame(editor.get(), frame);
            }
            keys = std::max(keys, meter.longestMs());
            keysCpu = std::max(keysCpu, meter.longestCpuMs());
        }
        state.PauseTiming();
        {
            // The CPU of 5 s idle with the caret blinking, nothing else turning the loop.
            const double cpuStart = bench::threadCpuMs();
            runFor(5000);
            idleCpu = std::max(idleCpu, (bench::threadCpuMs() - cpuStart) / 5000 * 100);
        }
        {
            bench::StretchMeter meter;
            runFor(5000);
            idle = std::max(idle, meter.longestMs());
            idleStretchCpu = std::max(idleStretchCpu, meter.longestCpuMs());
        }
        service.close(small, workspace, false);
        service.close(big, workspace, false);
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["open_longest_main_ms"] = open;
    state.counters["switch_longest_main_ms"] = switching;
    state.counters["keys_longest_main_ms"] = keys;
    state.counters["idle_longest_main_ms"] = idle;
    state.counters["idle_main_cpu_percent"] = idleCpu;
    state.counters["open_longest_main_cpu_ms"] = openCpu;
    state.counters["switch_longest_main_cpu_ms"] = switchingCpu;
    state.counters["keys_longest_main_cpu_ms"] = keysCpu;
    state.counters["idle_longest_main_cpu_ms"] = idleStretchCpu;
    OpenFileService::setShared(nullptr);
}
BENCHMARK(BM_EditorLargeFileRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A line of 500,000 characters pasted with Ctrl+V into a small file, in the window's order: the
// paste, 20 keys after it, the switch to another file's tab and back and to a chat's tab (which
// closes the editor) and back, the idle editor, and Ctrl+Z taking the paste back.
static void BM_EditorPastedLongLine(benchmark::State &state)
{
    QTemporaryDir dir;
    OpenFileService service;
    OpenFileService::setShared(&service);
    const QUuid workspace = QUuid::createUuid();
    const QUrl notes = QUrl::fromLocalFile(dir.path() + "/notes.txt");
    const QUrl other = QUrl::fromLocalFile(dir.path() + "/other.txt");
    QString line;
    line.reserve(500'000);
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("{\"id\":%1,\"name\":\"entry %1\"},").arg(i);
    line.truncate(500'000);
    QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<WorkspaceFileEditorViewController> editor;
    const auto makeEditor = [&] {
        editor = std::make_unique<WorkspaceFileEditorViewController>(workspace);
        editor->resize(900, 700);
        editor->show();
        editor->activateWindow();
        QApplication::setActiveWindow(editor.get());
    };
    const auto ready = [&] {
        const OpenFilePtr file = service.activeFile(workspace);
        return file && !file->isLoading() && editor->isTextComplete();
    };
    const auto key = [](QWidget *to, Qt::Key code, Qt::KeyboardModifiers modifiers, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(to, &release);
    };
    double paste = 0, keys = 0, switching = 0, undo = 0, idleCpu = 0;
    double pasteCpu = 0, keysCpu = 0, switchingCpu = 0, undoCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QUrl &url : { notes, other }) {
            QFile file(url.toLocalFile());
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(url == notes ? "first line\nsecond line\n" : "other\n");
        }
        service.open(notes, workspace);
        makeEditor();
        waitUntil(ready);
        drawFrame(editor.get(), frame);
        editor->textView()->setFocus();
        editor->textView()->moveCursor(QTextCursor::EndOfLine);
        QApplication::clipboard()->setText(line);
        state.ResumeTiming();
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            key(editor->textView(), Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            waitUntil([&] { return editor->isShownByLines() && ready(); });
            drawFrame(editor.get(), frame);
            QCoreApplication::processEvents();
            paste = std::max(paste, meter.longestMs());
            pasteCpu = std::max(pasteCpu, meter.longestCpuMs());
        }
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            QWidget *typed = QApplication::focusWidget() ? QApplication::focusWidget() : editor->linesView();
            for (int i = 0; i < 20; ++i) {
                key(typed, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QCoreApplication::processEvents();
                drawFrame(editor.get(), frame);
            }
            QCoreApplication::processEvents();
            keys = std::max(keys, meter.longestMs());
            keysCpu = std::max(keysCpu, meter.longestCpuMs());
        }
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            service.open(other, workspace);
            drawFrame(editor.get(), frame);
            service.setActiveFile(notes, workspace);
            waitUntil(ready);
            drawFrame(editor.get(), frame);
            service.setActiveFile(std::nullopt, workspace);
            editor.reset();
            runFor(50);
            service.setActiveFile(notes, workspace);
            makeEditor();
            waitUntil(ready);
            drawFrame(editor.get(), frame);
            QCoreApplication::processEvents();
            switching = std::max(switching, meter.longestMs());
            switchingCpu = std::max(switchingCpu, meter.longestCpuMs());
        }
        state.PauseTiming();
        {
            const double cpuStart = bench::threadCpuMs();
            runFor(5000);
            idleCpu = std::max(idleCpu, (bench::threadCpuMs() - cpuStart) / 5000 * 100);
        }
        state.ResumeTiming();
        {
            bench::StretchMeter meter;
            QCoreApplication::processEvents();
            key(editor->linesView(), Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
            waitUntil([&] { return !editor->isShownByLines() && ready(); });
            drawFrame(editor.get(), frame);
            QCoreApplication::processEvents();
            undo = std::max(undo, meter.longestMs());
            undoCpu = std::max(undoCpu, meter.longestCpuMs());
        }
        state.PauseTiming();
        service.close(other, workspace, false);
        service.close(notes, workspace, false);
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["paste_longest_main_ms"] = paste;
    state.counters["keys_longest_main_ms"] = keys;
    state.counters["switch_longest_main_ms"] = switching;
    state.counters["undo_longest_main_ms"] = undo;
    state.counters["paste_longest_main_cpu_ms"] = pasteCpu;
    state.counters["keys_longest_main_cpu_ms"] = keysCpu;
    state.counters["switch_longest_main_cpu_ms"] = switchingCpu;
    state.counters["undo_longest_main_cpu_ms"] = undoCpu;
    state.counters["idle_main_cpu_percent"] = idleCpu;
    OpenFileService::setShared(nullptr);
}
BENCHMARK(BM_EditorPastedLongLine)->Unit(benchmark::kMillisecond)->Iterations(2);
