/*
 * Tests how AttachmentService validates files and turns images, PDFs and pasted text into
 * attachments, and how it keeps pasted text on disk until it is sent. Inputs are built in the
 * fixture's temporary folder, often as a few leading bytes in a sparse file, since type and size
 * can be judged without real content. Expected results are checked on the returned attachment and,
 * for pasted text, on the file system too: place, permissions, age and leftovers. Some tests
 * change the environment or put a limit on file size, so their steps have to keep their order.
 */
#include "FileSizeLimit.h"
#include "TestSupport.h"

#include "session/AttachmentService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// This and the JPEG bytes are just the start of a file, enough where the type is judged by its
// first bytes but not for decoding.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a");
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe0");
// A complete picture, because one test has it decoded and encoded again.
const QByteArray kGif1x1 = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
// The length is given because the text contains zero bytes; without it the array would end after
// five bytes.
const QByteArray kWebpHead = QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);

// Bitwise CRC-32 as PNG chunks require it. The checksums are right, so a reader has no reason to
// reject the header before looking at the size in it.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        // char may be signed; without the cast a byte above 0x7f would be sign-extended and
        // disturb the upper bits.
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied just when that bit was set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that announces its size in the header but whose pixels are never reached.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    ihdr.append(QByteArray::fromHex("0806000000")); // 8-bit RGBA
    char word[4];
    QByteArray png = kPng;
    // A chunk's length counts its data without the type: 8 bytes of dimensions plus the 5 above
    // make 13.
    qToBigEndian(quint32(13), word);
    png.append(word, 4);
    png.append(ihdr);
    // The checksum covers the type and the data but not the length, which is why the buffer starts
    // with "IHDR".
    qToBigEndian(crc32(ihdr), word);
    png.append(word, 4);
    // 2 bytes plus 14 zeros make the 16 announced below. That is far too little for any real
    // picture.
    const QByteArray idat = QByteArray("IDAT") + QByteArray::fromHex("789c") + QByteArray(14, '\0');
    qToBigEndian(quint32(16), word);
    png.append(word, 4);
    png.append(idat);
    qToBigEndian(crc32(idat), word);
    png.append(word, 4);
    return png;
}

int mode(const QString &path)
{
    struct stat st {
    };
    // On failure the result is -1, which matches no permission value, so a missing file fails the
    // comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and special bits, leaving the nine permission bits.
    return int(st.st_mode & 0777);
}

class AttachmentServiceTest : public CorvaneTest
{
protected:
    // Writes the head and then, if a size is given, extends the file to exactly that size; -1
    // leaves just the head.
    QString writeFile(const QString &name, const QByteArray &head, qint64 size = -1)
    {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(head);
        if (size >= 0) {
            EXPECT_TRUE(file.resize(size)); // sparse: the limits need no real megabytes
        }
        return path;
    }
    // The format is chosen by the argument and not by the name, so a test can write a JPEG that is
    // called .png.
    QString writeImage(const QString &name, const QSize &size, const char *format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is written.
        QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), Qt::yellow);
        const QString path = tempPath(name);
        QImageWriter writer(path, format);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }
    // Draws a black rectangle over the middle half of an A4 page and leaves the border blank, so a
    // thumbnail can be checked at its corner and its centre.
    QString writePdf(const QString &name, QPageLayout::Orientation orientation)
    {
        const QString path = tempPath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(orientation);
        // Declared after the writer and so destroyed before it: the painting ends first, and the
        // file is complete when the caller gets the path.
        QPainter painter(&writer);
        painter.fillRect(
            QRect(writer.width() / 4, writer.height() / 4, writer.width() / 2, writer.height() / 2),
            Qt::black);
        return path;
    }
    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }
};

