#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::GlobalExcludesFile {

// Where git's global ignore patterns live.
enum class Source {
    configured, // core.excludesFile names it
    gitDefault, // the key is unset and git's own default file exists; no key is written for it
    homeGitignore, // the key is unset and there is no default file: ~/.gitignore, registered on first write
};

struct Location {
    Source source = Source::homeGitignore;
    QString path; // absolute, tilde expanded
};

inline const QString homeGitignoreKeyValue = QStringLiteral("~/.gitignore");

// A leading "~" or "~/" becomes the home folder.
QString expandTilde(const QString &path);
// The path with the home folder shown as "~".
QString displayPath(const QString &path);
// $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
QString gitDefaultPath();
Location locate(const std::optional<QString> &configuredValue);

// The pattern lines of a file's text, in order: blanks and tabs trimmed, blank lines and
// comments left out, duplicates kept.
QStringList patternsOf(const QString &text);

struct Read {
    bool exists = false;
    std::optional<QString> text; // none: the file is not UTF-8 text (or cannot be read)
};
Read read(const QString &path);

// The text with the pattern added as a line of its own at the end; every other line kept.
QString withPatternAdded(const QString &text, const QString &pattern);
// The text without the first pattern line that reads `pattern`; none when there is none.
std::optional<QString> withPatternRemoved(const QString &text, const QString &pattern);

// Replaces the file's content atomically (through a symbolic link, its target); none on success,
// else the reason.
std::optional<QString> write(const QString &path, const QString &text);

} // namespace corvane::GlobalExcludesFile
