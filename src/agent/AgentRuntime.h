#pragma once

#include "model/Attachment.h"
#include "model/ClaudeQuestion.h"
#include "model/PermissionMode.h"
#include "model/SDKResult.h"
#include "platform/Text.h"

#include <QString>

#include <optional>

namespace corvane {

class Clock;
class ToolLocator;

// What the tool drivers take from their surroundings; tests replace the clock (stall watch,
// forced stop) and the locator (fake tools).
struct AgentRuntimeOptions {
    Clock *clock = nullptr; // default: the system clock
    ToolLocator *locator = nullptr; // default: ToolLocator::shared()
};

namespace agent {

// The user's chosen mode ("permissionMode" in the user defaults); ask when absent or unknown.
PermissionMode storedPermissionMode();

// A tool session id that goes on a command line: not empty, no leading "-", only
// [A-Za-z0-9_-], at most 200 characters.
bool isPlausibleSessionId(const QString &id);

// Characters of `text` from `from` on, never starting inside a surrogate pair.
QString lastCharacters(const QString &text, int count);

// The per-argument size limit of exec (bytes, including the terminating zero).
qsizetype maxArgumentBytes();

void logLine(const char *tag, const QString &message);

// A tool's standard error as a reason a person reads: terminal colour codes, a Rust "Stack
// backtrace:" and its frame lines, and blank lines are taken out.
QString readableErrorText(const QString &standardError);

} // namespace agent
} // namespace corvane
