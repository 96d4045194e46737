// A line of 500,000 characters pasted with Ctrl+V into each text editor of the app (the markdown
// editor of the agent, skill and flow pages, the memory file and the pull-request sheet; the commit
// message; the planner's descriptions), twenty keys typed into it, each with the frame that shows
// it, and the editor left idle for 3 s with the caret blinking: the paste's and the keys' longest
// main-thread stretch (target < 100 ms) and the idle main thread's CPU (target < 5 %). The same line
// in the markdown editor as one insertion by an input method, a drop or a cursor's insertText, and
// the keys after it (target < 100 ms each). And the line pasted into each editor as its page holds
// it, then again into the grown text, a key after each: the longest stretch and the longest run of
// busy 5 ms samples (slices queued back to back hold the window as one stretch would).

#include "BusyRunMeter.h"
#include "StretchMeter.h"

#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/overview/MemoryFiles.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace corvane;

namespace {

QString longLine(int length)
{
    QString line;
    line.reserve(length + 16);
    static const char *const words[] = { "lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur " };
    for (int i = 0; line.size() < length; ++i)
        line += QLatin1String(words[i % 6]);
    line.truncate(length);
    return line;
}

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

struct Longest {
    double wall = 0;
    double cpu = 0;
};

template<typename Step> void measure(Longest &longest, Step step, int meterIntervalMs = 0)
{
    bench::StretchMeter meter(meterIntervalMs);
    QCoreApplication::processEvents(); // the meter's first tick: the step itself counts
    step();
    longest.wall = std::max(longest.wall, meter.longestMs());
    longest.cpu = std::max(longest.cpu, meter.longestCpuMs());
}

// The editor as its page holds it, and the widget its keys go to.
struct BenchEditor {
    std::unique_ptr<QWidget> holder;
    QWidget *keys = nullptr;

