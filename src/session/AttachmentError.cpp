/*
 * Carries attachment failures as exceptions with a readable message. The named factories are the
 * way to build an AttachmentError, since its constructor is private, and one switch supplies the
 * text for both what() and errorDescription().
 */
#include "session/AttachmentError.h"

namespace corvane {

namespace {

// Only fileTooLarge uses maxMB: a limit of 20 gives "File exceeds the 20MB size limit."
QString describe(AttachmentError::Kind kind, int maxMB)
{
    switch (kind) {
    case AttachmentError::Kind::fileTooLarge:
        return QStringLiteral("File exceeds the %1MB size limit.").arg(maxMB);
    case AttachmentError::Kind::unsupportedFileType:
        return QStringLiteral("This file type is not supported. Use PNG, JPEG, GIF, WebP, or PDF.");
    case AttachmentError::Kind::fileNotReadable:
        return QStringLiteral("Could not read the file.");
    case AttachmentError::Kind::imageConversionFailed:
        return QStringLiteral("Failed to process the image.");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new kind lacks a case.
    return {};
}

} // namespace

AttachmentError::AttachmentError(Kind kind, int maxMB)
    : std::runtime_error(describe(kind, maxMB).toStdString())
    , m_kind(kind)
    , m_maxMB(maxMB)
{
}

AttachmentError AttachmentError::fileTooLarge(int maxMB)
{
    return AttachmentError(Kind::fileTooLarge, maxMB);
}

AttachmentError AttachmentError::unsupportedFileType()
{
    return AttachmentError(Kind::unsupportedFileType, 0);
}

AttachmentError AttachmentError::fileNotReadable()
{
    return AttachmentError(Kind::fileNotReadable, 0);
}

AttachmentError AttachmentError::imageConversionFailed()
{
    return AttachmentError(Kind::imageConversionFailed, 0);
}

QString AttachmentError::errorDescription() const
{
    return describe(m_kind, m_maxMB);
}

// The QString is kept beside the UTF-8 copy in what(), so errorDescription() needs no conversion
// back.
AttachmentFileError::AttachmentFileError(const QString &description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{
}

} // namespace corvane
