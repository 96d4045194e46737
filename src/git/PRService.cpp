/*
 * Lists, reads, finds and creates pull requests on GitHub for the repository behind a folder's
 * origin remote. Each of these operations is a coroutine that first asks git for a token and the
 * repository, then sends one request, compares the status with the one success code it expects and
 * turns the JSON into a result. Other statuses become a PRError through PRService::error, while a
 * request that got no HTTP status at all ends in a GitHubNetworkError or an unexpectedResponse.
 * The operations share one Context by shared pointer, which holds the folder, the endpoint and the
 * network manager.
 */
#include "git/PRService.h"

#include "git/GitHub.h"
#include "git/GitOutputParser.h"
#include "git/GitService.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>

namespace corvane {

// Every operation holds its own shared pointer to this, so the endpoint and the network manager
// stay alive while a request is pending, even if the PRService is destroyed meanwhile. Nothing
// here is locked.
struct PRService::Context {
    QUrl workingDirectory;
    QString apiEndpoint;
    std::unique_ptr<QNetworkAccessManager> network;

    QNetworkAccessManager &manager()
    {
        // Made on the first request, so it belongs to the thread that sends it; Qt requires later
        // requests to come from that same thread. An operation that fails in git never gets this
        // far.
        if (!network)
            network = std::make_unique<QNetworkAccessManager>();
        return *network;
    }
};

namespace {

using ContextPtr = std::shared_ptr<PRService::Context>;

// Limits how long a transfer may stand still, not how long it takes in all: Qt aborts when no
// bytes have moved for 60 seconds.
constexpr int requestTimeoutMs = 60000;

// Qt forbids deleting a reply directly in a slot of its finished signal, and the waiting coroutine
// may resume from there. deleteLater leaves the deletion to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A double holds every whole number exactly up to 2^53, which is this bound; the test also
    // keeps the cast below within the range of qint64. 12.0 gives 12, 12.5 gives nothing.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

// Tells a missing or null value from an empty string: the first gives nothing, the second is a
// valid result. toString alone would return an empty string for both.
std::optional<QString> stringValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString repoPath(const GitHubRepository &repository)
{
    return QStringLiteral("/repos/") + repository.owner + QLatin1Char('/') + repository.repo;
}

// Parses a JSON body whose top level must be of the expected kind.
QJsonDocument parseJson(const QByteArray &body)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw PRError::unexpectedResponse();
    return document;
}

// Strict about the shape: a single element that is not an object rejects the whole body. An empty
// array is fine and gives an empty list.
QList<QJsonObject> arrayOfObjects(const QByteArray &body)
{
    const QJsonDocument document = parseJson(body);
    if (!document.isArray())
        throw PRError::unexpectedResponse();
    QList<QJsonObject> objects;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            throw PRError::unexpectedResponse();
        objects.append(value.toObject());
    }
    return objects;
}

QJsonObject object(const QByteArray &body)
{
    const QJsonDocument document = parseJson(body);
    if (!document.isObject())
        throw PRError::unexpectedResponse();
    return document.object();
}

struct Preamble {
    QString token;
    GitHubRepository repository;
};

// Token, then owner and repository, each from a new git service for the folder; git's failures
// end the operation before anything is sent.
QCoro::Task<Preamble> readPreamble(ContextPtr context, std::optional<QString> preferredUsername)
{
    // The service lives in the coroutine's frame, so it outlasts both awaits.
    GitService git(context->workingDirectory);
    const GitHubCredentials credentials = co_await git.gitHubToken(preferredUsername);
    const QString origin = QString::fromLatin1("origin");
    const GitHubRepository repository = co_await git.gitHubRepository(origin);
    co_return Preamble { credentials.token, repository };
}