TEST_F(AttachmentServiceTest, ValidationFollowsTheBytesAndTheLimits)
{
    struct Case {
        QString name;
        QByteArray head;
        qint64 size;
        std::optional<AttachmentType> type; // none: refused
        int maxMB; // 0: unsupported type
    };
    const qint64 mb20 = 20LL * 1024 * 1024;
    const qint64 mb32 = 32LL * 1024 * 1024;
    // Each limit is tried at the exact size, which passes, and at one byte more, which does not.
    // document.png is one byte over the image limit yet accepted, because its bytes make it a PDF
    // and the 32 MB limit applies.
    const std::vector<Case> cases {
        { "exact.png", kPng, mb20, AttachmentType::image, 0 },
        { "over.png", kPng, mb20 + 1, std::nullopt, 20 },
        { "exact.pdf", "%PDF-1.7\n", mb32, AttachmentType::pdf, 0 },
        { "over.pdf", "%PDF-1.7\n", mb32 + 1, std::nullopt, 32 },
        { "photo.JPG", kJpeg, 100, AttachmentType::image, 0 },
        { "anim.gif", kGif1x1, -1, AttachmentType::image, 0 },
        { "pic.webp", kWebpHead, 100, AttachmentType::image, 0 },
        { "notes.txt", "hello", -1, std::nullopt, 0 },
        { "photo.heic", QByteArray::fromHex("0000001866747970"), 100, std::nullopt, 0 },
        { "noextension", kPng, 100, std::nullopt, 0 },
        { "document.png", "%PDF-1.4\n", mb20 + 1, AttachmentType::pdf, 0 }, // a renamed PDF is a PDF
        { "fake.pdf", "just text", -1, std::nullopt, 0 },
        { "fake.jpg", "GIF8", -1, std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeFile(c.name, c.head, c.size);
        if (c.type) {
            EXPECT_EQ(AttachmentService::validateFile(url(path)), *c.type);
            continue;
        }
        try {
            AttachmentService::validateFile(url(path));
            ADD_FAILURE() << "accepted";
        } catch (const AttachmentError &error) {
            // maxMB does double duty: a value other than 0 expects a size error naming that limit,
            // and 0 expects an unsupported type.
            if (c.maxMB) {
                EXPECT_EQ(error.kind(), AttachmentError::Kind::fileTooLarge);
                EXPECT_EQ(error.maxMB(), c.maxMB);
                EXPECT_EQ(error.errorDescription(),
                          QStringLiteral("File exceeds the %1MB size limit.").arg(c.maxMB));
            } else {
                EXPECT_EQ(error.kind(), AttachmentError::Kind::unsupportedFileType);
                EXPECT_EQ(
                    error.errorDescription(),
                    QStringLiteral("This file type is not supported. Use PNG, JPEG, GIF, WebP, or PDF."));
            }
        }
    }

    try {
        AttachmentService::validateFile(url(tempPath("missing.png")));
        ADD_FAILURE() << "missing file accepted";
    } catch (const AttachmentFileError &error) {
        // A missing file raises another exception type than a refused one, and its text names the
        // path.
        EXPECT_TRUE(error.errorDescription().contains(tempPath("missing.png")));
    }
}

TEST_F(AttachmentServiceTest, ImagesAreResizedAndReencodedByTheirBytes)
{
    struct Case {
        QString name;
        QSize source;
        const char *format;
        QSize expected;
        QString mediaType;
    };
    // The longer side is cut to 2048 and the ratio is kept: 3000 × 1500 becomes 2048 × 1024.
    // Smaller pictures such as 1000 × 200 are not enlarged. The file named .png with JPEG content
    // must come out as JPEG.
    std::vector<Case> cases {
        { "square.png", { 2048, 2048 }, "png", { 2048, 2048 }, "image/png" },
        { "wide.jpg", { 3000, 1500 }, "jpeg", { 2048, 1024 }, "image/jpeg" },
        { "banner.png", { 4096, 1024 }, "png", { 2048, 512 }, "image/png" },
        { "strip.png", { 1000, 200 }, "png", { 1000, 200 }, "image/png" },
        { "jpeg-named.png", { 300, 200 }, "jpeg", { 300, 200 }, "image/jpeg" },
    };
    // Writing the source needs a WebP encoder, so the case exists just where Qt has one. The width
    // is 1000 × 2048 / 3000 = 682.67, rounded to 683, and the result is sent as PNG.
    if (QImageWriter::supportedImageFormats().contains("webp"))
        cases.push_back({ "tall.webp", { 1000, 3000 }, "webp", { 683, 2048 }, "image/png" });

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeImage(c.name, c.source, c.format);
        const Attachment attachment = AttachmentService::createImageAttachment(url(path));
        EXPECT_EQ(attachment.type, AttachmentType::image);
        EXPECT_FALSE(attachment.id.isNull());
        EXPECT_EQ(attachment.fileName, c.name);
        EXPECT_EQ(attachment.fileURL, url(path));
        EXPECT_EQ(attachment.mediaType, c.mediaType);
        EXPECT_EQ(attachment.fileSize, attachment.data.size());
        // The label and the real bytes have to agree; both directions are checked, here for PNG
        // and below for JPEG.
        EXPECT_EQ(attachment.data.startsWith(kPng), c.mediaType == QLatin1String("image/png"));
        EXPECT_EQ(attachment.data.startsWith(QByteArray::fromHex("ffd8ff")),
                  c.mediaType == QLatin1String("image/jpeg"));
        EXPECT_EQ(QImage::fromData(attachment.data).size(), c.expected);
        ASSERT_TRUE(attachment.thumbnail.has_value());
        // The thumbnail is square whatever the shape of the picture, even for one five times as
        // wide as high.
        EXPECT_EQ(attachment.thumbnail->size(), QSize(28, 28));
    }

    // No GIF encoder here: the bytes sent are PNG and labelled so.
    const QString gif = writeFile("one.gif", kGif1x1);
    const Attachment fromGif = AttachmentService::createImageAttachment(url(gif));
    // The expected type depends on the encoders of the machine running the test.
    if (QImageWriter::supportedImageFormats().contains("gif")) {
        EXPECT_EQ(fromGif.mediaType, QStringLiteral("image/gif"));
    } else {
        EXPECT_EQ(fromGif.mediaType, QStringLiteral("image/png"));
        EXPECT_TRUE(fromGif.data.startsWith(kPng));
    }
}

