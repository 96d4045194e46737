/*
 * Keeps each error's description twice: as UTF-8 for `what()` and as the QString that
 * `description()` returns.
 */
#include "library/LibraryError.h"

namespace corvane {

LibraryError::LibraryError(const QString &description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{
}

FileSystemError::FileSystemError(const QString &path, const QString &description)
    : LibraryError(description)
    , m_path(path)
{
}

} // namespace corvane
