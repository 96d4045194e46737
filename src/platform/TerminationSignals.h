#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so that a terminal's
// Ctrl-C, a logout or `kill` quit the application through its ordinary, orderly path. The
// handler only writes the signal's number to a pipe; everything else happens in the event loop.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    static TerminationSignals &shared();

    // Takes over the three signals (idempotent). False when the pipe could not be made.
    bool install();
    // Gives the signals back their default action.
    void uninstall();
    bool isInstalled() const { return m_installed; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    TerminationSignals() = default;
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace corvane
