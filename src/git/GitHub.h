#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// A repository on github.com.
struct GitHubRepository {
    QString owner;
    QString repo;

    bool operator==(const GitHubRepository &) const = default;
};

// A stored github.com account: user name, then the access token. Never logged.
struct GitHubCredentials {
    QString username;
    QString token;
};

// What the git service needs to know about GitHub: its host, how its remotes look, and git's
// credential protocol for it.
namespace GitHub {

// The host of GitHub's web site, as it appears in clone URLs and credential queries.
inline constexpr const char *host = "github.com";

inline const QString noCredentialsMessage = QStringLiteral(
    "No GitHub credentials found. Add a GitHub account in Settings\u2026 \u2192 Source Control \u2192 "
    "Add Account..., or store a GitHub token with a git credential helper, for example by running 'gh "
    "auth login' and then 'gh auth setup-git'.");

// Owner and repository of a remote URL (https, http, ssh, git URLs and scp-like
// "user@github.com:owner/repo.git"). The host must be github.com exactly; only a trailing
// ".git" is removed from the repository name; owner and name must be [A-Za-z0-9._-]+ and not
// "." or "..". Throws GitError (exit code 1) quoting the remote and the URL.
GitHubRepository repositoryFromRemoteURL(const QString &remote, const QString &url);

// Whether `name` can stand as an owner or repository name in a request path.
bool isValidName(const QString &name);

// The credential query for github.com; a non-empty preferred user name adds a "username=" line.
// Throws GitError with the no-credentials message for a name that would break the protocol
// (line breaks or NUL).
QByteArray credentialQuery(const std::optional<QString> &preferredUsername);

// Reads git's answer to "credential fill"; none unless it holds a user name line and a usable,
// non-empty token (no whitespace or control characters, which could not go into a header).
std::optional<GitHubCredentials> parseCredentialAnswer(const QByteArray &answer);

} // namespace GitHub

} // namespace corvane
