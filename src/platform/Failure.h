#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The one way a caught failure that is otherwise let pass is written down: a plain line
// "[Tag] <what> failed: <reason>". Callers name the step, never the user's data.
void logFailure(const char *tag, const QString &what, const std::exception &error);
// For a failure of unknown type (`catch (...)`).
void logFailure(const char *tag, const QString &what);

} // namespace corvane
