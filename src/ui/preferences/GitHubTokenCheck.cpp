/*
 * Asks the REST endpoint who a token belongs to and reports the outcome through one signal. start
 * sends the request and keeps the reply in m_reply, which also marks the check as running.
 * Completion, network failure, time-out and cancel all arrive in onFinished, which clears m_reply
 * before it emits, so the object can then be started again.
 */
#include "ui/preferences/GitHubTokenCheck.h"

#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace corvane {

GitHubTokenCheck::GitHubTokenCheck(QString endpoint, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_timeoutMs(timeoutMs)
    , m_network(new QNetworkAccessManager(this))
{
    while (m_endpoint.endsWith(QLatin1Char('/')))
        m_endpoint.chop(1);
}

GitHubTokenCheck::~GitHubTokenCheck()
{
    if (m_reply) {
        // Disconnected first because abort emits finished at once, which would run onFinished on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void GitHubTokenCheck::start(const QString &token)
{
    // A start during a running check is ignored, and its token is not sent.
    if (m_reply)
        return;
    m_cancelled = false;
    const QUrl url(m_endpoint + QStringLiteral("/user"), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setTransferTimeout(m_timeoutMs);
    // The bearer token must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &GitHubTokenCheck::onFinished);
}

void GitHubTokenCheck::cancel()
{
    if (!m_reply)
        return;
    // Set before the abort, which calls onFinished from within this function and has it read the
    // flag.
    m_cancelled = true;
    m_reply->abort();
}

void GitHubTokenCheck::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before the signal goes out, so a receiver sees isRunning as false and may call start
    // from its slot.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    Result result;
    result.cancelled = m_cancelled;
    if (!m_cancelled) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without an HTTP answer, as after a refused connection, the attribute is invalid and the
        // status stays 0.
        if (status.isValid())
            result.status = status.toInt();
        else
            clog("SourceControl") << "the GitHub token check got no answer:" << reply->errorString();
        if (result.status == 200)
            result.login = loginOf(reply->readAll());
    }
    emit finished(result);
}

std::optional<QString> GitHubTokenCheck::loginOf(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue login = document.object().value(QStringLiteral("login"));
    if (!login.isString())
        return std::nullopt;
    return login.toString();
}

} // namespace corvane
