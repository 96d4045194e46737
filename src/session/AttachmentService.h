#pragma once

#include "model/Attachment.h"
#include "session/AttachmentError.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Turns what the user gives the composer into attachments: image and PDF files, pasted pictures
// and long pasted text (kept in a private temporary file). Stateless; main thread only.
class AttachmentService
{
public:
    AttachmentService() = delete;

    static constexpr qint64 maxImageFileBytes = 20LL * 1024 * 1024;
    static constexpr qint64 maxPDFFileBytes = 32LL * 1024 * 1024;
    static constexpr int maxImageSide = 2048;
    static constexpr int jpegQuality = 85;
    static constexpr int thumbnailSide = 28;
    // An image that cannot be decoded straight to its reduced size is refused above this many
    // pixels, before its pixels are decoded.
    static constexpr qint64 maxDecodedPixels = 8192LL * 8192;
    // Pasted-text files older than this are removed when the next one is written.
    static constexpr int staleTempFileDays = 7;

    // Image or pdf, decided by the file's leading bytes (the extension must also be one of
    // png, jpg, jpeg, gif, webp, pdf). Throws AttachmentError (unsupportedFileType, fileTooLarge)
    // or AttachmentFileError when the file cannot be examined.
    static AttachmentType validateFile(const QUrl &url);

    // Throws AttachmentError fileNotReadable or imageConversionFailed.
    static Attachment createImageAttachment(const QUrl &url);
    // A pasted picture, encoded as PNG. Throws AttachmentError imageConversionFailed.
    static Attachment createImageAttachment(const QImage &image, const QString &fileName);
    // Writes the text to a new private temporary file. Throws AttachmentFileError.
    static Attachment createTextAttachment(const QString &text);

    // First page on white, longer side 28; none when the document cannot be opened or has no
    // page or an empty page.
    static std::optional<QImage> generatePDFThumbnail(const QUrl &url);

    // Deletes a pasted-text file; files outside the private folder are left alone, and a
    // failure is ignored.
    static void removeTempFile(const QUrl &url);

    // Shared steps, public for the composer and the tests.
    static QImage resizeIfNeeded(const QImage &image);
    // The media type of the file's contents ("image/png", "image/jpeg", "image/gif",
    // "image/webp", "application/pdf"), or none.
    static std::optional<QString> mediaType(const QUrl &url);
    // JPEG at quality 85 for "image/jpeg", GIF for "image/gif", PNG otherwise; none on failure.
    static std::optional<QByteArray> imageData(const QImage &image, const QString &mediaType);
    // "Pasted text (N chars)", counting user-perceived characters.
    static QString pastedTextLabel(const QString &text);

    // The private folder (mode 0700) for pasted text: under XDG_RUNTIME_DIR when usable,
    // else under the user's cache folder. Throws AttachmentFileError when it cannot be made safe.
    static QString pastedTextFolder();
    // Removes pasted-text files last changed before now minus staleTempFileDays.
    static void removeStaleTempFiles(const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace corvane
