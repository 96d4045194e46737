#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace corvane {

// What a look at the update feed found.
struct UpdateCheckResult {
    enum class Kind {
        upToDate,      // the feed names this version or an older one
        available,     // the feed names a newer version
        notConfigured, // this build has no feed address: nothing was asked
        failed,        // the feed could not be read or made no sense; `failure` says why
    };
    Kind kind = Kind::notConfigured;
    QString version;    // the feed's version (upToDate, available)
    QString notes;      // the feed's release notes (available; may be empty)
    QUrl downloadPage;  // where the user downloads it (available; always http or https)
    QString failure;    // user-facing reason (failed)
};

// Reads a small JSON feed, {"version": "1.4.0", "notes": "…", "downloadPage": "https://…"}, and
// compares its version with the running one. It never downloads or runs anything else: a newer
// version is only reported, with the page where the user can get it.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxFeedBytes = 256 * 1024;
    static constexpr int transferTimeoutMs = 30000;

    UpdateChecker(QUrl feed, QString currentVersion, QObject *parent = nullptr);

    bool isConfigured() const { return !m_feed.isEmpty(); }
    const QUrl &feed() const { return m_feed; }
    const QString &currentVersion() const { return m_currentVersion; }

    // Asks the feed once. Without a feed address: notConfigured, and no request is made.
    QCoro::Task<UpdateCheckResult> check();

    // The verdict on a feed's body (the network part left out).
    static UpdateCheckResult evaluate(const QByteArray &body, const QString &currentVersion);
    // Dotted numbers only ("1", "1.2", "1.2.3"); null for anything else.
    static QVersionNumber parseVersion(const QString &text);

private:
    QNetworkAccessManager &network();

    QUrl m_feed;
    QString m_currentVersion;
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace corvane
