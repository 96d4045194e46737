#pragma once

#include "platform/Process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace corvane {

// git for the source-control settings: /usr/bin/git by its path, off the GUI thread, with no
// prompt of any kind and a time limit, so neither a missing credential nor a stuck helper can
// hold the settings window.
namespace preferencesgit {

inline constexpr const char *gitPath = "/usr/bin/git";
inline constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(30);

// The environment of every command: the git service's, with no askpass program.
QProcessEnvironment environment();
// Runs git to its end. Never throws: a git that cannot be started gives exit code -1 with the
// reason as its standard error.
QCoro::Task<ProcessResult> run(QStringList arguments, std::optional<QByteArray> input = std::nullopt);
// What a failed run says, for a message: git's first line of complaint, a time-out or a failed start.
QString failureText(const ProcessResult &result);
// Whether `value` holds a carriage return, a line feed or NUL.
bool holdsLineBreakOrNul(const QString &value);

} // namespace preferencesgit

// The trimmed global value of `key`, or none when it is unset, blank, not UTF-8 or git fails.
QCoro::Task<std::optional<QString>> readGlobalGitConfig(QString key);
// Stores `value` (unchanged) under `key` in the global configuration, or removes the key when the
// value is blank. Returns what went wrong, none on success; removing a key that is not set succeeds.
QCoro::Task<std::optional<QString>> setGlobalGitConfig(QString key, QString value);

} // namespace corvane
