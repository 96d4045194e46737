#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// Base of the library's errors; `description()` is the text shown to the user.
class LibraryError : public std::runtime_error
{
public:
    explicit LibraryError(const QString &description);
    QString description() const { return m_description; }

private:
    QString m_description;
};

// A file-system operation that failed (folder not made, file not written, copied, moved or removed).
class FileSystemError : public LibraryError
{
public:
    FileSystemError(const QString &path, const QString &description);
    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace corvane
