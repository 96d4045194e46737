// Poppler, in a module of its own (see platform/PdfPages.h).

// poppler-qt5's headers still use QLinkedList, which the project-wide deprecation cut hides;
// this file alone lets the older declarations through.
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "platform/PdfPages.h"

#include <QDebug>

#include <poppler-qt5.h>

#include <algorithm>
#include <memory>

namespace {

// Poppler's complaints about a broken file go to the application's log instead of bare lines.
void logPopplerMessage(const QString &message, const QVariant &)
{
    qInfo().noquote() << "[PDF]" << message;
}

} // namespace

extern "C" Q_DECL_EXPORT void corvaneRenderPdfPages(const QByteArray &bytes, int maxPages, double dpi,
                                                    double longerSide, QList<corvane::PdfPage> &pages)
{
    static const bool routed = (Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()), true);
    Q_UNUSED(routed);
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(bytes));
    if (!document || document->isLocked())
        return;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    for (int i = 0; i < std::min(document->numPages(), maxPages); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page)
            continue;
        const QSizeF box = page->pageSizeF();
        double pageDpi = dpi;
        if (longerSide > 0) {
            const double longer = std::max(box.width(), box.height());
            if (!(longer > 0))
                continue;
            pageDpi = 72.0 * longerSide / longer;
        }
        pages.append({ box, page->renderToImage(pageDpi, pageDpi) });
    }
}
