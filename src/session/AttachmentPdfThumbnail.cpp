// poppler-qt5's headers still use QLinkedList, which the project-wide deprecation cut hides;
// this file alone lets the older declarations through.
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "session/AttachmentService.h"

#include "platform/Log.h"
#include "platform/RegularFile.h"

#include <QPainter>

#include <poppler-qt5.h>

#include <cmath>
#include <memory>

namespace corvane {

namespace {

// Poppler's complaints about a broken file go to our log with its tag instead of bare lines.
void logPopplerMessage(const QString &message, const QVariant &)
{
    clog("AttachmentService") << "PDF:" << message;
}

} // namespace

std::optional<QImage> AttachmentService::generatePDFThumbnail(const QUrl &url)
{
    const RegularFileRead read = readRegularFile(url.toLocalFile(), maxPDFFileBytes);
    if (!read.ok())
        return std::nullopt;
    return generatePDFThumbnail(read.bytes);
}

std::optional<QImage> AttachmentService::generatePDFThumbnail(const QByteArray &bytes)
{
    static const bool routed = (Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()), true);
    Q_UNUSED(routed);
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(bytes));
    if (!document || document->isLocked() || document->numPages() < 1)
        return std::nullopt;
    std::unique_ptr<Poppler::Page> page(document->page(0));
    if (!page)
        return std::nullopt;
    const QSizeF box = page->pageSizeF();
    const double longer = std::max(box.width(), box.height());
    if (!(longer > 0))
        return std::nullopt;
    const double scale = thumbnailSide / longer;
    const QSize size(std::max(1, int(std::lround(box.width() * scale))),
                     std::max(1, int(std::lround(box.height() * scale))));

    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const QImage rendered = page->renderToImage(72.0 * scale, 72.0 * scale);

    QImage thumbnail(size, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::white);
    if (!rendered.isNull()) {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), rendered);
    }
    return thumbnail;
}

} // namespace corvane
