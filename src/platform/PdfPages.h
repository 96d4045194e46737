#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>

namespace corvane {

// One page of a PDF: its size in points and its picture.
struct PdfPage {
    QSizeF pointSize;
    QImage image;
};

// Up to `maxPages` pages of the PDF in `bytes`, antialiased, each drawn at `dpi`; or, with
// `longerSide` above 0, each scaled so that its longer side is that many pixels. Empty for a file
// Poppler cannot open, a locked one, or when its module is missing. Poppler lives in a module
// opened on first use (see LazyModule); its complaints are logged under "[PDF]". Any thread.
QList<PdfPage> renderPdfPages(const QByteArray &bytes, int maxPages, double dpi, double longerSide = 0);

} // namespace corvane