// Finds the quality by encoding the same pixels here and comparing byte for byte. At 640 × 480 the
// picture stays below the size limit, so no scaling gets between the two encodings.
TEST_F(AttachmentServiceTest, JpegIsWrittenAtQuality85)
{
    const QString path = writeImage("photo.jpg", { 640, 480 }, "jpeg");
    const Attachment attachment = AttachmentService::createImageAttachment(url(path));
    const QImage decoded(path);
    const auto encodedAt = [&](int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.write(decoded);
        return bytes;
    };
    EXPECT_EQ(attachment.data, encodedAt(85));
    // Shows that the comparison can fail: another quality gives other bytes.
    EXPECT_NE(attachment.data, encodedAt(95));
}

TEST_F(AttachmentServiceTest, UnusableImagesAreRefusedBeforeDecoding)
{
    // Returns the kind of the error, or nothing when the call succeeds, so a picture wrongly
    // accepted fails the comparison. Other exception types pass through and fail the test.
    const auto kindOf = [](const std::function<void()> &call) -> std::optional<AttachmentError::Kind> {
        try {
            call();
        } catch (const AttachmentError &error) {
            return error.kind();
        }
        return std::nullopt;
    };
    // 40,000 × 40,000 pixels would need gigabytes; its header alone is enough to refuse it.
    const QString huge = writeFile("huge.png", pngHeaderOnly(40000, 40000));
    EXPECT_EQ(kindOf([&] { AttachmentService::createImageAttachment(url(huge)); }),
              AttachmentError::Kind::imageConversionFailed);
    // The signature is right but junk follows, so this counts as unreadable, while the oversized
    // picture above was readable and refused for its size.
    const QString broken = writeFile("broken.png", kPng + QByteArray(64, 'x'));
    EXPECT_EQ(kindOf([&] { AttachmentService::createImageAttachment(url(broken)); }),
              AttachmentError::Kind::fileNotReadable);
    EXPECT_EQ(kindOf([&] { AttachmentService::createImageAttachment(url(tempPath("missing.png"))); }),
              AttachmentError::Kind::fileNotReadable);
    EXPECT_EQ(kindOf([] {
                  // A null image has no file behind it, so the error concerns the conversion and
                  // not the reading.
                  AttachmentService::createImageAttachment(QImage(), QStringLiteral("Pasted Image.png"));
              }),
              AttachmentError::Kind::imageConversionFailed);
    EXPECT_EQ(AttachmentError::fileNotReadable().errorDescription(),
              QStringLiteral("Could not read the file."));
    EXPECT_EQ(AttachmentError::imageConversionFailed().errorDescription(),
              QStringLiteral("Failed to process the image."));
}

