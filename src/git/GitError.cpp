#include "git/GitError.h"

namespace corvane {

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

} // namespace corvane
