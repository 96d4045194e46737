#include "ui/foundation/FormatRangeStyler.h"

#include <QFontMetricsF>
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
}

FormatRangeStyler *FormatRangeStyler::install(QPlainTextEdit *view, QVector<QTextLayout::FormatRange> ranges)
{
    auto *styler = new FormatRangeStyler(view->document(), std::move(ranges));
    // The lines that fit in the viewport, each block at least one of them; a view not laid out
    // yet counts as a screen of its window's height.
    const int height = std::max(view->viewport()->height(), view->window()->height());
    const qreal line = std::max<qreal>(1, QFontMetricsF(view->document()->defaultFont()).lineSpacing());
    styler->setEagerBlocks(std::min(kEagerBlocks, int(height / line) + 2));
    // A view scrolled ahead of the idle styling gets what it shows at once.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, styler,
            [styler](int first) { styler->styleAhead(first); });
    styler->start();
    return styler;
}

void FormatRangeStyler::styleAhead(int firstBlock)
{
    // A block's formats depend on nothing above it: the stretch in view is styled on its own,
    // however far ahead of the idle styling, which finds it done when it gets there.
    int dirtyFrom = -1;
    int dirtyTo = -1;
    QTextBlock block = document()->findBlockByNumber(firstBlock);
    for (int count = 0; block.isValid() && count < kStyledAhead; ++count, block = block.next()) {
        if (!styleBlock(block).formatsChanged)
            continue;
        if (dirtyFrom < 0)
            dirtyFrom = block.position();
        dirtyTo = block.position() + block.length();
    }
    if (dirtyFrom >= 0)
        document()->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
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
        if (end <= start)
            continue;
        // Backgrounds are cleared block by block: copying every format of a long file up front
        // would hold the window.
        QTextCharFormat format = it->format;
        if (format.hasProperty(QTextFormat::BackgroundBrush))
            format.clearBackground();
        inBlock.append({ start - blockStart, end - start, format });
    }
    return { applyFormats(block, std::move(inBlock)), false };
}

} // namespace corvane::ui
