#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The codex tool's `auth.json` for an API-key sign-in.
namespace codex_auth_file {

// The profile's codex folder when it has one, else "~/.codex".
QString directory(const std::optional<QString> &codexHomeDir, const QString &home);
QString path(const QString &directory);
// The whole file: the key (trimmed) in API-key mode, no tokens.
QByteArray contents(const QString &apiKey);

// Writes the file owner-only from its first byte: a missing folder is made (0700), a temporary
// file beside the target is made 0600, written, synced and renamed over it, so an earlier file
// stays whole on failure. Returns the failure's description; none on success. The key is never
// logged.
std::optional<QString> write(const QString &directory, const QString &apiKey);

} // namespace codex_auth_file

} // namespace corvane
