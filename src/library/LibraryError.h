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

// An error about one library item: a kind its library names, and the name or path it is about.
template<class KindType> class LibraryItemError : public LibraryError
{
public:
    using Kind = KindType;
    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

protected:
    LibraryItemError(Kind kind, const QString &text, const QString &description)
        : LibraryError(description)
        , m_kind(kind)
        , m_text(text)
    {
    }

private:
    Kind m_kind;
    QString m_text;
};

} // namespace corvane
