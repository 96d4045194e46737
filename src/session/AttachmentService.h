#pragma once

#include "model/Attachment.h"
#include "session/AttachmentError.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// Turns what the user gives the composer into attachments: image and PDF files, pasted pictures
// and long pasted text (kept in a private temporary file). Stateless; the steps that read files
// say so where they may run on a worker.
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
    // A pasted-text file is read back at send time up to the largest file limit.
    static constexpr qint64 maxTextFileBytes = maxPDFFileBytes;

    // Image or pdf, decided by the file's leading bytes (the extension must also be one of
    // png, jpg, jpeg, gif, webp, pdf). Throws AttachmentError (unsupportedFileType, fileTooLarge)
    // or AttachmentFileError when the file cannot be examined. Touches no widget: runs on a worker.
    static AttachmentType validateFile(const QUrl &url);

    // Throws AttachmentError fileNotReadable or imageConversionFailed. Runs on a worker.
    static Attachment createImageAttachment(const QUrl &url);
    // A pasted picture, encoded as PNG. Throws AttachmentError imageConversionFailed. Runs on a
    // worker.
    static Attachment createImageAttachment(const QImage &image, const QString &fileName);
    // Writes the text to a new private temporary file. Throws AttachmentFileError.
    static Attachment createTextAttachment(const QString &text);

    // A PDF file: its bytes (a regular file of at most 32 MB, read once) and a thumbnail of them.
    // Throws AttachmentError fileTooLarge or fileNotReadable. Touches no widget: runs on a worker.
    static Attachment createPDFAttachment(const QUrl &url);

    // First page on white, longer side 28; none when the document cannot be opened or has no
    // page or an empty page.
    static std::optional<QImage> generatePDFThumbnail(const QUrl &url);
    static std::optional<QImage> generatePDFThumbnail(const QByteArray &document);

    // The attachments of one turn with every pasted-text file read back into its data, and a
    // sentence for the user about each file that could not be read; that attachment is left out.
    struct TextFileReads {
        QList<Attachment> attachments;
        QStringList failures;
    };
    // Whether any pasted-text attachment has a file to read back.
    static bool hasTextFiles(const QList<Attachment> &attachments);
    // Reads back each pasted-text file: a regular file (never a FIFO or device) of at most
    // maxTextFileBytes, in UTF-8. Touches no widget: runs on a worker.
    static TextFileReads readTextFiles(QList<Attachment> attachments);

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