QCoro::Task<PRService::Response> send(ContextPtr context, QString method, QString path,
                                      std::optional<QByteArray> body, QString token)
{
    // Strict mode makes a malformed address invalid instead of repairing it, so callers must
    // percent-encode the path themselves. With an empty endpoint, "/repos/a/b" would still parse
    // as a relative URL, hence the tests for scheme and host. Both fail before the token is put
    // into a request.
    const QUrl url(context->apiEndpoint + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw PRError::unexpectedResponse();

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    if (body)
        request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(requestTimeoutMs);
    // The bearer token must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const QByteArray verb = method.toLatin1();
    // The frame owns the reply through this pointer, so it is also released when something below
    // throws.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        body ? context->manager().sendCustomRequest(request, verb, *body)
             : context->manager().sendCustomRequest(request, verb));
    QNetworkReply *pending = reply.get();
    co_await pending;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused redirect still carries its 3xx status, so the status alone would not show it as a
    // failure. Under the same-origin policy a change of scheme, host or port is reported as
    // InsecureRedirectError.
    const bool redirectRefused = reply->error() == QNetworkReply::InsecureRedirectError
        || reply->error() == QNetworkReply::TooManyRedirectsError;
    // Qt sets an error for statuses such as 404 too, so the presence of a status is tested before
    // the error. Those replies go back to the caller, which needs the body to word its message.
    if (!status.isValid() || redirectRefused) {
        if (reply->error() != QNetworkReply::NoError)
            throw GitHubNetworkError(int(reply->error()), reply->errorString());
        throw PRError::unexpectedResponse();
    }
    co_return PRService::Response { reply->readAll(), status.toInt() };
}

QCoro::Task<QList<PRSummary>> listOp(ContextPtr context, std::optional<QString> preferredUsername)
{
    const Preamble preamble = co_await readPreamble(context, preferredUsername);
    // One request is made, so the list holds at most 100 open pull requests, the most recently
    // updated first.
    const QString path = repoPath(preamble.repository)
        + QStringLiteral("/pulls?state=open&per_page=100&sort=updated&direction=desc");
    const QString method = QString::fromLatin1("GET");
    const PRService::Response response = co_await send(context, method, path, std::nullopt, preamble.token);
    if (response.statusCode != 200)
        throw PRService::error(response.statusCode, response.body, preamble.repository.owner,
                               preamble.repository.repo);
    QList<PRSummary> summaries;
    for (const QJsonObject &item : arrayOfObjects(response.body)) {
        // An object that lacks a required field is left out and the others are kept, unlike an
        // element that is no object, which makes arrayOfObjects throw.
        if (auto summary = PRService::parseSummary(item))
            summaries.append(std::move(*summary));
    }
    co_return summaries;
}

QCoro::Task<PRSummary> getOp(ContextPtr context, qint64 number, std::optional<QString> preferredUsername)
{
    const Preamble preamble = co_await readPreamble(context, preferredUsername);
    const QString path = repoPath(preamble.repository) + QStringLiteral("/pulls/") + QString::number(number);
    const QString method = QString::fromLatin1("GET");
    const PRService::Response response = co_await send(context, method, path, std::nullopt, preamble.token);
    if (response.statusCode != 200)
        throw PRService::error(response.statusCode, response.body, preamble.repository.owner,
                               preamble.repository.repo);
    // The caller asked for one particular pull request, so an incomplete answer is an error here
    // and not skipped as in listOp.
    std::optional<PRSummary> summary = PRService::parseSummary(object(response.body));
    if (!summary)
        throw PRError::unexpectedResponse();
    co_return std::move(*summary);
}

// Searches open, closed and merged pull requests alike. The result is empty when none matches, and
// also when the one returned lacks a required field. The filter names the owner of origin, so a
// branch of the same name under another owner does not match.
QCoro::Task<std::optional<PRSummary>> findOp(ContextPtr context, QString headBranch,
                                             std::optional<QString> preferredUsername)
{
    const Preamble preamble = co_await readPreamble(context, preferredUsername);
    // Everything but unreserved characters, "/" and ":" is encoded, so "&", "+", "#" or "=" in a
    // branch name stay part of the value.
    const QString filter = preamble.repository.owner + QLatin1Char(':') + headBranch;
    // For the owner "octo" and the branch "fix/a&b" this gives "octo:fix/a%26b".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(filter, "/:"));
    const QString path = repoPath(preamble.repository) + QStringLiteral("/pulls?state=all&head=") + encoded
        + QStringLiteral("&per_page=1");
    const QString method = QString::fromLatin1("GET");
    const PRService::Response response = co_await send(context, method, path, std::nullopt, preamble.token);
    if (response.statusCode != 200)
        throw PRService::error(response.statusCode, response.body, preamble.repository.owner,
                               preamble.repository.repo);
    const QList<QJsonObject> items = arrayOfObjects(response.body);
    if (items.isEmpty())
        co_return std::nullopt;
    co_return PRService::parseSummary(items.first());
}

