#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// git's credential store for one host, through "git credential fill / approve / reject" over
// protocol https. A token passes through here and into git's standard input only: it is never
// logged, shown or kept.
namespace GitCredentialStore {

struct Credential {
    QString username;
    QString password;
};

// Where git's credential helpers stand.
struct Helpers {
    bool known = false; // git answered
    QStringList names; // in effect, in order; empty: nothing can store a token
};

// What a change to the store came to: none on success, else the reason (no secret in it).
using Failure = std::optional<QString>;

inline const QString noHelperMessage = QStringLiteral(
    "git has no credential helper configured, so a token cannot be stored. Set one up (for example "
    "git config --global credential.helper store, which keeps tokens in plain text), then come back.");

// The input texts of the three operations, exactly as git reads them.
QByteArray fillInput(const QString &host, const std::optional<QString> &username = std::nullopt);
QByteArray approveInput(const QString &host, const QString &username, const QString &password);
QByteArray rejectInput(const QString &host, const QString &username);
// Reads fill's answer: the later of repeated lines counts, the value is everything after the
// first "="; none unless both the user name and a usable password are there.
std::optional<Credential> parseFillAnswer(const QByteArray &answer);

// "git config --get-all credential.helper", an empty entry clearing the ones before it.
QCoro::Task<Helpers> configuredHelpers();
// The stored credential for `host` (for `username` when given); none when git has none or fails.
QCoro::Task<std::optional<Credential>> fill(QString host, std::optional<QString> username = std::nullopt);
// Stores the credential and reads it back: fails unless git took it and now answers with this
// very password for this user.
QCoro::Task<Failure> approve(QString host, QString username, QString password);
// Removes the credential of `username` on `host` and checks that git no longer answers with one.
QCoro::Task<Failure> reject(QString host, QString username);

} // namespace GitCredentialStore

} // namespace corvane
