#include "ui/foundation/FormatRangeStyler.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace corvane::ui {

FormatRangeStyler::FormatRangeStyler(QTextDocument *document, QVector<QTextLayout::FormatRange> ranges)
    : IncrementalBlockStyler(document)
    , m_ranges(std::move(ranges))
{
    for (QTextLayout::FormatRange &range : m_ranges)
        range.format.clearBackground();
}

FormatRangeStyler *FormatRangeStyler::install(QPlainTextEdit *view, QVector<QTextLayout::FormatRange> ranges)
{
    auto *styler = new FormatRangeStyler(view->document(), std::move(ranges));
    // A view scrolled ahead of the idle styling gets what it shows at once.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, styler, [styler](int first) {
        QTextDocument *document = styler->document();
        const QTextBlock below = document->findBlockByNumber(first + kStyledAhead);
        styler->styleThrough(below.isValid() ? below.position() : document->characterCount());
    });
    styler->start();
    return styler;
}

FormatRangeStyler::BlockResult FormatRangeStyler::styleBlock(const QTextBlock &block)
{
    const int blockStart = block.position();
    const int blockEnd = blockStart + block.length() - 1;
    // Sorted and apart, so their ends are sorted too.
    auto it = std::partition_point(m_ranges.cbegin(), m_ranges.cend(),
                                   [blockStart](const QTextLayout::FormatRange &range) {
                                       return range.start + range.length <= blockStart;
                                   });
    QVector<QTextLayout::FormatRange> inBlock;
    for (; it != m_ranges.cend() && it->start < blockEnd; ++it) {
        const int start = std::max(it->start, blockStart);
        const int end = std::min(it->start + it->length, blockEnd);
        if (end > start)
            inBlock.append({ start - blockStart, end - start, it->format });
    }
    return { applyFormats(block, std::move(inBlock)), false };
}

} // namespace corvane::ui