// Reads the token and repository itself instead of through readPreamble, since it needs the same
// git service for the current branch and the default branch. It does not push: the branch has to
// be on GitHub already.
QCoro::Task<PRService::CreatedPullRequest> createOp(ContextPtr context, QString title, QString body,
                                                    bool isDraft, std::optional<QString> baseBranch,
                                                    std::optional<QString> preferredUsername)
{
    GitService git(context->workingDirectory);
    const GitHubCredentials credentials = co_await git.gitHubToken(preferredUsername);
    const QStringList revParse { QString::fromLatin1("rev-parse"), QString::fromLatin1("--abbrev-ref"),
                                 QString::fromLatin1("HEAD") };
    // git ends its output with a newline, which must not become part of the branch name.
    const QString head = (co_await git.run(revParse)).trimmed();
    const QString origin = QString::fromLatin1("origin");
    const GitHubRepository repository = co_await git.gitHubRepository(origin);
    QString base;
    if (baseBranch)
        base = *baseBranch;
    else
        base = co_await git.defaultBranch();
    // Applied to the caller's branch as well as to git's default: GitHub expects the branch name
    // without the remote, so "origin/main" is sent as "main".
    base = PRService::baseBranchName(base);

    QJsonObject payload;
    payload.insert(QStringLiteral("title"), title);
    payload.insert(QStringLiteral("body"), body);
    payload.insert(QStringLiteral("head"), head);
    payload.insert(QStringLiteral("base"), base);
    payload.insert(QStringLiteral("draft"), isDraft);
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);

    const QString path = repoPath(repository) + QStringLiteral("/pulls");
    const QString method = QString::fromLatin1("POST");
    const PRService::Response response = co_await send(context, method, path, json, credentials.token);
    // GitHub answers 201 for a created pull request; even a 200 is treated as a failure here.
    if (response.statusCode != 201)
        throw PRService::error(response.statusCode, response.body, repository.owner, repository.repo);
    const QJsonObject created = object(response.body);
    const auto number = integerValue(created.value(QStringLiteral("number")));
    const auto url = stringValue(created.value(QStringLiteral("html_url")));
    // The pull request exists by now. This exception means that the answer could not be read, so a
    // blind retry would ask for a second one.
    if (!number || !url)
        throw PRError::unexpectedResponse();
    co_return PRService::CreatedPullRequest { *number, *url };
}

} // namespace

PRService::PRService(QUrl workingDirectory, QString apiEndpoint)
    : m_workingDirectory(std::move(workingDirectory))
    , m_context(std::make_shared<Context>())
{
    // The request paths begin with a slash. An endpoint ending in "/api//" is cut to "/api", so
    // that joining gives "/api/repos/..." with a single slash.
    while (apiEndpoint.endsWith(QLatin1Char('/')))
        apiEndpoint.chop(1);
    m_context->workingDirectory = m_workingDirectory;
    m_context->apiEndpoint = apiEndpoint;
}

PRService::~PRService() = default;

QString PRService::defaultAPIEndpoint()
{
    return QStringLiteral("https://api.github.com");
}

QCoro::Task<PRService::CreatedPullRequest>
PRService::createPullRequest(QString title, QString body, bool isDraft, std::optional<QString> baseBranch,
                             std::optional<QString> preferredUsername)
{
    // The coroutine gets the context and its arguments by value and never touches this object, so
    // the service may go away before the task ends. The other operations below keep to the same
    // rule.
    return createOp(m_context, std::move(title), std::move(body), isDraft, std::move(baseBranch),
                    std::move(preferredUsername));
}

QCoro::Task<QList<PRSummary>> PRService::listOpenPullRequests(std::optional<QString> preferredUsername)
{
    return listOp(m_context, std::move(preferredUsername));
}

QCoro::Task<PRSummary> PRService::pullRequest(qint64 number, std::optional<QString> preferredUsername)
{
    return getOp(m_context, number, std::move(preferredUsername));
}

QCoro::Task<std::optional<PRSummary>> PRService::findPullRequest(QString headBranch,
                                                                 std::optional<QString> preferredUsername)
{
    return findOp(m_context, std::move(headBranch), std::move(preferredUsername));
}

// Returns whatever status the server sent without judging it; the caller compares it and can pass
// a failure to error. The token is used as given, with no call to git.
QCoro::Task<PRService::Response> PRService::sendRequest(QString method, QString path,
                                                        std::optional<QByteArray> body, QString token)
{
    return send(m_context, std::move(method), std::move(path), std::move(body), std::move(token));
}

