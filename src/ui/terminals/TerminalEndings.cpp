#include "ui/terminals/TerminalEndings.h"

#include "platform/Clock.h"
#include "ui/terminals/TerminalViewController.h"

#include <QFutureWatcher>
#include <QSocketNotifier>

#include <unistd.h>

namespace corvane {

namespace {

// Every instance, so quitting reaches the endings of panels released before.
QList<TerminalEndings *> &allEndings()
{
    static QList<TerminalEndings *> list;
    return list;
}

} // namespace

TerminalEndings::TerminalEndings(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : &Clock::system())
{
    allEndings().append(this);
}

TerminalEndings::~TerminalEndings()
{
    allEndings().removeAll(this);
}

void TerminalEndings::end(const std::vector<TerminalViewController *> &terminals)
{
    QList<ShellEnding> shells;
    QList<Ending> endings;
    for (TerminalViewController *terminal : terminals) {
        terminal->setParent(this);
        const Ending ending { terminal, terminal->stopRestarting(), std::nullopt };
        // The shells are hung up later, one at a time: ten ending in one turn would hold the
        // window up while the terminals handle it.
        if (ending.shellPid)
            shells.append({ *ending.shellPid, true, false, false });
        m_ending.append(terminal);
        endings.append(ending);
    }
    // The process table is read and the descendants signalled on the worker thread. No shell is
    // hung up and no pty closed before: a descendant could lose its parent and escape the listing.
    using Listed = QList<ListedShell>;
    auto *watcher = new QFutureWatcher<Listed>(this);
    connect(watcher, &QFutureWatcher<Listed>::finished, this, [this, watcher, endings]() mutable {
        watcher->deleteLater();
        const Listed running = watcher->result();
        for (Ending &ending : endings) {
            for (const ListedShell &shell : running) {
                if (ending.shellPid == shell.pid)
                    ending.listed = shell;
            }
            m_hangUps.append(ending);
        }
        if (!m_endingInTurns) {
            m_endingInTurns = true;
            hangUpNext();
        }
    });
    watcher->setFuture(endShells(shells, *m_clock, TerminalViewController::forceKillDelayMs));
}

void TerminalEndings::hangUpNext()
{
    while (!m_hangUps.isEmpty()) {
        const Ending ending = m_hangUps.takeFirst();
        TerminalViewController *terminal = ending.terminal;
        if (!terminal)
            continue;
        if (ending.listed && terminal->shellPid() == ending.listed->pid) {
            // Behind the listing on the worker; SIGKILL follows for a shell ignoring both.
            auto *watcher = new QFutureWatcher<int>(this);
            connect(watcher, &QFutureWatcher<int>::finished, this,
                    [this, watcher, doomed = QPointer<TerminalViewController>(terminal)] {
                        watcher->deleteLater();
                        const int shell = watcher->result();
                        if (shell < 0) {
                            finishEnding(doomed);
                            return;
                        }
                        auto *ended = new QSocketNotifier(shell, QSocketNotifier::Read, this);
                        connect(ended, &QObject::destroyed, [shell] { ::close(shell); });
                        connect(ended, &QSocketNotifier::activated, this, [this, ended, doomed] {
                            ended->setEnabled(false);
                            ended->deleteLater();
                            finishEnding(doomed);
                        });
                    });
            watcher->setFuture(
                hangUpShell(*ending.listed, *m_clock, TerminalViewController::forceKillDelayMs));
        } else {
            // Its shell has ended already: only the widget goes.
            finishEnding(terminal);
        }
        return;
    }
    m_endingInTurns = false;
    deleteIfReleased();
}

void TerminalEndings::finishEnding(TerminalViewController *terminal)
{
    // In the next turn, not in the one handling its shell's end (a deletion takes milliseconds);
    // then the next shell is hung up.
    QMetaObject::invokeMethod(
        this,
        [this, doomed = QPointer<TerminalViewController>(terminal)] {
            m_ending.removeAll(doomed);
            delete doomed.data();
            m_ending.removeAll(nullptr);
            hangUpNext();
        },
        Qt::QueuedConnection);
}

void TerminalEndings::releaseWhenDone()
{
    m_released = true;
    m_clock = &Clock::system();
    deleteIfReleased();
}

void TerminalEndings::deleteIfReleased()
{
    if (m_released && m_ending.isEmpty() && !m_endingInTurns)
        deleteLater();
}

bool TerminalEndings::endEverythingNow(QList<qint64> shellPids, qint64 graceMs)
{
    const QList<TerminalEndings *> endings = allEndings();
    for (TerminalEndings *each : endings) {
        for (const QPointer<TerminalViewController> &terminal : std::as_const(each->m_ending)) {
            if (const auto shell = terminal ? terminal->shellPid() : std::nullopt)
                shellPids.append(*shell);
        }
    }
    const bool allEnded = endShellsNow(shellPids, graceMs);
    for (TerminalEndings *each : endings) {
        for (const QPointer<TerminalViewController> &terminal : std::exchange(each->m_ending, {}))
            delete terminal.data();
        each->m_hangUps.clear();
        each->m_endingInTurns = false;
        each->deleteIfReleased();
    }
    return allEnded;
}

} // namespace corvane
