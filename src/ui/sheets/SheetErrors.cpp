/*
 * Turns a caught exception into text for the user, looking for a git failure first.
 */
#include "ui/sheets/SheetErrors.h"

#include "git/GitError.h"

namespace corvane {

QString userFacingDescription(const std::exception &error)
{
    if (const auto *git = dynamic_cast<const GitError *>(&error))
        return git->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace corvane
