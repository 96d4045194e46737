/*
 * Decides whether a remote points at github.com and which owner and repository it names, and
 * writes and reads the text of git's credential protocol for that host. A remote takes the
 * scp-like or the URL route; the two meet again at the path, which is split and checked in one
 * place. credentialQuery makes the input for "credential fill" and parseCredentialAnswer reads
 * what comes back, so a caller uses them in that order with git between them.
 */
#include "git/GitHub.h"

#include "git/GitError.h"
#include "git/GitOutputParser.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QUrl>

namespace corvane::GitHub {

namespace {

QString notGitHubMessage(const QString &remote, const QString &url)
{
    return QStringLiteral("Remote '%1' is not a GitHub URL: %2").arg(remote, url);
}

// scp-like syntax as git reads it: "[user@]host:path" with no "/" before the first ":".
bool isScpLike(const QString &url, QString *hostOut, QString *pathOut)
{
    if (url.contains(QLatin1String("://")))
        return false;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    if (slash >= 0 && slash < colon)
        return false;
    QString host = url.left(colon);
    // The last "@" ends the user part, so a user name that holds one itself does not leak into the
    // host.
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host = host.mid(at + 1);
    *hostOut = host;
    *pathOut = url.mid(colon + 1);
    return true;
}

} // namespace

bool isValidName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern alone would let "." and ".." through, and in a request path those mean a folder
    // step, not a name.
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
}

GitHubRepository repositoryFromRemoteURL(const QString &remote, const QString &url)
{
    const QString hostName = QString::fromLatin1(host);
    QString path;
    bool scp = false;
    QString scpHost;
    if (isScpLike(url, &scpHost, &path)) {
        scp = true;
        if (scpHost.compare(hostName, Qt::CaseInsensitive) != 0)
            throw GitError::commandFailed(1, notGitHubMessage(remote, url));
    } else {
        const QUrl parsed(url, QUrl::StrictMode);
        static const QStringList schemes { QStringLiteral("https"),   QStringLiteral("http"),
                                           QStringLiteral("ssh"),     QStringLiteral("git"),
                                           QStringLiteral("git+ssh"), QStringLiteral("ssh+git") };
        if (!parsed.isValid() || !schemes.contains(parsed.scheme().toLower())
            || parsed.host().compare(hostName, Qt::CaseInsensitive) != 0)
            throw GitError::commandFailed(1, notGitHubMessage(remote, url));
        // Percent escapes are decoded before the split, so the name check sees the real
        // characters.
        path = parsed.path(QUrl::FullyDecoded);
    }

    // Empty parts are dropped, so the leading "/" of a URL path and a trailing one do not count:
    // "/owner/repo.git/" gives "owner" and "repo.git".
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    GitHubRepository repository;
    if (pieces.size() >= 2) {
        repository.owner = pieces.at(0);
        repository.repo = pieces.at(1);
        if (repository.repo.endsWith(QLatin1String(".git")))
            repository.repo.chop(4);
    }
    // With fewer than two parts both names are still empty; the pattern needs one character, so
    // that case fails here as well.
    if (!isValidName(repository.owner) || !isValidName(repository.repo)) {
        throw GitError::commandFailed(
            1,
            (scp ? QStringLiteral("Cannot parse GitHub owner/repo from SSH URL: ")
                 : QStringLiteral("Cannot parse GitHub owner/repo from HTTPS URL: "))
                + url);
    }
    return repository;
}

QByteArray credentialQuery(const std::optional<QString> &preferredUsername)
{
    QByteArray query = "protocol=https\nhost=" + QByteArray(host) + "\n";
    if (preferredUsername && !preferredUsername->isEmpty()) {
        // A line break would let the name add lines of its own (another host, for example).
        if (preferredUsername->contains(QLatin1Char('\n')) || preferredUsername->contains(QLatin1Char('\r'))
            || preferredUsername->contains(QChar(0)))
            throw GitError::commandFailed(1, noCredentialsMessage);
        query += "username=" + preferredUsername->toUtf8() + "\n";
    }
    // The empty line ends the query; git reads attributes until it meets one.
    query += "\n";
    return query;
}

std::optional<GitHubCredentials> parseCredentialAnswer(const QByteArray &answer)
{
    // An answer that is not UTF-8 becomes empty text and so ends as no credentials.
    const QString text = decodeUtf8(answer).value_or(QString());
    std::optional<QString> username;
    std::optional<QString> token;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Both keys are nine characters long with their "=", and the rest of the line is kept
        // whole, further "=" signs included. A repeated key replaces the earlier value.
        if (line.startsWith(QLatin1String("username=")))
            username = line.mid(9);
        else if (line.startsWith(QLatin1String("password=")))
            token = line.mid(9);
    }
    if (!username || !token || token->isEmpty())
        return std::nullopt;
    for (const QChar ch : *token) {
        if (ch.unicode() <= 0x20 || ch.unicode() == 0x7F)
            return std::nullopt;
    }
    return GitHubCredentials { *username, *token };
}

} // namespace corvane::GitHub
