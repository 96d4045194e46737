#pragma once

#include "ui/foundation/IncrementalBlockStyler.h"

class QPlainTextEdit;

namespace corvane::ui {

// Puts formats worked out elsewhere (on a worker, say) on a read-only document, through the
// layout: what is in view first, the rest in short idle chunks, so a long text never holds the
// window. The ranges are positions in the whole document, sorted and apart; their backgrounds
// are left out.
class FormatRangeStyler : public IncrementalBlockStyler
{
    Q_OBJECT
public:
    // Blocks past the first one in view that a scroll styles at once: more than a screen holds.
    static constexpr int kStyledAhead = 200;

    FormatRangeStyler(QTextDocument *document, QVector<QTextLayout::FormatRange> ranges);
    // Styles `view`'s document, following its scrolling: at once only the lines its viewport
    // holds, the rest in short idle chunks. The styler lives as long as the document.
    static FormatRangeStyler *install(QPlainTextEdit *view, QVector<QTextLayout::FormatRange> ranges);
    void start() { restyleAll(); }
    // Styles the blocks from `firstBlock` on that a screen shows (kStyledAhead) now.
    void styleAhead(int firstBlock);

protected:
    BlockResult styleBlock(const QTextBlock &block) override;

private:
    QVector<QTextLayout::FormatRange> m_ranges;
};

} // namespace corvane::ui
