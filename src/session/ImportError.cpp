#include "session/ImportError.h"

namespace corvane {

namespace {

QString describe(ImportError::Kind kind, const QString &path)
{
    switch (kind) {
    case ImportError::Kind::fileUnreadable:
        return QStringLiteral("Cannot read session file: ") + path;
    case ImportError::Kind::invalidContext:
        return QStringLiteral("Invalid model context for import");
    }
    return {};
}

} // namespace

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

ImportError ImportError::invalidContext()
{
    return ImportError(Kind::invalidContext, QString());
}

QString ImportError::errorDescription() const
{
    return describe(m_kind, m_path);
}

} // namespace corvane
