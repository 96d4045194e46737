#pragma once

#include <QDebug>
#include <QString>
#include <QStringList>

#include <mutex>

namespace corvane {

// Plain log lines with a bracketed component tag ("[Git] message"); no levels.
// Usage: clog("Git") << "status took" << ms << "ms";
QDebug clog(const char *tag);

void appendCaptured(const QString &line);

// Installs the plain-line message handler (idempotent). Called by main() and the test main.
void installLogHandler();

// Collects every log line while alive; tests use it to assert on what was logged.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &needle) const;
    void clear();

private:
    friend void appendCaptured(const QString &line);
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace corvane
