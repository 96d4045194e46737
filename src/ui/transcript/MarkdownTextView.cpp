#include "ui/transcript/MarkdownTextView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/LongLineBlocks.h"
#include "ui/foundation/LongLineReveal.h"
#include "ui/transcript/MarkdownStyler.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include <cmath>

namespace corvane::transcript {

MarkdownTextView::MarkdownTextView(QWidget *parent)
    : QTextEdit(parent)
    , m_reveal(new ui::LongLineReveal(this))
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextEdit::textChanged, this, [this] { updateGeometry(); });
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this,
            [this] { restyle(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextView::styleVisibleText);
    connect(m_reveal, &ui::LongLineReveal::revealed, this, &MarkdownTextView::styleVisibleText);
    // Any other road a long line comes in by is cut before the line is laid out.
    connect(document(), &QTextDocument::undoCommandAdded, this,
            [this] { ui::LongLineBlocks::cutAfterInsertion(document()); });
}

void MarkdownTextView::setMaxContentWidth(std::optional<qreal> width)
{
    m_maxContentWidth = width;
    applyCentring();
}

void MarkdownTextView::setContentInsets(const QSizeF &insets)
{
    m_horizontalInset = insets.width();
    m_verticalInset = insets.height();
    applyInsets();
    applyCentring();
}

void MarkdownTextView::setStylingBaseSize(std::optional<qreal> baseFontSize)
{
    m_stylingBaseSize = baseFontSize;
    restyle();
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    applyCentring();
    styleVisibleText();
}

void MarkdownTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

QString MarkdownTextView::rawText() const
{
    return ui::LongLineBlocks::rawText(document());
}

void MarkdownTextView::replaceText(const QString &text)
{
    if (text.size() <= ui::LongLineBlocks::kLongLineChars) {
        setPlainText(text);
        return;
    }
    withLongTextShown([&] {
        if (ui::LongLineBlocks::replaceText(document(), text)) {
            // The pieces shown first are the ones at the start, where the caret goes.
            setTextCursor(QTextCursor(document()));
            m_reveal->showAroundCaret();
            ensureCursorVisible();
        } else {
            setPlainText(text);
        }
    });
}

void MarkdownTextView::withLongTextShown(const std::function<void()> &edit)
{
    // A text this long scrolls: the scroll bar narrows the text before it is laid out rather than
    // after, which would lay its pieces out a second time. It stays until every piece is shown.
    const bool show = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    if (show)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A drop's edit is still open while this runs: scrolling to the caret styles nothing now, as
    // styling marks the document dirty, which inside an open edit swallows the edit's change.
    m_inLongEdit = true;
    edit();
    m_inLongEdit = false;
    if (show)
        m_reveal->releaseScrollBarWhenShown();
}

void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (ui::LongLineBlocks::stepOverBreak(cursor, event))
        setTextCursor(cursor);
    QTextEdit::keyPressEvent(event);
    ui::LongLineBlocks::tidyAfterKey(textCursor(), event);
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent *event)
{
    QTextCursor cursor = textCursor();
    if (isReadOnly() || !ui::LongLineBlocks::needsInsert(cursor, event)) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    // The commit goes in as a paste does; the rest of the event (a preedit ended, the selection
    // it sets) as the editor handles it.
    const QString commit = event->commitString();
    ui::LongLineBlocks::selectReplaced(cursor, event);
    const auto insert = [&] {
        ui::LongLineBlocks::insertText(cursor, commit);
        setTextCursor(cursor);
    };
    if (commit.size() > ui::LongLineBlocks::kLongLineChars)
        withLongTextShown(insert);
    else
        insert();
    QInputMethodEvent rest;
    QTextEdit::inputMethodEvent(&rest);
    event->accept();
}

void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly() || !source->hasText()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString text = source->text();
    if (!ui::LongLineBlocks::needsInsert(cursor, text)) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    const auto insert = [&] {
        ui::LongLineBlocks::insertText(cursor, text);
        setTextCursor(cursor);
    };
    if (text.size() > ui::LongLineBlocks::kLongLineChars)
        withLongTextShown(insert);
    else
        insert();
}

QMimeData *MarkdownTextView::createMimeDataFromSelection() const
{
    if (QMimeData *data = ui::LongLineBlocks::mimeDataForSelection(textCursor()))
        return data;
    return QTextEdit::createMimeDataFromSelection();
}

void MarkdownTextView::applyCentring()
{
    if (!m_maxContentWidth)
        return;
    const QMargins margins = viewportMargins();
    const qreal boundsWidth = viewport()->width() + margins.left() + margins.right();
    const qreal wanted = std::max((boundsWidth - *m_maxContentWidth) / 2, kMinHorizontalInset);
    if (std::abs(wanted - m_horizontalInset) > 1) {
        m_horizontalInset = wanted;
        applyInsets();
    }
}

void MarkdownTextView::applyInsets()
{
    const int h = int(std::lround(m_horizontalInset));
    const int v = int(std::lround(m_verticalInset));
    if (viewportMargins() != QMargins(h, v, h, v))
        setViewportMargins(h, v, h, v);
}

void MarkdownTextView::styleVisibleText()
{
    // A large text is styled top down in idle steps; what is scrolled to is styled at once.
    // While a long line's pieces are being shown, they are styled as they come.
    if (m_inLongEdit || m_reveal->isRevealing())
        return;
    auto *styler = document()->findChild<MarkdownStyler *>(QString(), Qt::FindDirectChildrenOnly);
    if (!styler || !styler->isStylingPending())
        return;
    styler->styleThrough(cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position());
}

void MarkdownTextView::restyle()
{
    if (m_stylingBaseSize)
        applyMarkdownStyling(this, *m_stylingBaseSize);
}

} // namespace corvane::transcript
