/*
 * Builds the exceptions that stand for a failed GitHub call and words them for the user. A factory
 * fills just the fields its kind uses; the constructor hands them to describe for the UTF-8 text
 * that what() returns, and errorDescription runs describe again on the stored fields to give the
 * same text as a QString.
 */
#include "git/PRError.h"

namespace corvane {

namespace {
// A free function, because the constructor needs the text for its base class before any member
// exists. Both names go into one arg call, so a "%2" inside the owner is not taken for a
// placeholder.
QString describe(PRError::Kind kind, const QString &owner, const QString &repo, const QString &message,
                 int status, const QString &body)
{
    switch (kind) {
    case PRError::Kind::repoNotFound:
        return QStringLiteral("Repository %1/%2 not found or not accessible.").arg(owner, repo);
    case PRError::Kind::validationFailed:
        return QStringLiteral("GitHub: ") + message;
    case PRError::Kind::httpError: {
        // At most 200 characters, without cutting a surrogate pair in half.
        qsizetype length = std::min<qsizetype>(body.size(), 200);
        // With a 500-character body whose character 199 is a high surrogate, the cut moves from
        // 200 to 199 and drops the half pair. A body that fits whole is not cut, so it skips this
        // test.
        if (length > 0 && length < body.size() && body.at(length - 1).isHighSurrogate())
            --length;
        // The body is appended after arg has run, so a "%1" in it stays as it is.
        return QStringLiteral("GitHub API error (%1): ").arg(status) + body.left(length);
    }
    case PRError::Kind::authenticationFailed:
        return QStringLiteral(
            "GitHub authentication failed. Add a GitHub account in Settings\u2026 \u2192 Source Control "
            "\u2192 Add Account..., or store a valid GitHub token with a git credential helper, for example "
            "by running 'gh auth login' and then 'gh auth setup-git'.");
    case PRError::Kind::forbidden:
        return QStringLiteral("Access denied. Your GitHub token may lack the 'repo' scope.");
    case PRError::Kind::unexpectedResponse:
        return QStringLiteral("Unexpected response from GitHub API.");
    }
    return {};
}
} // namespace

// The base class is initialised first, so describe reads the parameters before the members move
// them away.
PRError::PRError(Kind kind, QString owner, QString repo, QString message, int statusCode, QString body)
    : std::runtime_error(describe(kind, owner, repo, message, statusCode, body).toStdString())
    , m_kind(kind)
    , m_owner(std::move(owner))
    , m_repo(std::move(repo))
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_body(std::move(body))
{
}

PRError PRError::repoNotFound(QString owner, QString repo)
{
    return PRError(Kind::repoNotFound, std::move(owner), std::move(repo));
}

PRError PRError::validationFailed(QString message)
{
    return PRError(Kind::validationFailed, {}, {}, std::move(message));
}

PRError PRError::httpError(int statusCode, QString body)
{
    return PRError(Kind::httpError, {}, {}, {}, statusCode, std::move(body));
}

PRError PRError::authenticationFailed()
{
    return PRError(Kind::authenticationFailed);
}

PRError PRError::forbidden()
{
    return PRError(Kind::forbidden);
}

PRError PRError::unexpectedResponse()
{
    return PRError(Kind::unexpectedResponse);
}

QString PRError::errorDescription() const
{
    return describe(m_kind, m_owner, m_repo, m_message, m_statusCode, m_body);
}

} // namespace corvane
