/*
 * Carries a failed GitHub call as an exception whose kind callers can branch on, with the details
 * of that failure beside it. The constructor is private, so the static factories decide which
 * details go with which kind.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// What the GitHub REST interface answered instead of the expected success.
class PRError : public std::runtime_error
{
public:
    enum class Kind {
        repoNotFound,
        validationFailed,
        httpError,
        authenticationFailed,
        forbidden,
        unexpectedResponse
    };

    static PRError repoNotFound(QString owner, QString repo);
    static PRError validationFailed(QString message);
    static PRError httpError(int statusCode, QString body);
    static PRError authenticationFailed();
    static PRError forbidden();
    static PRError unexpectedResponse();

    Kind kind() const { return m_kind; }
    const QString &owner() const { return m_owner; }
    const QString &repo() const { return m_repo; }
    const QString &message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    const QString &body() const { return m_body; }

    QString errorDescription() const;

private:
    explicit PRError(Kind kind, QString owner = {}, QString repo = {}, QString message = {},
                     int statusCode = 0, QString body = {});

    // Fields that a kind does not use keep their defaults: empty strings and status 0. A status
    // code of 0 therefore means that the kind records none, as with forbidden, not that the server
    // sent 0.
    Kind m_kind;
    QString m_owner;
    QString m_repo;
    QString m_message;
    int m_statusCode = 0;
    QString m_body;
};

} // namespace corvane
