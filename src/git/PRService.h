#pragma once

#include "git/GitHubNetworkError.h"
#include "git/PRError.h"
#include "model/PRSummary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

// Pull requests of the GitHub repository behind a working copy's "origin", over GitHub's REST
// interface. Owner, repository, token and branches come from git (GitService) at every call;
// nothing is cached or retried. Failures: GitError from git (before any request), PRError for
// what GitHub answered, GitHubNetworkError when no answer came.
//
// The token is sent only to the API host: redirects are followed within the same origin only.
class PRService
{
public:
    struct CreatedPullRequest {
        qint64 number = 0;
        QString htmlURL;
    };
    struct Response {
        QByteArray body;
        int statusCode = 0;
    };

    // `apiEndpoint`: scheme and host of the REST interface (tests point it at a local server).
    explicit PRService(QUrl workingDirectory, QString apiEndpoint = defaultAPIEndpoint());
    ~PRService();

    PRService(const PRService &) = delete;
    PRService &operator=(const PRService &) = delete;

    static QString defaultAPIEndpoint();

    const QUrl &workingDirectory() const { return m_workingDirectory; }

    // Opens a pull request for the current branch against `baseBranch` (the default branch of
    // "origin" when none). Does not push.
    QCoro::Task<CreatedPullRequest> createPullRequest(QString title, QString body, bool isDraft,
                                                      std::optional<QString> baseBranch = std::nullopt,
                                                      std::optional<QString> preferredUsername
                                                      = std::nullopt);
    // Open pull requests, most recently updated first; the first page (up to 100) only.
    QCoro::Task<QList<PRSummary>> listOpenPullRequests(std::optional<QString> preferredUsername
                                                       = std::nullopt);
    QCoro::Task<PRSummary> pullRequest(qint64 number,
                                       std::optional<QString> preferredUsername = std::nullopt);
    // The pull request (open, closed or merged) whose head is `headBranch`, if any.
    QCoro::Task<std::optional<PRSummary>>
    findPullRequest(QString headBranch, std::optional<QString> preferredUsername = std::nullopt);

    // One request with the GitHub headers; `path` begins with "/" and may carry a query.
    QCoro::Task<Response> sendRequest(QString method, QString path, std::optional<QByteArray> body,
                                      QString token);

    static PRError error(int status, const QByteArray &body, const QString &owner, const QString &repo);
    static std::optional<PRSummary> parseSummary(const QJsonObject &object);
    // Internet date and time with a zone and without fractional seconds.
    static std::optional<QDateTime> parseDate(const QString &text);
    // What a base branch name is sent as: a leading "origin/" is dropped.
    static QString baseBranchName(const QString &branch);

    struct Context;

private:
    QUrl m_workingDirectory;
    std::shared_ptr<Context> m_context;
};

} // namespace corvane
