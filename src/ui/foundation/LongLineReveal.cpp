#include "ui/foundation/LongLineReveal.h"

#include "ui/foundation/IncrementalBlockStyler.h"
#include "ui/foundation/LongLineBlocks.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvane::ui {

namespace {

// A piece waiting to be shown. A hidden block still too long is no piece yet: it is cut first.
bool waits(const QTextBlock &block)
{
    return block.isValid() && !block.isVisible() && block.length() - 1 <= LongLineBlocks::kLongLineChars;
}

// About how many characters the editor's viewport shows, wrapped at its width.
int charsOnScreen(const QTextEdit *edit)
{
    const QFontMetricsF metrics(edit->document()->defaultFont());
    const QSize size = edit->viewport()->size();
    const qreal lines = std::ceil(size.height() / std::max<qreal>(1, metrics.lineSpacing())) + 1;
    const qreal perLine = std::ceil(size.width() / std::max<qreal>(1, metrics.averageCharWidth())) + 1;
    return int(std::min<qreal>(lines * perLine, LongLineReveal::kSliceChars));
}

} // namespace

LongLineReveal::LongLineReveal(QTextEdit *edit)
    : QObject(edit)
    , m_edit(edit)
    , m_slices(new QTimer(this))
{
    m_slices->setSingleShot(true);
    m_slices->setInterval(kSliceGapMs);
    connect(m_slices, &QTimer::timeout, this, &LongLineReveal::showNextSlice);
    LongLineBlocks::setPiecesShownByView(edit->document(), true);
    connect(edit->document(), &QTextDocument::contentsChange, this, &LongLineReveal::contentsChanged);
}

void LongLineReveal::contentsChanged(int from, int /*removed*/, int added)
{
    if (from < m_scanFrom)
        m_scanFrom = from;
    // Only an edit that brings in a long line brings pieces; a key never does.
    if (added <= LongLineBlocks::kLongLineChars)
        return;
    QTextDocument *document = m_edit->document();
    bool found = false;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= from + added;
         block = block.next()) {
        // Not laid out yet: hidden, they are left out of the edit's own layout pass.
        const bool piece
            = LongLineBlocks::continuesLine(block) || LongLineBlocks::continuesLine(block.next());
        if (piece && block.isVisible())
            block.setVisible(false);
        found = found || waits(block);
    }
    if (!found)
        return;
    // The caret's pieces are shown in this very edit, laid out by its own layout pass. The caret
    // ends an insertion; an edit that left it elsewhere shows the end of what it brought.
    int caret = m_edit->textCursor().position();
    if (caret < from || caret > from + added)
        caret = from + added;
    showAround(caret);
    m_revealing = true;
    m_slices->start();
}

void LongLineReveal::showAroundCaret()
{
    if (m_revealing)
        showAround(m_edit->textCursor().position());
}

void LongLineReveal::releaseScrollBarWhenShown()
{
    // An edit still open (a drop's) has not told its pieces yet: the next turn looks.
    m_releasesScrollBar = true;
    m_slices->start();
}

void LongLineReveal::showAround(int position)
{
    QTextDocument *document = m_edit->document();
    const QTextBlock at = document->findBlock(position);
    if (!at.isValid())
        return;
    const int budget = charsOnScreen(m_edit);
    int from = at.position();
    int to = at.position() + at.length();
    if (waits(at))
        QTextBlock(at).setVisible(true);
    // As much text before the caret as fills the screen above it, and as much after.
    int chars = 0;
    for (QTextBlock block = at.previous(); block.isValid() && chars < budget; block = block.previous()) {
        if (waits(block)) {
            block.setVisible(true);
            from = block.position();
        }
        chars += block.length();
    }
    chars = 0;
    for (QTextBlock block = at.next(); block.isValid() && chars < budget; block = block.next()) {
        if (waits(block)) {
            block.setVisible(true);
            to = block.position() + block.length();
        }
        chars += block.length();
    }
    // Inside an edit this joins the edit's own layout; after one, it lays these blocks out now.
    document->markContentsDirty(from, std::min(to, document->characterCount()) - from);
}

void LongLineReveal::showNextSlice()
{
    QTextDocument *document = m_edit->document();
    QTextBlock first = document->findBlock(m_scanFrom);
    while (first.isValid() && !waits(first))
        first = first.next();
    if (!first.isValid()) {
        finish();
        return;
    }
    m_scanFrom = first.position();
    QScrollBar *bar = m_edit->verticalScrollBar();
    if (m_edit->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        // The text's width is kept until the last piece is in.
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_releasesScrollBar = true;
    }

    // The slice: hidden pieces in a row from the top, up to the slice's characters. A row ends at
    // a shown block, so a slice lies wholly above or below the text at the view's top.
    QVector<QTextBlock> slice;
    int chars = 0;
    for (QTextBlock block = first; waits(block) && chars < kSliceChars; block = block.next()) {
        slice.append(block);
        chars += block.length();
    }
    const QTextBlock last = slice.last();
    const int end = last.position() + last.length();
    // Styled before its layout rather than laid out again once styled.
    if (auto *styler = document->findChild<IncrementalBlockStyler *>(QString(), Qt::FindDirectChildrenOnly))
        styler->styleThrough(last.position());

    // The view keeps the text at its top where it is while pieces above it appear.
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const QTextBlock top = m_edit->cursorForPosition(QPoint(0, 0)).block();
    const bool above = top.isValid() && top.position() >= end;
    const qreal topY = above ? layout->blockBoundingRect(top).top() : 0;

    for (QTextBlock block : slice)
        block.setVisible(true);
    document->markContentsDirty(first.position(), end - first.position());
    m_scanFrom = end;

    if (above) {
        const int shift = int(std::lround(layout->blockBoundingRect(top).top() - topY));
        if (shift != 0)
            bar->setValue(bar->value() + shift);
    }
    m_slices->start();
}

void LongLineReveal::finish()
{
    m_revealing = false;
    m_scanFrom = m_edit->document()->characterCount();
    if (m_releasesScrollBar) {
        m_releasesScrollBar = false;
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    Q_EMIT revealed();
}

} // namespace corvane::ui