// Only builds the error; the caller throws it. The owner and repository matter for 404 alone.
PRError PRService::error(int status, const QByteArray &body, const QString &owner, const QString &repo)
{
    switch (status) {
    case 401:
        return PRError::authenticationFailed();
    case 403:
        return PRError::forbidden();
    case 404:
        return PRError::repoNotFound(owner, repo);
    case 422: {
        // Looks for the most specific text first: the message of the first entry in "errors", then
        // the top-level "message", then a fixed text. With "Validation Failed" on top and "No
        // commits between main and fix" in the first entry, the user sees the latter. A body that
        // is not JSON gives a null document and so the fixed text.
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isObject()) {
            const QJsonObject top = document.object();
            const QJsonValue errors = top.value(QStringLiteral("errors"));
            if (errors.isArray() && !errors.toArray().isEmpty() && errors.toArray().first().isObject()) {
                const QJsonValue message
                    = errors.toArray().first().toObject().value(QStringLiteral("message"));
                if (message.isString())
                    return PRError::validationFailed(message.toString());
            }
            if (top.value(QStringLiteral("message")).isString())
                return PRError::validationFailed(top.value(QStringLiteral("message")).toString());
        }
        return PRError::validationFailed(QStringLiteral("Validation failed"));
    }
    default:
        // When the body does not decode as UTF-8, the error keeps the status and an empty body.
        return PRError::httpError(status, decodeUtf8(body).value_or(QString()));
    }
}

// Number, title, address, state and both branch names are required, and one of them missing or of
// the wrong type gives nothing. The remaining fields are optional and never reject the object.
std::optional<PRSummary> PRService::parseSummary(const QJsonObject &object)
{
    const auto number = integerValue(object.value(QStringLiteral("number")));
    const auto title = stringValue(object.value(QStringLiteral("title")));
    const auto htmlURL = stringValue(object.value(QStringLiteral("html_url")));
    const auto state = stringValue(object.value(QStringLiteral("state")));
    const QJsonValue head = object.value(QStringLiteral("head"));
    const QJsonValue base = object.value(QStringLiteral("base"));
    if (!number || !title || !htmlURL || !state || !head.isObject() || !base.isObject())
        return std::nullopt;
    const auto headRef = stringValue(head.toObject().value(QStringLiteral("ref")));
    const auto baseRef = stringValue(base.toObject().value(QStringLiteral("ref")));
    if (!headRef || !baseRef)
        return std::nullopt;

    PRSummary summary;
    summary.number = *number;
    summary.title = *title;
    summary.htmlURL = *htmlURL;
    summary.headBranch = *headRef;
    summary.baseBranch = *baseRef;
    summary.state = *state;
    const QJsonValue draft = object.value(QStringLiteral("draft"));
    summary.isDraft = draft.isBool() && draft.toBool();
    const QJsonValue merged = object.value(QStringLiteral("merged"));
    // GitHub's list answers have no "merged" flag, only "merged_at", which is null until the
    // merge. A date string there counts as merged.
    if (merged.isBool())
        summary.isMerged = merged.toBool();
    else
        summary.isMerged = object.value(QStringLiteral("merged_at")).isString();
    const QJsonValue user = object.value(QStringLiteral("user"));
    if (user.isObject())
        summary.authorLogin = stringValue(user.toObject().value(QStringLiteral("login")));
    // A date that parseDate rejects leaves the summary without one; the pull request is still
    // returned.
    if (const auto updated = stringValue(object.value(QStringLiteral("updated_at"))))
        summary.updatedAt = parseDate(*updated);
    return summary;
}

// Accepts whole seconds with "Z" or a numeric offset and returns the moment in UTC. Fractions of a
// second do not match the pattern.
std::optional<QDateTime> PRService::parseDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits only, so "2024-02-30" or hour 24 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = match.captured(7);
    if (zone != QLatin1String("Z")) {
        // In "+05:30" the hours start at index 1 and the minutes at index 4, giving 5 * 3600 + 30
        // * 60 = 19800 seconds.
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    // The local time is first taken as if it were UTC, then the offset is subtracted:
    // 12:00:00+05:30 becomes 06:30:00 UTC, and 12:00:00-02:00 becomes 14:00:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

// Removes one leading "origin/" and nothing else: "origin/feature/x" gives "feature/x", while
// "main" and "upstream/main" come back unchanged.
QString PRService::baseBranchName(const QString &branch)
{
    static const QLatin1String prefix("origin/");
    return branch.startsWith(prefix) ? branch.mid(prefix.size()) : branch;
}

} // namespace corvane
