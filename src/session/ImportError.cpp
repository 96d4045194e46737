/*
 * Turns a failure kind and path into one message, built by a shared helper both for what() and for
 * the QString description; the static factories are the way other code makes these errors.
 */
#include "session/ImportError.h"

#include "session/ImportFiles.h"

namespace corvane {

namespace {

QString describe(ImportError::Kind kind, const QString &path)
{
    // The limit is filled in before the path is appended, so a "%1" in a path stays as it is; 2^30
    // bytes gives "1024 MB".
    switch (kind) {
    case ImportError::Kind::fileUnreadable:
        return QStringLiteral("Cannot read session file: ") + path;
    case ImportError::Kind::invalidContext:
        return QStringLiteral("Invalid model context for import");
    case ImportError::Kind::fileTooLarge:
        return QStringLiteral("Session file is larger than the import limit of %1 MB: ")
                   .arg(importfiles::maxSessionBytes / (1024 * 1024))
            + path;
    }
    return {};
}

} // namespace

// The base class is initialised first, so the path is read for the message before it is moved
// from.
ImportError::ImportError(Kind kind, QString path)
    : std::runtime_error(describe(kind, path).toStdString())
    , m_kind(kind)
    , m_path(std::move(path))
{
}

ImportError ImportError::fileUnreadable(const QString &path)
{
    return ImportError(Kind::fileUnreadable, path);
}

ImportError ImportError::fileTooLarge(const QString &path)
{
    return ImportError(Kind::fileTooLarge, path);
}

ImportError ImportError::invalidContext()
{
    return ImportError(Kind::invalidContext, QString());
}

QString ImportError::errorDescription() const
{
    return describe(m_kind, m_path);
}

} // namespace corvane
