#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// Why one session could not be previewed or imported; the description is shown to the user.
class ImportError : public std::runtime_error
{
public:
    enum class Kind { fileUnreadable, invalidContext, fileTooLarge };

    static ImportError fileUnreadable(const QString &path);
    static ImportError invalidContext();
    // Larger than an import reads (importfiles::maxSessionBytes).
    static ImportError fileTooLarge(const QString &path);

    Kind kind() const { return m_kind; }
    // The session file's path of a fileUnreadable or fileTooLarge error.
    const QString &path() const { return m_path; }
    QString errorDescription() const;

private:
    ImportError(Kind kind, QString path);

    Kind m_kind;
    QString m_path;
};

} // namespace corvane