    explicit BenchEditor(int kind)
    {
        if (kind == 0) {
            auto *markdown = new transcript::LiveMarkdownEditor;
            markdown->setBaseFontSize(12);
            markdown->setMaxContentWidth(640);
            markdown->setContentInsets(QSizeF(16, 32));
            markdown->setText(QStringLiteral("# Prompt\n\nYou review code.\n"));
            holder.reset(markdown);
            keys = markdown->textView();
        } else if (kind == 1) {
            auto *commit = new CommitTextInputView(QStringLiteral("Message"), QApplication::font(), 40, 200);
            commit->setText(QStringLiteral("Fix the build\n"));
            holder.reset(commit);
            keys = commit;
        } else {
            auto *description = new design::InsetlessTextEditor;
            description->setBoundText(QStringLiteral("What the issue is about\n"));
            holder.reset(description);
            keys = description;
        }
        holder->resize(800, 600);
        holder->show();
        holder->activateWindow();
        QApplication::setActiveWindow(holder.get());
        keys->setFocus();
        runFor(50);
    }
};

void drawFrame(QWidget *widget, QImage &frame)
{
    QCoreApplication::processEvents();
    widget->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

} // namespace

// Arg: 0 the markdown editor, 1 the commit message, 2 a planner description.
static void BM_LongLinePastedIntoEditor(benchmark::State &state)
{
    const QString line = longLine(500'000);
    Longest paste, keys;
    double idleCpu = 0;
    for (auto _ : state) {
        BenchEditor editor(int(state.range(0)));
        QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
        drawFrame(editor.holder.get(), frame);
        QApplication::clipboard()->setText(line);
        measure(paste, [&] {
            sendKey(editor.keys, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            drawFrame(editor.holder.get(), frame);
            runFor(200);
        });
        measure(keys, [&] {
            for (int i = 0; i < 20; ++i) {
                sendKey(editor.keys, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                drawFrame(editor.holder.get(), frame);
            }
            runFor(200);
        });
        runFor(500);
        const double cpuStart = bench::threadCpuMs();
        runFor(3000);
        idleCpu = std::max(idleCpu, (bench::threadCpuMs() - cpuStart) / 3000 * 100);
    }
    state.counters["paste_longest_main_ms"] = paste.wall;
    state.counters["paste_longest_main_cpu_ms"] = paste.cpu;
    state.counters["keys_longest_main_ms"] = keys.wall;
    state.counters["keys_longest_main_cpu_ms"] = keys.cpu;
    state.counters["idle_main_cpu_percent"] = idleCpu;
}
BENCHMARK(BM_LongLinePastedIntoEditor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same line in the markdown editor as one insertion of text, not through the clipboard.
// Arg: 0 an input method's commit, 1 a drop, 2 a cursor's own insertText (as a tool inserting at
// the caret does). The insertion's and the keys' longest main-thread stretch.
static void BM_LongLineInsertedIntoMarkdownEditor(benchmark::State &state)
{
    const QString line = longLine(500'000);
    Longest insertion, keys;
    for (auto _ : state) {
        BenchEditor editor(0);
        auto *view = static_cast<QTextEdit *>(editor.keys);
        QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
        drawFrame(editor.holder.get(), frame);
        measure(insertion, [&] {
            if (state.range(0) == 0) {
                QInputMethodEvent commit;
                commit.setCommitString(line);
                QCoreApplication::sendEvent(view, &commit);
            } else if (state.range(0) == 1) {
                QMimeData data;
                data.setText(line);
                const QPoint at = view->cursorRect().center();
                QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(view->viewport(), &enter);
                QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(view->viewport(), &drop);
            } else {
                view->textCursor().insertText(line);
            }
            drawFrame(editor.holder.get(), frame);
            runFor(200);
        });
        view->moveCursor(QTextCursor::End);
        measure(keys, [&] {
            for (int i = 0; i < 20; ++i) {
                sendKey(editor.keys, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                drawFrame(editor.holder.get(), frame);
            }
            runFor(200);
        });
    }
    state.counters["insert_longest_main_ms"] = insertion.wall;
    state.counters["insert_longest_main_cpu_ms"] = insertion.cpu;
    state.counters["keys_longest_main_ms"] = keys.wall;
    state.counters["keys_longest_main_cpu_ms"] = keys.cpu;
}
BENCHMARK(BM_LongLineInsertedIntoMarkdownEditor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {

// The markdown editors of the pages and the plain editors, at the size their pages give them.
enum class PageEditor { agentPrompt, flowPrompt, skillPage, memoryFile, commitMessage, description };

struct PageBenchEditor {
    std::unique_ptr<QWidget> holder;
    QWidget *keys = nullptr;
    QTemporaryDir folder;

    explicit PageBenchEditor(PageEditor kind)
    {
        QSize size(1000, 760);
        if (kind == PageEditor::commitMessage || kind == PageEditor::description) {
            BenchEditor plain(kind == PageEditor::commitMessage ? 1 : 2);
            holder = std::move(plain.holder);
            keys = plain.keys;
            size = QSize(420, 300);
        } else {
            auto *markdown = new transcript::LiveMarkdownEditor;
            markdown->setBaseFontSize(design::ToolEditor::baseFont);
            markdown->setMaxContentWidth(design::ToolPage::maxContentWidth);
            markdown->setContentInsets(QSizeF(design::ToolEditor::insetH, design::ToolEditor::insetV));
            markdown->setText(QStringLiteral("---\nname: reviewer\n---\n# Prompt\n\nYou review code.\n"));
            if (kind == PageEditor::memoryFile) {
                // The memory file's page writes the file at every edit.
                const QString path = folder.filePath(QStringLiteral("CLAUDE.md"));
                QObject::connect(markdown, &transcript::LiveMarkdownEditor::textChanged, markdown,
                                 [path](const QString &text) { overview::writeMemoryFile(path, text); });
                size = QSize(1100, 820);
            } else if (kind == PageEditor::skillPage) {
                size = QSize(1100, 820);
            }
            holder.reset(markdown);
            keys = markdown->textView();
        }
        holder->resize(size);
        holder->show();
        holder->activateWindow();
        QApplication::setActiveWindow(holder.get());
        keys->setFocus();
        runFor(50);
    }
};

} // namespace

// Arg: a PageEditor. The line pasted at the end of the text, twenty keys, then pasted again at the
// end of the grown text and twenty keys more; each step runs until the line is shown whole.
static void BM_LongLinePastedTwiceIntoPageEditor(benchmark::State &state)
{
    const QString line = longLine(500'000);
    Longest paste, again, keys;
    double pasteRun = 0, againRun = 0;
    for (auto _ : state) {
        PageBenchEditor editor(PageEditor(state.range(0)));
        QImage frame(editor.holder->size(), QImage::Format_ARGB32_Premultiplied);
        drawFrame(editor.holder.get(), frame);
        QApplication::clipboard()->setText(line);
        const auto step = [&](Longest &longest, double &run, const std::function<void()> &act) {
            // The meter sleeps between its ticks here: a 0 ms one would keep the thread busy itself.
            bench::BusyRunMeter busy;
            measure(
                longest,
                [&] {
                    act();
                    drawFrame(editor.holder.get(), frame);
                    runFor(1500);
                },
                bench::BusyRunMeter::sampleMs);
            busy.stop();
            run = std::max(run, busy.longestRunCpuMs());
        };
        const auto typeKeys = [&] {
            for (int i = 0; i < 20; ++i) {
                sendKey(editor.keys, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                drawFrame(editor.holder.get(), frame);
            }
        };
        const auto pasteAtEnd = [&] {
            sendKey(editor.keys, Qt::Key_End, Qt::ControlModifier, QString());
            sendKey(editor.keys, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
        };
        // The keys are sent back to back, so their busy run is the bench's own; their longest
        // stretch is each key's.
        double keysRun = 0;
        step(paste, pasteRun, pasteAtEnd);
        step(keys, keysRun, typeKeys);
        step(again, againRun, pasteAtEnd);
        step(keys, keysRun, typeKeys);
    }
    state.counters["paste_longest_main_cpu_ms"] = paste.cpu;
    state.counters["paste_busy_run_cpu_ms"] = pasteRun;
    state.counters["paste_again_longest_main_cpu_ms"] = again.cpu;
    state.counters["paste_again_busy_run_cpu_ms"] = againRun;
    state.counters["keys_longest_main_cpu_ms"] = keys.cpu;
}
BENCHMARK(BM_LongLinePastedTwiceIntoPageEditor)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
