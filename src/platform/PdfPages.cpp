/*
 * Forwards page rendering to a function looked up by name in a separate module, which fills the
 * caller's list.
 */
#include "platform/PdfPages.h"

#include "platform/LazyModule.h"

namespace corvane {

QList<PdfPage> renderPdfPages(const QByteArray &bytes, int maxPages, double dpi, double longerSide)
{
    using Render = void (*)(const QByteArray &, int, double, double, QList<PdfPage> &);
    // Looked up once, even when threads race here; a null result is kept too, so later calls
    // return an empty list without retrying.
    static const auto render = reinterpret_cast<Render>(
        LazyModule::resolve(QStringLiteral("corvane_pdf"), "corvaneRenderPdfPages"));
    QList<PdfPage> pages;
    if (render && maxPages > 0)
        render(bytes, maxPages, dpi, longerSide, pages);
    return pages;
}

} // namespace corvane
