#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

// One terminal of a workspace's terminal panel; in memory only, used on the main thread. The
// panel reloads its list after changing a field, so nothing here notifies.
class TerminalSession
{
public:
    // `name` absent: "Terminal N", where N is the number of sessions the panel holds with this one.
    TerminalSession(const std::optional<QString> &name, const QUrl &workingDirectory,
                    qsizetype sessionCountWithNew)
        : id(QUuid::createUuid())
        , name(name ? *name : defaultName(sessionCountWithNew))
        , workingDirectory(workingDirectory)
        , createdAt(QDateTime::currentDateTimeUtc())
    {
    }

    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    static QString defaultName(qsizetype sessionCountWithNew)
    {
        return QStringLiteral("Terminal %1").arg(sessionCountWithNew);
    }

    const QUuid id;
    QString name;
    const QUrl workingDirectory;
    bool isRunning = false;
    const QDateTime createdAt;
};

} // namespace corvane