TEST_F(AttachmentServiceTest, PastedPicturesBecomePng)
{
    QImage picture(3000, 1000, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const Attachment attachment
        = AttachmentService::createImageAttachment(picture, QStringLiteral("Pasted Image.png"));
    EXPECT_EQ(attachment.fileName, QStringLiteral("Pasted Image.png"));
    // The picture came from memory, so there is no file to point to.
    EXPECT_FALSE(attachment.fileURL.has_value());
    EXPECT_EQ(attachment.mediaType, QStringLiteral("image/png"));
    EXPECT_TRUE(attachment.data.startsWith(kPng));
    // The height is 1000 × 2048 / 3000 = 682.67, rounded to 683.
    EXPECT_EQ(QImage::fromData(attachment.data).size(), QSize(2048, 683));
    EXPECT_EQ(attachment.fileSize, attachment.data.size());
    EXPECT_EQ(attachment.thumbnail->size(), QSize(28, 28));
}

// The label counts characters as a reader sees them, while the file size counts UTF-8 bytes. Units
// of different lengths keep the two, and the UTF-16 length, from being confused.
TEST_F(AttachmentServiceTest, PastedTextGoesToAPrivateFileWithItsCharacterCount)
{
    struct Case {
        QString unit;
        int bytesPerUnit;
    };
    const std::vector<Case> cases {
        { QStringLiteral("a"), 1 },
        { QStringLiteral("\u00e9"), 2 },
        { QStringLiteral("e\u0301"), 3 }, // a letter with a combining accent is one character
        { QStringLiteral("\U0001F44D\U0001F3FD"), 8 }, // thumbs up with a skin tone is one character
    };
    QSet<QString> paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit.toStdString());
        // For the last case this makes 600 visible characters out of 2400 UTF-16 units and 4800
        // bytes.
        const QString text = c.unit.repeated(600);
        const Attachment attachment = AttachmentService::createTextAttachment(text);
        EXPECT_EQ(attachment.fileName, QStringLiteral("Pasted text (600 chars)"));
        EXPECT_EQ(attachment.type, AttachmentType::tempFile);
        EXPECT_EQ(attachment.mediaType, QStringLiteral("text/plain"));
        EXPECT_EQ(attachment.data, text.toUtf8());
        EXPECT_EQ(attachment.fileSize, 600 * c.bytesPerUnit);
        EXPECT_FALSE(attachment.thumbnail.has_value());
        ASSERT_TRUE(attachment.fileURL.has_value());

        const QFileInfo file(attachment.fileURL->toLocalFile());
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9A-F-]{36}\\.txt$")).match(file.fileName()).hasMatch());
        // The file gets an id of its own, so its path cannot be worked out from the attachment's
        // id.
        EXPECT_NE(file.completeBaseName(), attachment.id.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(file.absolutePath(), QDir(tempPath("xdg-runtime")).filePath("corvane/pasted-text"));
        EXPECT_EQ(mode(file.absolutePath()), 0700);
        // Checks that group and others have no access, and leaves the owner's bits open.
        EXPECT_EQ(mode(file.absoluteFilePath()) & 0077, 0);
        QFile written(file.absoluteFilePath());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), text.toUtf8());
        paths.insert(file.absoluteFilePath());
    }
    // Each paste must land in a file of its own; a reused name would make the set smaller than the
    // number of cases.
    EXPECT_EQ(paths.size(), int(cases.size()));
    EXPECT_EQ(AttachmentService::pastedTextLabel(QString()), QStringLiteral("Pasted text (0 chars)"));
}

