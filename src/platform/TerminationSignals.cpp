/*
 * Carries termination signals out of the handler into Qt's event loop through a socket pair.
 * `install` makes the pair and its notifier before it sets the handlers, so a handler never runs
 * without a place to write. The handler writes one byte, the notifier wakes `readPipe`, and that
 * emits `received`.
 */
#include "platform/TerminationSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {
int g_pipe[2] = { -1, -1 };
constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };

extern "C" void onTerminationSignal(int signalNumber)
{
    // `write` may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = char(signalNumber);
    // Nothing else is async-signal-safe enough to do here.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignals &TerminationSignals::shared()
{
    static TerminationSignals *instance = new TerminationSignals;
    return *instance;
}

bool TerminationSignals::install()
{
    if (m_installed)
        return true;
    if (g_pipe[0] < 0) {
        // Non-blocking on both ends: the handler cannot hang on a full buffer, and `readPipe`'s
        // loop ends once the pair is empty.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
            clog("App") << "Termination signals cannot be watched:" << std::strerror(errno);
            return false;
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : handled)
        ::sigaction(signalNumber, &action, nullptr);
    m_installed = true;
    return true;
}

// The pair and the notifier stay, so a later `install` only sets the handlers again.
void TerminationSignals::uninstall()
{
    if (!m_installed)
        return;
    for (int signalNumber : handled)
        std::signal(signalNumber, SIG_DFL);
    m_installed = false;
}

void TerminationSignals::readPipe()
{
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            clog("App") << "Received signal" << int(bytes[i]) << "- quitting";
            Q_EMIT received(int(bytes[i]));
        }
    }
}

} // namespace corvane
