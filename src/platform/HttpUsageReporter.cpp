/*
 * Turns a named signal into a JSON POST and keeps only a count of those under way. signal() checks
 * the address and the name, builds the payload with body() and starts the request; the reply's
 * handler lowers the count, logs the first failure and emits finished(). Nothing is retried or
 * stored.
 */
#include "platform/HttpUsageReporter.h"

#include "platform/Log.h"
#include "platform/WebLinks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace corvane {

HttpUsageReporter::HttpUsageReporter(QUrl endpoint, QString applicationId, QObject *parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_applicationId(std::move(applicationId))
{
}

bool HttpUsageReporter::isEnabled() const
{
    return isWebAddress(m_endpoint);
}

// Without parameters the payload still has "parameters", as an empty object.
QByteArray HttpUsageReporter::body(const QString &applicationId, const QString &name, const Parameters &parameters)
{
    QJsonObject values;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        values.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject { { QStringLiteral("appId"), applicationId },
                                       { QStringLiteral("name"), name },
                                       { QStringLiteral("parameters"), values } })
        .toJson(QJsonDocument::Compact);
}

void HttpUsageReporter::signal(const QString &name, const Parameters &parameters)
{
    if (!isEnabled())
        return;
    // Signal names are fixed dotted words; anything else is a caller's mistake, not sent.
    static const QRegularExpression signalName(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[a-z][A-Za-z0-9]*)+$"));
    // At least one dot is needed: "app.launched" passes, "launched" and "App.launched" do not.
    if (!signalName.match(name).hasMatch()) {
        clog("Usage") << "Not sending a usage signal with a malformed name";
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(transferTimeoutMs);
    // A redirect from http to https is followed, one from https to http is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->post(request, body(m_applicationId, name, parameters));
    ++m_pending;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Lowered before finished() is emitted, so a slot that asks pending() no longer counts
        // this report.
        --m_pending;
        // Stays 0 when no HTTP answer came; the log then gives the network error instead.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // The flag is never reset: after the first failure, later ones show only through
        // finished(false).
        if (!delivered && !m_failureLogged) {
            m_failureLogged = true;
            clog("Usage") << "Usage reports cannot be delivered:"
                          << (status ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString());
        }
        Q_EMIT finished(delivered);
    });
}

} // namespace corvane
