// The workspace file editor with a 200,000-byte source file: opening it to its first frame
// (target < 150 ms) and one keystroke with the frame that shows it (target < 16 ms). The same for
// a text file near the editor's 10 MiB limit, and a keystroke while a second view of the same
// file follows it.

#include "git/OpenFileService.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <benchmark/benchmark.h>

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
};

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
BENCHMARK(BM_EditorOpenLargeFile)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_EditorKeystroke(benchmark::State &state)
{
    BenchEditor bench(state.range(0) != 0);
    auto editor = bench.open();
    // A second view of the same file (another window on the workspace) follows every keystroke.
    std::unique_ptr<WorkspaceFileEditorViewController> second;
    if (state.range(1) != 0) {
        second = std::make_unique<WorkspaceFileEditorViewController>(bench.workspace);
        second->resize(600, 700);
        second->show();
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
