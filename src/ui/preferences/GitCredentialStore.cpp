/*
 * Talks to git's credential machinery by running git commands and feeding them attribute lines on
 * standard input. The input builders turn host, user name and password into that text, and
 * parseFillAnswer reads the reply. Storing and removing both end with a fill for the same host and
 * user, because git's exit status alone does not show whether a helper acted. Values with line
 * breaks or NUL are refused before any text is built. Nothing is held between calls; the state
 * lives in git and its helpers.
 */
#include "ui/preferences/GitCredentialStore.h"

#include "git/GitHub.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "ui/preferences/GlobalGitConfig.h"

namespace corvane::GitCredentialStore {

namespace {

// Writes the value without escaping, since the format has none: a line break inside it would begin
// a new attribute. The callers that run git therefore check with holdsLineBreakOrNul first.
QByteArray line(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + value.toUtf8() + '\n';
}

// Prompts of every kind are off: a missing credential comes back as no value, never as a wait.
QStringList credentialArguments(const char *operation)
{
    return { QStringLiteral("-c"), QStringLiteral("credential.interactive=false"),
             QStringLiteral("credential"), QString::fromLatin1(operation) };
}

const QString lineBreakMessage
    = QStringLiteral("The account name and the token cannot hold line breaks or NUL characters.");

} // namespace

QByteArray fillInput(const QString &host, const std::optional<QString> &username)
{
    // The empty line at the end closes the description. For host "github.com" without a user name
    // the text is "protocol=https\nhost=github.com\n\n", which lets git answer with whichever user
    // it finds.
    QByteArray input = "protocol=https\n" + line("host", host);
    if (username)
        input += line("username", *username);
    return input + '\n';
}

QByteArray approveInput(const QString &host, const QString &username, const QString &password)
{
    return "protocol=https\n" + line("host", host) + line("username", username) + line("password", password)
        + '\n';
}

QByteArray rejectInput(const QString &host, const QString &username)
{
    return "protocol=https\n" + line("host", host) + line("username", username) + '\n';
}

std::optional<Credential> parseFillAnswer(const QByteArray &answer)
{
    // An answer that parses but lacks a user name counts as no credential, because approve
    // compares the name with the one it stored.
    std::optional<GitHubCredentials> parsed = GitHub::parseCredentialAnswer(answer);
    if (!parsed || parsed->username.isEmpty())
        return std::nullopt;
    return Credential { parsed->username, parsed->token };
}

QCoro::Task<Helpers> configuredHelpers()
{
    const QStringList arguments { QStringLiteral("config"), QStringLiteral("--get-all"),
                                  QStringLiteral("credential.helper") };
    const ProcessResult result = co_await preferencesgit::run(arguments);
    Helpers helpers;
    // Status 1: the key is not set anywhere.
    if (!result.succeeded() && !(result.exitCode == 1 && !result.timedOut && !result.crashed)) {
        // Returning here leaves `known` false, so a caller can tell a failed query from a
        // configuration without helpers, where `known` is true and `names` is empty.
        clog("SourceControl") << "could not list git's credential helpers:"
                              << preferencesgit::failureText(result);
        co_return helpers;
    }
    helpers.known = true;
    // Just one line feed is removed, because an empty last entry matters. "store\n\n" becomes
    // "store\n" and splits into "store" and "", and the empty entry then clears the list; trimming
    // the whole text would leave "store" in effect.
    QString text = decodeUtf8(result.standardOutput).value_or(QString());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList entries = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    for (const QString &entry : entries) {
        if (entry.trimmed().isEmpty())
            helpers.names.clear();
        else
            helpers.names << entry.trimmed();
    }
    co_return helpers;
}

// Host and user name are taken by value: the coroutine keeps its own copies, which stay valid
// across the wait for git whatever the caller does with its strings.
QCoro::Task<std::optional<Credential>> fill(QString host, std::optional<QString> username)
{
    if (preferencesgit::holdsLineBreakOrNul(host)
        || (username && preferencesgit::holdsLineBreakOrNul(*username)))
        co_return std::nullopt;
    const ProcessResult result
        = co_await preferencesgit::run(credentialArguments("fill"), fillInput(host, username));
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseFillAnswer(result.standardOutput);
}

QCoro::Task<Failure> approve(QString host, QString username, QString password)
{
    if (preferencesgit::holdsLineBreakOrNul(host) || preferencesgit::holdsLineBreakOrNul(username)
        || preferencesgit::holdsLineBreakOrNul(password))
        co_return lineBreakMessage;
    const ProcessResult result = co_await preferencesgit::run(credentialArguments("approve"),
                                                              approveInput(host, username, password));
    if (!result.succeeded()) {
        const QString reason = preferencesgit::failureText(result);
        clog("SourceControl") << "git credential approve failed:" << reason;
        co_return QStringLiteral("git could not store the token: %1").arg(reason);
    }
    // git answers approve with success even when no helper kept anything.
    const std::optional<Credential> stored = co_await fill(host, username);
    // The password is compared too, since another helper may still answer with an older token for
    // the same user.
    if (!stored || stored->username != username || stored->password != password) {
        clog("SourceControl") << "git credential approve kept no token for the account";
        co_return QStringLiteral("git did not keep the token. Check your credential helper "
                                 "(git config --get-all credential.helper), then try again.");
    }
    co_return std::nullopt;
}

QCoro::Task<Failure> reject(QString host, QString username)
{
    if (preferencesgit::holdsLineBreakOrNul(host) || preferencesgit::holdsLineBreakOrNul(username))
        co_return lineBreakMessage;
    const ProcessResult result
        = co_await preferencesgit::run(credentialArguments("reject"), rejectInput(host, username));
    if (!result.succeeded()) {
        const QString reason = preferencesgit::failureText(result);
        clog("SourceControl") << "git credential reject failed:" << reason;
        co_return QStringLiteral("git could not remove the credential: %1").arg(reason);
    }
    // Asked for the same user name, so a credential stored for another account on this host does
    // not count as left behind.
    if (co_await fill(host, username)) {
        clog("SourceControl") << "git credential reject left the credential in place";
        co_return QStringLiteral("git still holds a credential for %1 on %2. Remove it with your credential "
                                 "helper's own tools.")
            .arg(username, host);
    }
    co_return std::nullopt;
}

} // namespace corvane::GitCredentialStore
