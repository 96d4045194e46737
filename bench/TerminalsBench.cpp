// Terminals: descendantPIDs over 500 processes (run off the main thread in the app), opening a
// terminal (its view and its shell), and ending a panel of ten.

#include "model/TerminalSession.h"
#include "services/ProcessIdentity.h"
#include "ui/terminals/TerminalPanelViewController.h"
#include "ui/terminals/TerminalViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <signal.h>

using namespace corvane;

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

// A shell with 500 sleeping children.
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
    for (auto _ : state) {
        found = ProcessIdentity::descendantPIDs(tree.processId()).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["processes"] = double(found);
    const auto children = ProcessIdentity::descendantPIDs(tree.processId());
    for (const qint64 pid : children)
        ::kill(pid_t(pid), SIGKILL);
    tree.kill();
    tree.waitForFinished();
}
BENCHMARK(BM_DescendantPIDs500)->Unit(benchmark::kMillisecond);

// Building a terminal's view starts its shell on a pty: the main-thread time of that call.
void BM_OpenTerminal(benchmark::State &state)
{
    QTemporaryDir home;
    for (auto _ : state) {
        TerminalViewController terminal(home.path(), nullptr, plainShell(home.path()));
        QWidget *view = terminal.view();
        benchmark::DoNotOptimize(view);
        state.PauseTiming();
        waitFor([&] { return terminal.shellPid().has_value(); });
        terminal.terminateShell();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTerminal)->Unit(benchmark::kMillisecond)->Iterations(20);

// terminateAllSessions on a panel of ten running shells: the main-thread time of the call.
void BM_EndPanelOfTen(benchmark::State &state)
{
    QTemporaryDir home;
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
        state.ResumeTiming();
        panel.terminateAllSessions();
    }
}
BENCHMARK(BM_EndPanelOfTen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
