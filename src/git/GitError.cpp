/*
 * Builds the error that failed git commands throw and picks the text a view shows for a failure.
 */
#include "git/GitError.h"

#include "platform/Process.h"

namespace corvane {

// The base class is initialised before the members, so what() takes its UTF-8 copy before the
// message is moved away.
GitError::GitError(Kind kind, int exitCode, QString message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_exitCode(exitCode)
    , m_message(std::move(message))
{
}

GitError GitError::commandFailed(int exitCode, QString message)
{
    return GitError(Kind::commandFailed, exitCode, std::move(message));
}

QString userFacingDescription(const std::exception &error)
{
    if (const auto *git = dynamic_cast<const GitError *>(&error))
        return git->errorDescription();
    if (const auto *process = dynamic_cast<const ProcessError *>(&error))
        return process->description();
    return QString::fromUtf8(error.what());
}

} // namespace corvane
