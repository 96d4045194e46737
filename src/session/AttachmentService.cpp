/*
 * Checks files the user picks and turns files, pictures and pasted text into Attachment values
 * that hold the bytes to send. File types come from leading bytes, and images are shrunk,
 * re-encoded and given a thumbnail through one shared helper. Pasted text is written to a private
 * folder, read back by readTextFiles() and deleted by removeTempFile() or, once old, by
 * removeStaleTempFiles(). No state is kept between calls apart from the files in that folder,
 * which each of the text steps finds through pastedTextFolder(), except readTextFiles(), which
 * follows the attachment's URL.
 */
#include "session/AttachmentService.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Entries are lower case because validateFile() lowers the suffix before the lookup, so
// "PHOTO.PNG" passes.
const QStringList &acceptedExtensions()
{
    static const QStringList extensions { QStringLiteral("png"),  QStringLiteral("jpg"),
                                          QStringLiteral("jpeg"), QStringLiteral("gif"),
                                          QStringLiteral("webp"), QStringLiteral("pdf") };
    return extensions;
}

QString systemError(const QString &path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<QString> sniffMediaType(const QByteArray &head)
{
    if (head.startsWith(QByteArray::fromHex("89504e470d0a1a0a")))
        return QStringLiteral("image/png");
    if (head.startsWith(QByteArray::fromHex("ffd8ff")))
        return QStringLiteral("image/jpeg");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // RIFF is a container shared with other formats such as WAV, so the form name at offset 8 must
    // match too. The length check covers the 12 bytes needed.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    if (head.startsWith("%PDF-"))
        return QStringLiteral("application/pdf");
    return std::nullopt;
}

// Keeps the proportions: 4000 by 3000 has scale 2048 / 4000 = 0.512 and becomes 2048 by 1536. For
// 5000 by 1 the short side would round to 0, so it is held at 1. Smaller images are never
// enlarged.
QSize reducedSize(const QSize &size)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= AttachmentService::maxImageSide)
        return size;
    const double scale = double(AttachmentService::maxImageSide) / double(longer);
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// The result is a full square whatever the picture's shape, so a wide image is squeezed, unlike a
// PDF thumbnail, which keeps its proportions.
QImage thumbnailOf(const QImage &image)
{
    return image.scaled(AttachmentService::thumbnailSide, AttachmentService::thumbnailSide,
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The encoded form of an image: JPEG stays JPEG, GIF stays GIF where a GIF encoder exists,
// everything else becomes PNG. The media type always names the bytes actually sent.
QString outputMediaType(const QByteArray &sourceFormat)
{
    if (sourceFormat == "jpeg" || sourceFormat == "jpg")
        return QStringLiteral("image/jpeg");
    if (sourceFormat == "gif" && QImageWriter::supportedImageFormats().contains("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

// Expects an image already reduced by resizeIfNeeded(). The stored size is that of the encoded
// bytes, not of the source file.
Attachment imageAttachment(const QImage &resized, const QString &mediaType, const QString &fileName,
                           std::optional<QUrl> fileURL)
{
    const auto data = AttachmentService::imageData(resized, mediaType);
    if (!data || data->isEmpty())
        throw AttachmentError::imageConversionFailed();
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.type = AttachmentType::image;
    attachment.fileName = fileName;
    attachment.fileURL = std::move(fileURL);
    attachment.data = *data;
    attachment.mediaType = mediaType;
    attachment.thumbnail = thumbnailOf(resized);
    attachment.fileSize = data->size();
    return attachment;
}

// lstat does not follow links, so a symbolic link fails the directory test. The mode must be
// exactly 0700; even 0750 is refused.
bool isPrivateFolder(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

// Matches the upper-case UUID names that createTextAttachment() gives its files. If that naming
// changes, this pattern must change with it, or old files will no longer be cleaned up.
const QRegularExpression &pastedTextFileName()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    return pattern;
}

} // namespace

AttachmentType AttachmentService::validateFile(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (path.isEmpty() || !acceptedExtensions().contains(extension))
        throw AttachmentError::unsupportedFileType();

    struct stat st {
    };
    // stat follows links, so a link to a regular file is accepted, while a directory named "x.png"
    // is refused below.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw AttachmentFileError(systemError(path, errno));
    if (!S_ISREG(st.st_mode))
        throw AttachmentError::unsupportedFileType();

    // The bytes decide, so a renamed file is neither refused wrongly nor sent mislabelled.
    const auto type = mediaType(url);
    if (!type)
        throw AttachmentError::unsupportedFileType();
    // The limit follows the contents: a PDF renamed to ".png" is judged by the PDF limit. A file
    // of exactly the limit passes. The 32 and 20 given to the errors are only message text and
    // must be kept in step with the byte constants.
    if (*type == QLatin1String("application/pdf")) {
        if (st.st_size > maxPDFFileBytes)
            throw AttachmentError::fileTooLarge(32);
        return AttachmentType::pdf;
    }
    if (st.st_size > maxImageFileBytes)
        throw AttachmentError::fileTooLarge(20);
    return AttachmentType::image;
}

std::optional<QString> AttachmentService::mediaType(const QUrl &url)
{
    // Non-blocking, and only a regular file: a FIFO put in the file's place never holds us up.
    const int fd = ::open(QFile::encodeName(url.toLocalFile()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {
    };
    QByteArray head(16, '\0');
    ssize_t count = -1;
    // The check is made on the open descriptor, so the file tested is the very one read. Otherwise
    // count stays -1 and no type is returned.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        count = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    // Cuts off the zero padding after a short read, so the type is judged only on bytes that came
    // from the file.
    head.truncate(int(count));
    return sniffMediaType(head);
}

Attachment AttachmentService::createImageAttachment(const QUrl &url)
{
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    // The contents choose the decoder, not the suffix. A PNG named ".jpg" is therefore decoded as
    // PNG and also sent as PNG.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw AttachmentError::fileNotReadable();
    const QByteArray format = reader.format();

    // Look at the dimensions before any pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw AttachmentError::fileNotReadable();
    const QSize target = reducedSize(size);
    // JPEG and WebP decoders scale while decoding; the others decode everything first.
    const bool scalesWhileDecoding = format == "jpeg" || format == "webp";
    // A 10000 by 8000 JPEG is decoded straight to 2048 by 1638. A PNG of that size would need all
    // 80,000,000 pixels in memory, above the limit of 67,108,864, and is refused. The product is
    // taken in 64 bits because two large int sides could overflow.
    if (target != size && scalesWhileDecoding)
        reader.setScaledSize(target);
    else if (qint64(size.width()) * qint64(size.height()) > maxDecodedPixels)
        throw AttachmentError::imageConversionFailed();

    QImage image = reader.read();
    if (image.isNull())
        throw AttachmentError::fileNotReadable();
    // PNG and GIF images arrive here at full size and are reduced now; one already scaled by its
    // decoder passes through unchanged. Only one read is made, so an animated GIF keeps just its
    // first frame.
    const QImage resized = resizeIfNeeded(image);
    return imageAttachment(resized, outputMediaType(format), QFileInfo(path).fileName(), url);
}

Attachment AttachmentService::createImageAttachment(const QImage &image, const QString &fileName)
{
    if (image.isNull())
        throw AttachmentError::imageConversionFailed();
    return imageAttachment(resizeIfNeeded(image), QStringLiteral("image/png"), fileName, std::nullopt);
}

QImage AttachmentService::resizeIfNeeded(const QImage &image)
{
    const QSize target = reducedSize(image.size());
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> AttachmentService::imageData(const QImage &image, const QString &mediaType)
{
    if (image.isNull())
        return std::nullopt;
    // A media type not handled here is encoded as PNG, so outputMediaType() must not return a type
    // without a branch below, or the label would no longer match the bytes.
    QByteArray format = "png";
    if (mediaType == QLatin1String("image/jpeg"))
        format = "jpeg";
    else if (mediaType == QLatin1String("image/gif"))
        format = "gif";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg")
        writer.setQuality(jpegQuality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString AttachmentService::pastedTextLabel(const QString &text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end, so empty text counts 0. A letter
    // followed by a combining accent counts as one.
    while (finder.toNextBoundary() > 0)
        ++count;
    return QStringLiteral("Pasted text (%1 chars)").arg(count);
}

QString AttachmentService::pastedTextFolder()
{
    QString base;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only if its path is absolute and it is a directory of this user
    // with mode 0700; otherwise the cache folder serves as the base.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        base = QDir(runtime).filePath(QStringLiteral("corvane"));
    else
        base = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                   .filePath(QStringLiteral("Corvane"));
    const QString folder = QDir(base).filePath(QStringLiteral("pasted-text"));

    if (!QDir().mkpath(base))
        throw AttachmentFileError(QStringLiteral("Could not create the folder %1").arg(base));
    // mkdir sets the private mode at creation, leaving no moment with wider access. An existing
    // entry is normal here and is examined by the checks that follow.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw AttachmentFileError(systemError(folder, errno));
    struct stat st {
    };
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        throw AttachmentFileError(systemError(folder, errno));
    // Never write pasted text through a link or into a folder someone else owns.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw AttachmentFileError(QStringLiteral("%1 is not a private folder").arg(folder));
    // A folder left with another mode is set back to 0700 before use; if that fails, no text is
    // written there.
    if ((st.st_mode & 0777) != 0700 && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw AttachmentFileError(systemError(folder, errno));
    return folder;
}

void AttachmentService::removeStaleTempFiles(const QDateTime &now)
{
    QString folder;
    // Cleanup is optional work: with no usable folder it ends quietly instead of failing the
    // caller.
    try {
        folder = pastedTextFolder();
    } catch (const AttachmentFileError &) {
        return;
    }
    const QDateTime limit = now.addDays(-staleTempFileDays);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : files) {
        // Files with other names are left in place, however old.
        if (!pastedTextFileName().match(info.fileName()).hasMatch())
            continue;
        // The comparison is strict: a file changed exactly seven days ago stays, one a second
        // older goes.
        if (info.lastModified().toUTC() < limit)
            QFile::remove(info.absoluteFilePath());
    }
}

Attachment AttachmentService::createTextAttachment(const QString &text)
{
    // Getting the folder first means an unusable one throws before anything is cleaned up or
    // written.
    const QString folder = pastedTextFolder();
    removeStaleTempFiles();

    const QString name
        = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt");
    const QString path = QDir(folder).filePath(name);
    const QByteArray bytes = text.toUtf8();
    const AtomicFileWrite written
        = writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written.ok())
        throw AttachmentFileError(QStringLiteral("%1: %2").arg(path, written.reason));

    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.type = AttachmentType::tempFile;
    // The visible name is the label with the character count, not the UUID file name;
    // readTextFiles() quotes it in its failure messages.
    attachment.fileName = pastedTextLabel(text);
    attachment.fileURL = QUrl::fromLocalFile(path);
    attachment.data = bytes;
    attachment.mediaType = QStringLiteral("text/plain");
    attachment.fileSize = bytes.size();
    return attachment;
}

Attachment AttachmentService::createPDFAttachment(const QUrl &url)
{
    // Read once and render from the same bytes: what is sent is what the thumbnail shows.
    const RegularFileRead read = readRegularFile(url.toLocalFile(), maxPDFFileBytes);
    // Size is told apart from other read failures to give its own message; 33554432 / 1048576
    // yields the 32 shown.
    if (read.failure == RegularFileRead::Failure::tooLarge)
        throw AttachmentError::fileTooLarge(int(maxPDFFileBytes / (1024 * 1024)));
    if (!read.ok())
        throw AttachmentError::fileNotReadable();
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.type = AttachmentType::pdf;
    attachment.fileName = QFileInfo(url.toLocalFile()).fileName();
    attachment.fileURL = url;
    attachment.data = read.bytes;
    attachment.mediaType = QStringLiteral("application/pdf");
    // May be empty when the page cannot be rendered; the attachment is still returned.
    attachment.thumbnail = generatePDFThumbnail(read.bytes);
    attachment.fileSize = read.bytes.size();
    return attachment;
}

bool AttachmentService::hasTextFiles(const QList<Attachment> &attachments)
{
    return std::any_of(attachments.cbegin(), attachments.cend(), [](const Attachment &attachment) {
        // The same condition selects files in readTextFiles(); the two must stay in step, or files
        // could be skipped.
        return attachment.type == AttachmentType::tempFile && attachment.fileURL;
    });
}

// Takes the list by value so entries can be moved into the result. Their order is kept, and one
// failed file does not stop the others.
AttachmentService::TextFileReads AttachmentService::readTextFiles(QList<Attachment> attachments)
{
    TextFileReads result;
    for (Attachment &attachment : attachments) {
        if (attachment.type != AttachmentType::tempFile || !attachment.fileURL) {
            result.attachments.append(std::move(attachment));
            continue;
        }
        const RegularFileRead read = readRegularFile(attachment.fileURL->toLocalFile(), maxTextFileBytes);
        // A non-empty reason marks the failure below, whether it comes from the read or from the
        // UTF-8 check.
        QString reason = read.reason;
        if (read.ok() && !isValidUtf8(read.bytes))
            reason = QStringLiteral("It is not UTF-8 text.");
        if (!reason.isEmpty()) {
            // The label only: the path and the text are the user's.
            clog("AttachmentService") << "a pasted-text file was not read back:" << reason;
            result.failures.append(
                QStringLiteral("\"%1\" was not sent. %2").arg(attachment.fileName, reason));
            continue;
        }
        // The file's current contents replace the bytes held since the paste, so changes made to
        // the file in between are what the attachment carries.
        attachment.data = read.bytes;
        attachment.fileSize = read.bytes.size();
        result.attachments.append(std::move(attachment));
    }
    return result;
}

void AttachmentService::removeTempFile(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    QString folder;
    try {
        folder = pastedTextFolder();
    } catch (const AttachmentFileError &) {
        return;
    }
    // Canonical paths resolve links and "..", so a path that merely looks as if it lies in the
    // folder is refused. Subfolders do not match either, and a parent that does not exist gives an
    // empty path, which also fails. Only the parent is resolved: a link inside the folder is
    // removed itself, not its target.
    if (info.absoluteDir().canonicalPath() != QDir(folder).canonicalPath()) {
        clog("AttachmentService") << "Not removing" << info.absoluteFilePath()
                                  << "outside the pasted-text folder";
        return;
    }
    QFile::remove(info.absoluteFilePath());
}

} // namespace corvane
