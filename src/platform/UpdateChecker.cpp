/*
 * Fetches a JSON feed and turns it into an `UpdateCheckResult`. `check` handles the address,
 * transport, HTTP status and size, then gives the body to the static `evaluate`, which judges it
 * without the network. Problems found on the way come back as a `failed` result with a user-facing
 * reason. `check` reads members after its await, so the checker must outlive the task.
 */
#include "platform/UpdateChecker.h"

#include "platform/Log.h"
#include "platform/WebLinks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace corvane {

namespace {
UpdateCheckResult failed(const QString &reason)
{
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::failed;
    result.failure = reason;
    return result;
}
} // namespace

UpdateChecker::UpdateChecker(QUrl feed, QString currentVersion, QObject *parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
{
}

QNetworkAccessManager &UpdateChecker::network()
{
    // Made at the first request, so a checker without a feed never has one.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

QVersionNumber UpdateChecker::parseVersion(const QString &text)
{
    // One to four parts of at most nine digits: 999999999 still fits the int that QVersionNumber
    // keeps per part. "1.4.0" passes, while "v1.4" and "1.4-beta" give null.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    if (!dotted.match(text).hasMatch())
        return {};
    return QVersionNumber::fromString(text);
}

UpdateCheckResult UpdateChecker::evaluate(const QByteArray &body, const QString &currentVersion)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return failed(tr("The update feed is not valid JSON (%1).").arg(error.errorString()));
    if (!document.isObject())
        return failed(tr("The update feed is not a JSON object."));
    const QJsonObject feed = document.object();
    const QJsonValue versionValue = feed.value(QStringLiteral("version"));
    if (!versionValue.isString())
        return failed(tr("The update feed names no version."));
    const QString versionText = versionValue.toString().trimmed();
    const QVersionNumber offered = parseVersion(versionText);
    if (offered.isNull())
        return failed(tr("The update feed names an invalid version “%1”.").arg(versionText.left(40)));
    const QVersionNumber running = parseVersion(currentVersion);
    if (running.isNull())
        return failed(tr("This build's version “%1” cannot be compared.").arg(currentVersion.left(40)));

    UpdateCheckResult result;
    result.version = versionText;
    // Parts compare as numbers, so 1.10.0 is newer than 1.9.3. An equal or older version returns
    // here, before the download page is looked at, so such a feed needs no page.
    if (QVersionNumber::compare(offered, running) <= 0) {
        result.kind = UpdateCheckResult::Kind::upToDate;
        return result;
    }
    const QUrl page(feed.value(QStringLiteral("downloadPage")).toString(), QUrl::StrictMode);
    // The address comes from the feed, so a newer version is reported only with a page that
    // `isWebAddress` accepts.
    if (!isWebAddress(page))
        return failed(tr("The update feed offers version %1 without a web page to get it from.").arg(versionText));
    result.kind = UpdateCheckResult::Kind::available;
    result.notes = feed.value(QStringLiteral("notes")).toString();
    result.downloadPage = page;
    return result;
}

QCoro::Task<UpdateCheckResult> UpdateChecker::check()
{
    // A default-constructed result has the kind `notConfigured`.
    if (!isConfigured())
        co_return UpdateCheckResult {};
    if (!isWebAddress(m_feed))
        co_return failed(tr("The update feed address is not a web address."));

    QNetworkRequest request(m_feed);
    request.setTransferTimeout(transferTimeoutMs);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Deleted later: the reply may still be delivering its last signals when the await resumes.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network().get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // The await gets a plain pointer; `reply` keeps the ownership until the coroutine ends.
    QNetworkReply *pending = reply.get();
    co_await pending;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also sets an error for answers such as 404, so status 0, meaning that no HTTP answer
    // came, tells an unreachable feed from one that refused.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        clog("Updates") << "The update check failed:" << reply->errorString();
        co_return failed(tr("The update feed could not be reached: %1").arg(reply->errorString()));
    }
    if (status < 200 || status >= 300) {
        clog("Updates") << "The update feed answered with HTTP status" << status;
        co_return failed(tr("The update feed answered with HTTP status %1.").arg(status));
    }
    // One byte past the limit tells too large from exactly full: 262144 bytes pass, 262145 do not.
    const QByteArray body = reply->read(maxFeedBytes + 1);
    if (body.size() > maxFeedBytes)
        co_return failed(tr("The update feed is too large."));
    UpdateCheckResult result = evaluate(body, m_currentVersion);
    if (result.kind == UpdateCheckResult::Kind::failed)
        clog("Updates") << "The update feed made no sense:" << result.failure;
    co_return result;
}

} // namespace corvane
