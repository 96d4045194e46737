// Terminals: descendantPIDs over 500 processes (run off the main thread in the app), opening a
// terminal (its view and its shell), and ending a panel of ten. Counters ending in "_cpu_ms" are
// the main thread's own CPU time, which a machine busy with other work does not inflate.

#include "ThreadCpu.h"

#include "model/TerminalSession.h"
#include "services/ProcessIdentity.h"
#include "ui/terminals/TerminalPanelViewController.h"
#include "ui/terminals/TerminalProcesses.h"
#include "ui/terminals/TerminalViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

using namespace corvane;
using corvane::bench::threadCpuMs;

namespace {

std::function<TerminalEnvironment()> plainShell(const QString &home)
{
    QProcessEnvironment inherited;
    inherited.insert(QStringLiteral("HOME"), home);
    inherited.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return [inherited] {
        return TerminalEnvironment(inherited, { QString(), QStringLiteral("bench"), QString() });
    };
}

void waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// CPU time of the whole process: the calling thread and any helper it used.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A shell with 500 sleeping children: the wall time of the call ("Time"), the calling thread's
// CPU time and that of the whole process (helper threads included).
void BM_DescendantPIDs500(benchmark::State &state)
{
    QProcess tree;
    tree.start(QStringLiteral("/bin/sh"),
               { QStringLiteral("-c"),
                 QStringLiteral("i=0; while [ $i -lt 500 ]; do sleep 60 & i=$((i+1)); done; "
                                "echo ready; wait") });
    tree.waitForReadyRead(10000);
    waitFor([&] { return ProcessIdentity::descendantPIDs(tree.processId()).size() >= 500; });
    qsizetype found = 0;
    double cpu = 0;
    double allCpu = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        const double allBefore = processCpuMs();
        found = ProcessIdentity::descendantPIDs(tree.processId()).size();
        cpu += threadCpuMs() - before;
        allCpu += processCpuMs() - allBefore;
        benchmark::DoNotOptimize(found);
    }
    state.counters["processes"] = double(found);
    state.counters["table"] = double(ProcessIdentity::snapshot().size());
    state.counters["thread_cpu_ms"] = cpu / double(state.iterations());
    state.counters["process_cpu_ms"] = allCpu / double(state.iterations());
    const auto children = ProcessIdentity::descendantPIDs(tree.processId());
    for (const qint64 pid : children)
        ::kill(pid_t(pid), SIGKILL);
    tree.kill();
    tree.waitForFinished();
}
BENCHMARK(BM_DescendantPIDs500)->Unit(benchmark::kMillisecond);

// Opening a terminal: building its view (the main-thread time of that call, before its first
// frame), then the turn that starts its shell on a pty (fork and exec, a turn of its own), both
// averaged.
void BM_OpenTerminal(benchmark::State &state)
{
    QTemporaryDir home;
    double cpu = 0;
    double startMs = 0;
    double startCpu = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        TerminalViewController terminal(home.path(), nullptr, plainShell(home.path()));
        QWidget *view = terminal.view();
        benchmark::DoNotOptimize(view);
        cpu += threadCpuMs() - before;
        state.PauseTiming();
        double longest = 0;
        double longestCpu = 0;
        waitFor([&] {
            QElapsedTimer turn;
            turn.start();
            const double turnCpu = threadCpuMs();
            QCoreApplication::processEvents();
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
            longestCpu = std::max(longestCpu, threadCpuMs() - turnCpu);
            return terminal.shellPid().has_value();
        });
        startMs += longest;
        startCpu += longestCpu;
        terminal.terminateShell();
        terminalProcessWorker().waitForDone();
        state.ResumeTiming();
    }
    state.counters["main_cpu_ms"] = cpu / double(state.iterations());
    state.counters["start_turn_ms"] = startMs / double(state.iterations());
    state.counters["start_turn_cpu_ms"] = startCpu / double(state.iterations());
}
BENCHMARK(BM_OpenTerminal)->Unit(benchmark::kMillisecond)->Iterations(20);

// terminateAllSessions on a panel of ten shells idle at their prompts: the main-thread time of the
// call, and the longest single pass of the event loop until every terminal is gone.
void BM_EndPanelOfTen(benchmark::State &state)
{
    QTemporaryDir home;
    double callCpu = 0;
    double deleteMs = 0;
    double deleteCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TerminalPanelViewController panel(home.path(), nullptr, plainShell(home.path()));
        panel.widget()->resize(800, 300);
        for (int i = 0; i < 10; ++i)
            panel.addSession();
        waitFor([&] {
            for (const auto &session : panel.sessions()) {
                TerminalViewController *terminal = panel.controller(session->id);
                if (!terminal || !terminal->isViewLoaded())
                    continue;
                if (!terminal->shellPid())
                    return false;
            }
            return true;
        });
        // The shells idle at their prompts, as in a panel being closed: every one has printed, and
        // the terminals' delayed screen updates have run.
        int prompted = 0;
        QList<QPointer<TerminalViewController>> terminals;
        for (const auto &session : panel.sessions()) {
            TerminalViewController *terminal = panel.controller(session->id);
            terminals << terminal;
            QObject::connect(
                terminal->terminalView(), &QTermWidget::receivedData, terminal,
                [&prompted, seen = false]() mutable {
                    prompted += seen ? 0 : 1;
                    seen = true;
                },
                Qt::DirectConnection);
        }
        waitFor([&] { return prompted == int(terminals.size()); });
        QEventLoop idle;
        QTimer::singleShot(100, &idle, &QEventLoop::quit);
        idle.exec();
        state.ResumeTiming();
        const double before = threadCpuMs();
        panel.terminateAllSessions();
        callCpu += threadCpuMs() - before;
        state.PauseTiming();
        // The widgets go (and their ptys close) once the worker has listed and signalled: the
        // longest single pass of the event loop until then.
        QDeadlineTimer deadline(10000);
        while (std::any_of(terminals.cbegin(), terminals.cend(),
                           [](const QPointer<TerminalViewController> &t) { return bool(t); })
               && !deadline.hasExpired()) {
            QElapsedTimer turn;
            turn.start();
            const double turnCpu = threadCpuMs();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            deleteMs = std::max(deleteMs, double(turn.nsecsElapsed()) / 1e6);
            deleteCpu = std::max(deleteCpu, threadCpuMs() - turnCpu);
        }
        terminalProcessWorker().waitForDone();
        state.ResumeTiming();
    }
    state.counters["call_cpu_ms"] = callCpu / double(state.iterations());
    state.counters["delete_turn_ms"] = deleteMs;
    state.counters["delete_turn_cpu_ms"] = deleteCpu;
}
BENCHMARK(BM_EndPanelOfTen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
