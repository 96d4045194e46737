#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// A git command ended with a non-zero status, or an operation could not make sense of git's
// answer. The user sees the message alone; the exit code is for callers that branch on it.
class GitError : public std::runtime_error
{
public:
    enum class Kind { commandFailed };
    // The status given to a command that was stopped at its time limit (as timeout(1) does).
    static constexpr int timedOutExitCode = 124;
    // The status given to a read refused because its object is over the caller's size bound.
    static constexpr int tooLargeExitCode = 125;
    // The status given to a command the user cancelled (as a shell gives one ended by Ctrl+C).
    static constexpr int cancelledExitCode = 130;

    static GitError commandFailed(int exitCode, QString message);

    Kind kind() const { return m_kind; }
    int exitCode() const { return m_exitCode; }
    const QString &message() const { return m_message; }
    QString errorDescription() const { return m_message; }

private:
    GitError(Kind kind, int exitCode, QString message);

    Kind m_kind;
    int m_exitCode;
    QString m_message;
};

// The text a view shows for a failure: git's own message for a git failure, the description of
// a program that could not run, else the error's own text.
QString userFacingDescription(const std::exception &error);

} // namespace corvane
