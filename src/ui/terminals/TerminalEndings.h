#pragma once

#include "ui/terminals/TerminalProcesses.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

namespace corvane {

class Clock;
class TerminalViewController;

// Terminals being ended: everything their shells started is listed and signalled first, then the
// shells are hung up one at a time, and each terminal is deleted in the turn after its shell's end
// was handled. It holds the terminals itself, so a panel released right after asking for the end
// does not cut it short (a terminal deleted early closes its pty, and the shell's jobs escape the
// listing). Main thread.
class TerminalEndings : public QObject
{
    Q_OBJECT
public:
    explicit TerminalEndings(Clock *clock = nullptr, QObject *parent = nullptr);
    ~TerminalEndings() override;

    // Takes the terminals, which no view shows any more, and ends them.
    void end(const std::vector<TerminalViewController *> &terminals);
    bool isIdle() const { return m_ending.isEmpty(); }
    // Deletes itself once every terminal it holds has been ended (at once when none). The owner's
    // clock is not used from now on.
    void releaseWhenDone();

    // For quitting: every terminal still being ended, of any panel, is ended on this thread
    // together with `shellPids`, and deleted. Returns whether all ended within the grace.
    static bool endEverythingNow(QList<qint64> shellPids, qint64 graceMs);

private:
    struct Ending {
        QPointer<TerminalViewController> terminal;
        std::optional<qint64> shellPid;
        std::optional<ListedShell> listed;
    };
    void hangUpNext();
    void finishEnding(TerminalViewController *terminal);
    void deleteIfReleased();

    Clock *m_clock;
    QList<QPointer<TerminalViewController>> m_ending; // every terminal not deleted yet
    QList<Ending> m_hangUps; // listed, waiting for their turn
    bool m_endingInTurns = false;
    bool m_released = false;
};

} // namespace corvane
