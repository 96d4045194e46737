/*
 * Draws a small preview of a PDF's first page on a white background. The URL overload reads the
 * file within the PDF size limit and passes its bytes to the other overload, which does the
 * drawing.
 */
#include "session/AttachmentService.h"

#include "platform/PdfPages.h"
#include "platform/RegularFile.h"

#include <QPainter>

#include <cmath>

namespace corvane {

std::optional<QImage> AttachmentService::generatePDFThumbnail(const QUrl &url)
{
    const RegularFileRead read = readRegularFile(url.toLocalFile(), maxPDFFileBytes);
    if (!read.ok())
        return std::nullopt;
    return generatePDFThumbnail(read.bytes);
}

std::optional<QImage> AttachmentService::generatePDFThumbnail(const QByteArray &bytes)
{
    // The first page, its longer side drawn at the thumbnail's side.
    const QList<PdfPage> pages = renderPdfPages(bytes, 1, 0, thumbnailSide);
    if (pages.isEmpty())
        return std::nullopt;
    const QSizeF box = pages.first().pointSize;
    // A 612 by 792 point page has scale 28 / 792, giving 22 by 28 pixels. A very narrow page could
    // round to 0, so each side is at least 1.
    const double scale = thumbnailSide / std::max(box.width(), box.height());
    const QSize size(std::max(1, int(std::lround(box.width() * scale))),
                     std::max(1, int(std::lround(box.height() * scale))));

    QImage thumbnail(size, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::white);
    const QImage &rendered = pages.first().image;
    // If the page has a size but no rendered image, the thumbnail stays a blank white page of the
    // right shape.
    if (!rendered.isNull()) {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), rendered);
    }
    return thumbnail;
}

} // namespace corvane
