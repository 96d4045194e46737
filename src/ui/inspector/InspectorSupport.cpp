/*
 * Turns exceptions into text for the user, suspends coroutines on a clock timer, and counts the
 * lines of untracked files. A sleep ends through one path: the timer or a cancelling caller calls
 * wake, which marks the shared SleepState and queues the resume on the application's event loop.
 * The line counter stands apart and reads files synchronously on the calling thread.
 */
#include "ui/inspector/InspectorSupport.h"

#include "agent/GeneratorText.h"
#include "agent/InlineAgentRunner.h"
#include "git/GitError.h"
#include "git/GitHubNetworkError.h"
#include "git/GitLineCounts.h"
#include "git/PRError.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace corvane::inspector {

QString describe(const std::exception &error)
{
    if (const auto *pr = dynamic_cast<const PRError *>(&error))
        return pr->errorDescription();
    if (const auto *network = dynamic_cast<const GitHubNetworkError *>(&error))
        return network->errorDescription();
    if (const auto *generator = dynamic_cast<const GeneratorError *>(&error))
        return generator->errorDescription();
    if (const auto *runner = dynamic_cast<const InlineAgentRunner::RunnerError *>(&error))
        return runner->errorDescription();
    // Takes the error code's message alone, which leaves out the paths that what() may carry.
    if (const auto *fsError = dynamic_cast<const std::filesystem::filesystem_error *>(&error))
        return QString::fromStdString(fsError->code().message());
    return userFacingDescription(error);
}

// While woken is set, further calls return at once, so a timer firing after a cancel queues
// nothing more.
void wake(const std::shared_ptr<SleepState> &state)
{
    if (!state || state->woken)
        return;
    state->woken = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state] {
            state->timer.reset();
            // The handle is emptied before resuming, so a second queued call finds null and cannot
            // resume the same suspension twice.
            if (auto handle = std::exchange(state->handle, nullptr))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void ClockSleep::await_suspend(std::coroutine_handle<> handle)
{
    m_state->handle = handle;
    if (m_state->woken) {
        // Woken before it slept (cancelled): resume in the next turn.
        m_state->woken = false;
        wake(m_state);
        return;
    }
    // The callback holds the state weakly, so a pending timer does not keep it alive, and firing
    // after it is gone does nothing.
    std::weak_ptr<SleepState> weak = m_state;
    m_state->timer = m_clock.schedule(m_ms, nullptr, [weak] {
        if (auto state = weak.lock())
            wake(state);
    });
}

namespace {
// How much of a file git reads to tell binary from text.
constexpr qint64 binaryProbeBytes = 8000;
} // namespace

// Paths that can't be opened, aren't regular files, exceed maxBytes, look binary or fail to read
// are absent from the result, not entered as zero.
QMap<QString, GitLineCounts> countUntrackedLines(const QString &root, const QStringList &paths, qint64 maxBytes)
{
    QMap<QString, GitLineCounts> counts;
    std::vector<char> buffer(256 * 1024);
    for (const QString &path : paths) {
        const QByteArray local = QFile::encodeName(QDir(root).filePath(path));
        // Non-blocking open: a FIFO opens at once and is then refused as not regular.
        const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
            ::close(fd);
            continue;
        }
        // As git counts: every line feed ends a line, and so does the end of a last line without
        // one; a NUL among the first 8000 bytes makes the file binary, which git does not count.
        qint64 lineFeeds = 0;
        qint64 total = 0;
        // Starting from a line feed gives an empty file 0 lines.
        char last = '\n';
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (total < binaryProbeBytes) {
                // Reads may be short: after a first read of 5000 bytes, the next 3000 are still
                // probed.
                const qint64 probe = std::min<qint64>(n, binaryProbeBytes - total);
                if (std::find(buffer.data(), buffer.data() + probe, '\0') != buffer.data() + probe) {
                    ok = false;
                    break;
                }
            }
            total += n;
            // Checked again while reading, because the file may grow after fstat.
            if (total > maxBytes) {
                ok = false;
                break;
            }
            lineFeeds += std::count(buffer.data(), buffer.data() + n, '\n');
            last = buffer[std::size_t(n - 1)];
        }
        ::close(fd);
        // Two lines "a" and "b" without a final line feed give 1 + 1 = 2; with one, 2 + 0 = 2.
        if (ok)
            counts.insert(path, GitLineCounts { int(lineFeeds + (last == '\n' ? 0 : 1)), 0 });
    }
    return counts;
}

} // namespace corvane::inspector
