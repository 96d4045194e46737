#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// Why the composer could not attach something; the description is shown to the user.
class AttachmentError : public std::runtime_error
{
public:
    enum class Kind { fileTooLarge, unsupportedFileType, fileNotReadable, imageConversionFailed };

    static AttachmentError fileTooLarge(int maxMB);
    static AttachmentError unsupportedFileType();
    static AttachmentError fileNotReadable();
    static AttachmentError imageConversionFailed();

    Kind kind() const { return m_kind; }
    // The limit of a fileTooLarge error, in megabytes; 0 for the other kinds.
    int maxMB() const { return m_maxMB; }
    QString errorDescription() const;

private:
    AttachmentError(Kind kind, int maxMB);

    Kind m_kind;
    int m_maxMB;
};

// The file system's own failure (missing file, no permission, full disk), passed on as it is.
class AttachmentFileError : public std::runtime_error
{
public:
    explicit AttachmentFileError(const QString &description);
    QString errorDescription() const { return m_description; }

private:
    QString m_description;
};

} // namespace corvane