// Removal is limited to the service's own files: a path elsewhere is left alone without an error.
TEST_F(AttachmentServiceTest, RemovingTouchesOnlyPastedTextFiles)
{
    const Attachment attachment = AttachmentService::createTextAttachment(QString(501, QLatin1Char('x')));
    const QString path = attachment.fileURL->toLocalFile();
    ASSERT_TRUE(QFile::exists(path));
    AttachmentService::removeTempFile(*attachment.fileURL);
    EXPECT_FALSE(QFile::exists(path));
    AttachmentService::removeTempFile(*attachment.fileURL); // already gone: nothing happens

    const QString outside = writeFile("keep.txt", "mine");
    AttachmentService::removeTempFile(url(outside));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(AttachmentServiceTest, StalePastedTextFilesAreCleanedUp)
{
    const QString folder = AttachmentService::pastedTextFolder();
    // Creates a file in the folder and dates it back by the given number of days.
    const auto aged = [&](const QString &name, int days) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The data must be written before the time is set; a later write on closing would make the
        // file look new again.
        file.flush();
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-days),
                                     QFileDevice::FileModificationTime));
        return path;
    };
    const QString stale = aged(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.txt"), 8);
    const QString recent = aged(QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA.txt"), 2);
    // By far the oldest, yet it has to stay: its name is not of the id form the service gives its
    // files, so age alone is not enough for removal.
    const QString foreign = aged(QStringLiteral("notes.txt"), 30);

    // Cleaning up is a side effect of creating a text attachment, so no separate call is needed.
    AttachmentService::createTextAttachment(QStringLiteral("new"));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(AttachmentServiceTest, FolderFallsBackToTheCacheAndReportsFileSystemErrors)
{
    // Kept to be put back below, as the variable belongs to the whole process and the last part of
    // the test needs the original folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString cacheFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                    .filePath("Corvane/pasted-text");

    QDir().mkpath(tempPath("shared-runtime"));
    // Others may read and enter this folder, so it is not private and must be passed over like an
    // unset one.
    QFile::setPermissions(tempPath("shared-runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                              | QFile::ExeOther);
    for (const QByteArray &value : { QByteArray(), tempPath("shared-runtime").toLocal8Bit() }) {
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(AttachmentService::pastedTextFolder(), cacheFolder);
        EXPECT_EQ(mode(cacheFolder), 0700);
    }
    qputenv("XDG_RUNTIME_DIR", runtime);

    // Something that is not a folder sits where the folder belongs.
    QFile blocker(QDir(tempPath("xdg-runtime")).filePath("corvane"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(AttachmentService::createTextAttachment(QStringLiteral("text")), AttachmentFileError);
}

TEST_F(AttachmentServiceTest, APastedTextThatDoesNotFitOnTheDiskIsNotAttachedHalfWritten)
{
    // Asked for before the limit is set, so the folder exists and the failure below comes from
    // writing the text.
    const QString folder = AttachmentService::pastedTextFolder();
    QString reason;
    {
        // The limit lives for this block, so the checks after it run without one. 600 bytes cannot
        // fit into 8, and the write breaks off.
        FileSizeLimit full(8);
        ASSERT_TRUE(full.isActive());
        try {
            AttachmentService::createTextAttachment(QString(600, QLatin1Char('x')));
            ADD_FAILURE() << "attached";
        } catch (const AttachmentFileError &error) {
            reason = error.errorDescription();
        }
    }
    // The message has to end with the system's own text for the cause, not with a general one.
    EXPECT_TRUE(reason.endsWith(": " + QString::fromLocal8Bit(std::strerror(EFBIG)))) << reason.toStdString();
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing is left behind";
}

TEST_F(AttachmentServiceTest, PdfThumbnailShowsTheFirstPageOnWhite)
{
    const auto landscape
        = AttachmentService::generatePDFThumbnail(url(writePdf("wide.pdf", QPageLayout::Landscape)));
    ASSERT_TRUE(landscape.has_value());
    // A4 on its side is 297 × 210 mm. With the longer side at 28, the other is 28 × 210 / 297 =
    // 19.8, rounded to 20.
    EXPECT_EQ(landscape->size(), QSize(28, 20));
    // The corner is outside the black rectangle. A pixel left unpainted would read as black here,
    // so white shows that a background was filled in.
    EXPECT_EQ(QColor(landscape->pixel(0, 0)), QColor(Qt::white));
    EXPECT_LT(qGray(landscape->pixel(14, 10)), 64); // the page's black middle

    const auto portrait
        = AttachmentService::generatePDFThumbnail(url(writePdf("tall.pdf", QPageLayout::Portrait)));
    ASSERT_TRUE(portrait.has_value());
    EXPECT_EQ(portrait->size(), QSize(20, 28));

    // A file that is no PDF and a missing one both give an empty result instead of an exception.
    EXPECT_FALSE(
        AttachmentService::generatePDFThumbnail(url(writeFile("fake.pdf", "not a pdf"))).has_value());
    EXPECT_FALSE(AttachmentService::generatePDFThumbnail(url(tempPath("missing.pdf"))).has_value());
}

TEST_F(AttachmentServiceTest, PdfAttachmentsAreReadOnceThroughTheGuard)
{
    const Attachment pdf = AttachmentService::createPDFAttachment(url(writePdf("doc.pdf", QPageLayout::Landscape)));
    EXPECT_EQ(pdf.type, AttachmentType::pdf);
    EXPECT_EQ(pdf.fileName, QString("doc.pdf"));
    EXPECT_EQ(pdf.mediaType, QString("application/pdf"));
    EXPECT_TRUE(pdf.data.startsWith("%PDF-"));
    EXPECT_EQ(pdf.fileSize, QFileInfo(tempPath("doc.pdf")).size());
    ASSERT_TRUE(pdf.thumbnail.has_value());
    EXPECT_EQ(pdf.thumbnail->size(), QSize(28, 20));

    // A FIFO in the file's place is refused at once, a file grown past the limit is never read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath("pipe.pdf")).constData(), 0600), 0);
    // Sparse and one byte over the limit, so it is refused for its size without a real 32 MB being
    // written.
    const QString huge = writeFile("huge.pdf", "%PDF-1.4\n", AttachmentService::maxPDFFileBytes + 1);
    struct Case {
        QString path;
        QString description;
    };
    const std::vector<Case> cases = {
        { tempPath("pipe.pdf"), "Could not read the file." },
        { huge, "File exceeds the 32MB size limit." },
        { tempPath("missing.pdf"), "Could not read the file." },
    };
    // All three must raise AttachmentError. For the missing file this differs from validateFile,
    // which reports it with AttachmentFileError.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            AttachmentService::createPDFAttachment(url(c.path));
            ADD_FAILURE() << "attached";
        } catch (const AttachmentError &error) {
            EXPECT_EQ(error.errorDescription(), c.description);
        }
    }
}

// At send time the file on disk counts, not the copy made when pasting. One turn mixes good, bad
// and fileless attachments to show that a bad one is left out with a reason and the others still
// go.
TEST_F(AttachmentServiceTest, PastedTextIsReadBackThroughTheGuardAtSendTime)
{
    // The data defaults to "stale", so content read from the disk can be told from what the
    // attachment held before.
    auto text = [](const QString &name, const QString &path, const QByteArray &data = "stale") {
        return Attachment { QUuid::createUuid(), AttachmentType::tempFile, name, QUrl::fromLocalFile(path),
                            data, "text/plain", std::nullopt, data.size() };
    };
    const Attachment image { QUuid::createUuid(), AttachmentType::image, "a.png", std::nullopt,
                             "PNG",               "image/png",          std::nullopt, 3 };
    // Of the same type as pasted text but without a file, so its data in memory is all there is
    // and must be kept.
    const Attachment inMemory { QUuid::createUuid(), AttachmentType::tempFile, "no file", std::nullopt,
                                "kept",              "text/plain",             std::nullopt, 4 };
    // Opening a FIFO that has no writer would normally block, so the read has to recognise it
    // without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath("pipe.txt")).constData(), 0600), 0);
    const QList<Attachment> turn = {
        image,
        text("fine", writeFile("fine.txt", "changed \xe2\x9c\x93 since pasting")),
        text("pipe", tempPath("pipe.txt")),
        text("huge", writeFile("huge.txt", "x", AttachmentService::maxTextFileBytes + 1)),
        text("gone", tempPath("gone.txt")),
        text("latin", writeFile("latin.txt", "caf\xe9")),
        inMemory,
    };
    ASSERT_TRUE(AttachmentService::hasTextFiles(turn));
    // A text attachment without a file does not count, so such a turn needs no reading.
    EXPECT_FALSE(AttachmentService::hasTextFiles({ image, inMemory }));

    const AttachmentService::TextFileReads read = AttachmentService::readTextFiles(turn);
    QStringList names;
    for (const Attachment &a : read.attachments)
        names << a.fileName;
    // Three of seven get through, in their old order.
    EXPECT_EQ(names, QStringList({ "a.png", "fine", "no file" }));
    EXPECT_EQ(read.attachments[1].data, QByteArray("changed \xe2\x9c\x93 since pasting"));
    // The size must follow the new content: 25 bytes, the tick taking three of them, where "stale"
    // had 5.
    EXPECT_EQ(read.attachments[1].fileSize, read.attachments[1].data.size());
    EXPECT_EQ(read.attachments[0].data, QByteArray("PNG"));
    EXPECT_EQ(read.attachments[2].data, QByteArray("kept"));
    // One message for each attachment left out, in the order of the turn. The "latin" file ends in
    // a lone byte that begins a UTF-8 sequence but does not finish it.
    EXPECT_EQ(read.failures,
              QStringList({ "\"pipe\" was not sent. It is not a regular file.",
                            "\"huge\" was not sent. It is larger than 32 MB, the most that is read at once.",
                            "\"gone\" was not sent. No such file or directory.",
                            "\"latin\" was not sent. It is not UTF-8 text." }));
}

} // namespace
