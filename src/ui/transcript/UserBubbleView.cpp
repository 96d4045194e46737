/*
 * Shows one user message as a filled bubble against the right edge, with an optional chip, a line
 * per attachment and the message text stacked inside. Configuring decodes the content and metadata
 * into members and asks for a rerender; rendering then rebuilds the child widgets from those
 * members and requests a new layout. A single layout routine both measures and places, so the
 * reported height and the actual geometry come from the same arithmetic. Painting only fills the
 * rectangles that the last applied layout stored, and the child widgets draw the symbols and text
 * on top.
 */
#include "ui/transcript/UserBubbleView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/UserMessageDisplay.h"

#include <QPainter>

namespace corvane::transcript {

namespace {
// Texts on the accent colour: white, the details at 80 %.
StyleColor onAccent(qreal alpha)
{
    return StyleColor::fixed(design::withAlpha(Qt::white, alpha));
}
} // namespace

UserBubbleView::UserBubbleView(QWidget *parent)
    : RowWidget(parent)
    , m_text(new TextBlockWidget(this))
{
    observeRender([this] { render(); });
}

void UserBubbleView::configure(const QString &content, const std::optional<QByteArray> &metadata)
{
    m_displayText = userDisplayText(content);
    const UserMessageMetadata decoded = readUserMessageMetadata(metadata);
    // Row widgets are reused for other messages, so a title from the previous one must not survive
    // when this metadata has no task context.
    m_issueTitle.reset();
    if (decoded.taskContext)
        m_issueTitle = decoded.taskContext->issueTitle;
    m_attachments = decoded.references;
    rerender();
}

// Deletes the widgets at once and drops the pointers with them, so neither layout nor paint can
// reach a deleted child. The main text widget is kept across renders.
void UserBubbleView::clearDetails()
{
    if (m_chip) {
        delete m_chip->symbol;
        delete m_chip->text;
        m_chip.reset();
    }
    for (const DetailRow &row : m_attachmentRows) {
        delete row.symbol;
        delete row.text;
    }
    m_attachmentRows.clear();
}

UserBubbleView::DetailRow UserBubbleView::makeDetailRow(const QString &symbol, qreal symbolSize, const QString &text,
                                                        QFont::Weight weight)
{
    DetailRow row { new SymbolView(this), new TextBlockWidget(this) };
    const StyleColor color = onAccent(RowMetrics::bubbleForegroundAlpha);
    row.symbol->setSymbol(symbol, design::DesignScale::scaled(symbolSize), color);
    row.text->setSelectable(false);
    row.text->setMaximumLines(1, Qt::ElideRight);
    row.text->setText(text, design::designFont(RowMetrics::bubbleDetailFont, weight), color);
    // Children added to a parent that is already visible stay hidden until shown explicitly.
    row.symbol->show();
    row.text->show();
    return row;
}

void UserBubbleView::render()
{
    clearDetails();
    if (m_issueTitle)
        m_chip = makeDetailRow(QStringLiteral("checklist"), RowMetrics::chipSymbolFont, *m_issueTitle, QFont::Medium);
    for (const AttachmentReference &attachment : std::as_const(m_attachments))
        m_attachmentRows.push_back(makeDetailRow(attachmentSymbolName(attachment.type), RowMetrics::bubbleDetailFont,
                                                 attachment.fileName, QFont::Normal));
    const QFont font = design::designFont(RowMetrics::bubbleTextFont, QFont::Normal);
    m_text->setDefaultFormat(font, onAccent(1));
    m_text->setText(m_displayText, font, onAccent(1));
    // Hidden exactly when doLayout() skips it, so an empty text leaves no stale widget behind.
    m_text->setVisible(!m_displayText.isEmpty());
    relayout();
}

int UserBubbleView::detailWidth(const DetailRow &row) const
{
    return row.symbol->sizeHint().width() + RowMetrics::chipSpacing + row.text->naturalWidth();
}

// With apply false this only computes the height; with true it also moves the children and stores
// the painted rectangles, which are mutable for that reason.
int UserBubbleView::doLayout(int width, bool apply) const
{
    const int available = std::max(1, width - 2 * RowMetrics::rowInsetH);
    const int innerMax = std::max(1, std::min(RowMetrics::bubbleMaxWidth, available) - 2 * RowMetrics::bubblePaddingH);

    // The bubble is as narrow as its widest child allows.
    int inner = 0;
    if (m_chip)
        inner = std::max(inner, detailWidth(*m_chip) + 2 * RowMetrics::chipPaddingH);
    for (const DetailRow &row : m_attachmentRows)
        inner = std::max(inner, detailWidth(row));
    if (!m_displayText.isEmpty())
        inner = std::max(inner, m_text->naturalWidth());
    inner = std::min(inner, innerMax);

    const int bubbleWidth = inner + 2 * RowMetrics::bubblePaddingH;
    // The bubble is anchored by its right edge, so a shorter message moves the left edge inwards.
    const int left = width - RowMetrics::rowInsetH - bubbleWidth;
    const int innerLeft = left + RowMetrics::bubblePaddingH;
    int y = RowMetrics::bubblePaddingV;
    int children = 0;
    // Each detail row sits at the right edge of the bubble's content.
    const auto placeDetail = [&](const DetailRow &row, int padH, int padV) {
        const int symbolSide = row.symbol->sizeHint().width();
        // The text is limited to one line, so its height can be asked for at any width.
        const int textHeight = row.text->heightForWidth(1);
        const int lineHeight = std::max(symbolSide, textHeight);
        const int rowWidth = std::min(inner, detailWidth(row) + 2 * padH);
        // Equals the text's natural width unless the row was capped. With inner 200, padH 8, a
        // symbol of 14, spacing 6 and text 250 wide, the row wants 286, gets 200, and leaves 164
        // for the text, which is elided.
        const int textWidth = std::max(1, rowWidth - 2 * padH - symbolSide - RowMetrics::chipSpacing);
        const int x = innerLeft + inner - rowWidth;
        // Spacing goes only between children: a chip, two attachments and text make three gaps.
        if (children++ > 0)
            y += RowMetrics::bubbleSpacing;
        if (apply) {
            row.symbol->setGeometry(x + padH, y + padV + (lineHeight - symbolSide) / 2, symbolSide, symbolSide);
            row.text->setGeometry(x + padH + symbolSide + RowMetrics::chipSpacing, y + padV + (lineHeight - textHeight) / 2,
                                  textWidth, textHeight);
        }
        const QRect rect(x, y, rowWidth, lineHeight + 2 * padV);
        y += rect.height();
        return rect;
    };
    if (m_chip) {
        const QRect chip = placeDetail(*m_chip, RowMetrics::chipPaddingH, RowMetrics::chipPaddingV);
        if (apply)
            m_chipRect = chip;
    }
    for (const DetailRow &row : m_attachmentRows)
        placeDetail(row, 0, 0);
    if (!m_displayText.isEmpty()) {
        if (children++ > 0)
            y += RowMetrics::bubbleSpacing;
        const int textHeight = m_text->heightForWidth(inner);
        if (apply)
            m_text->setGeometry(innerLeft, y, inner, textHeight);
        y += textHeight;
    }
    const int height = y + RowMetrics::bubblePaddingV;
    if (apply)
        m_bubble = QRect(left, 0, bubbleWidth, height);
    return height;
}

void UserBubbleView::paintEvent(QPaintEvent *)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    paintRoundedFill(this, m_bubble, RowMetrics::bubbleRadius, colors.accent);
    // The chip's rectangle is not reset when the chip goes away, so the chip itself decides
    // whether it is painted.
    if (m_chip)
        paintRoundedFill(this, m_chipRect, RowMetrics::chipRadius, design::withAlpha(Qt::white, RowMetrics::chipFillAlpha));
}

} // namespace corvane::transcript
