/*
 * Routes Qt messages to stderr as plain lines and copies each one to the live LogCapture objects.
 * clog() builds on qInfo(), so its lines take the same path: installed handler, then
 * appendCaptured(), then stderr unless quiet. Captures register themselves in a global list
 * guarded by g_capturesMutex, which is taken before a capture's own m_mutex.
 */
#include "platform/Log.h"

#include "platform/Process.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace corvane {

namespace {
std::mutex g_capturesMutex;
std::vector<LogCapture *> g_captures;
bool g_quiet = false;

// Quiet mode silences stderr only: captures still get the line, and a fatal message is printed
// regardless.
void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    appendCaptured(msg);
    if (!g_quiet || type == QtFatalMsg) {
        const QByteArray line = msg.toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (type == QtFatalMsg) {
        // abort() runs no exit hook: what our children started is ended here.
        endTrackedProcessGroupsAtExit();
        std::abort();
    }
}
} // namespace

void appendCaptured(const QString &line)
{
    // Held for the whole loop, so a capture being destroyed on another thread waits in its
    // destructor until no line is being written to it.
    std::lock_guard lock(g_capturesMutex);
    for (LogCapture *capture : g_captures) {
        std::lock_guard inner(capture->m_mutex);
        capture->m_lines << line;
    }
}

QDebug clog(const char *tag)
{
    // nospace() keeps the tag in one piece: "Git" gives "[Git]", not "[ Git ]".
    QDebug d = qInfo();
    // space() writes one space itself and then separates the following items.
    d.noquote().nospace() << '[' << tag << ']';
    d.space();
    return d;
}

void installLogHandler()
{
    g_quiet = qEnvironmentVariableIsSet("CORVANE_QUIET_LOG");
    qInstallMessageHandler(handler);
}

LogCapture::LogCapture()
{
    std::lock_guard lock(g_capturesMutex);
    g_captures.push_back(this);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(g_capturesMutex);
    g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &needle) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.cbegin(), m_lines.cend(),
                       [&](const QString &l) { return l.contains(needle); });
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace corvane
