/*
 * Shows one code block as a card whose header stands above the code, and swaps plain code for
 * highlighted code when that becomes ready. Configuring fills label and code at once; a block
 * marked as pending then also asks CodeHighlighter and listens to its notifier until an answer
 * arrives. The stored connection doubles as the pending flag, so it is reset wherever the wait
 * ends. Measuring without a widget, settling deferred lines and the real layout add up the same
 * header area, insets and code height, and must change together.
 */
#include "ui/transcript/CodeBlockCardView.h"

#include "ui/design/KestoNSButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

namespace corvane::transcript {

CodeBlockCardView::CodeBlockCardView(QWidget *parent)
    : RowWidget(parent)
    , m_label(new TextBlockWidget(this))
    , m_copyButton(new design::KestoNSButton(
          design::KestoButtonStyle::toolbar(design::HoverButtonSize::small, design::ToolbarTint::secondary()),
          QStringLiteral("doc.on.doc"), QString(), QStringLiteral("Copy code"), this))
    , m_code(new TextBlockWidget(this))
    , m_feedback(new CopyFeedback(this, true))
{
    m_label->setSelectable(false);
    m_label->setMaximumLines(1, Qt::ElideRight);
    // The card is laid out before the signal goes on, so a listener that reads its geometry meets
    // the corrected height.
    connect(m_code, &TextBlockWidget::estimateCorrected, this, [this] {
        relayout();
        Q_EMIT estimateCorrected();
    });
    connect(m_copyButton, &QAbstractButton::clicked, this, &CodeBlockCardView::copyPressed);
    connect(m_feedback, &CopyFeedback::copiedChanged, this, [this](bool copied) {
        m_copyButton->setIconName(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    });
    (new ui::RenderObserver(this, [this] {
        // Setting the label's own text again is what gives it the newly resolved font. The code
        // carries its fonts in its styled text and is only laid out again.
        m_label->setText(m_label->plainText(), design::designFont(RowMetrics::codeLabelFont, QFont::Medium),
                         StyleColor::of(ColorRole::secondaryLabel));
        relayout();
    }))->render();
}

QString CodeBlockCardView::languageLabel(const QString &language)
{
    const QString trimmed = trimmedSpaces(language).toLower();
    return trimmed.isEmpty() ? QStringLiteral("text") : trimmed;
}

int CodeBlockCardView::measureHeight(const StyledText &code, int width)
{
    // The insets take 24 in all: a 624 wide card leaves 600 for the code, while a 20 wide one
    // would give −4 and is held at 1.
    const int codeWidth = std::max(1, width - 2 * RowMetrics::codeInsetH);
    return RowMetrics::codeHeaderArea + TextBlockWidget::measureHeight(code, codeWidth, QFont())
        + 2 * RowMetrics::codeInsetV;
}

int CodeBlockCardView::deferredHeight(const StyledText &code, int width)
{
    const int codeWidth = std::max(1, width - 2 * RowMetrics::codeInsetH);
    return RowMetrics::codeHeaderArea + TextBlockWidget::deferredHeight(code, QFont(), codeWidth)
        + 2 * RowMetrics::codeInsetV;
}

void CodeBlockCardView::setDeferredLayout(bool deferred)
{
    m_code->setDeferredLayout(deferred);
}

bool CodeBlockCardView::settle(int width, int top, int bottom, int anchorY, int *grownAbove)
{
    // Cleared before the early returns, so the caller reads 0 whenever nothing was settled.
    if (grownAbove)
        *grownAbove = 0;
    if (!m_code->isDeferredLayout())
        return false;
    const int codeWidth = std::max(1, width - 2 * RowMetrics::codeInsetH);
    // The host speaks in card coordinates and the code in its own, which start below the header
    // and top inset. A range that begins in the header therefore becomes negative for the code.
    const int codeTop = RowMetrics::codeHeaderArea + RowMetrics::codeInsetV;
    if (!m_code->settle(codeWidth, top - codeTop, bottom - codeTop, anchorY - codeTop, grownAbove))
        return false;
    // Geometry is applied only if the card already has the settled width; otherwise children would
    // be placed for a width the card does not have.
    if (this->width() == width)
        doLayout(width, true);
    return true;
}

void CodeBlockCardView::configure(const QString &language, const StyledText &code, const QString &rawCode,
                                  const StyleColor &background)
{
    // A reused card may still wait for its former block. Left connected, a later signal would ask
    // for the new raw code with the former language and font.
    disconnect(m_highlightConnection);
    m_highlightConnection = {};
    m_rawCode = rawCode;
    m_label->setText(languageLabel(language), design::designFont(RowMetrics::codeLabelFont, QFont::Medium),
                     StyleColor::of(ColorRole::secondaryLabel));
    m_code->setStyledText(code);
    m_background = background;
    relayout();
}

void CodeBlockCardView::configure(const MarkdownBlock &block)
{
    configure(block.language, block.text, block.rawCode, block.backgroundColor);
    if (!block.highlightPending)
        return;
    m_language = block.language;
    // The font is part of the highlighter's key, so it is taken from the text itself; text without
    // a format at its start falls back to the default font.
    const auto first = block.text.formatAt(0);
    m_codeFont = first ? first->font : QFont();
    // Another code's job ending may have pushed this one's out of the queue: it asks again.
    m_highlightConnection = connect(CodeHighlighter::notifier(), &CodeHighlightNotifier::highlighted, this,
                                    [this] { requestHighlight(); });
    // Asked only after connecting: an immediate answer drops the connection again, whereas
    // connecting afterwards would leave the card marked as pending with its highlighting already
    // applied.
    requestHighlight();
}

void CodeBlockCardView::requestHighlight()
{
    // No result can mean queued, running or impossible to highlight. In each case the card keeps
    // its plain text and its connection.
    if (const auto highlighted = CodeHighlighter::highlightInSlices(m_rawCode, m_language, m_codeFont, m_background))
        applyHighlight(*highlighted);
}

void CodeBlockCardView::applyHighlight(const HighlightedCode &highlighted)
{
    disconnect(m_highlightConnection);
    m_highlightConnection = {};
    m_code->setStyledText(highlighted.text);
    m_background = highlighted.background;
    // The repaint is asked for separately because the background can change while the size stays
    // the same.
    update();
    relayout();
}

QString CodeBlockCardView::languageText() const
{
    return m_label->plainText();
}

void CodeBlockCardView::copyPressed()
{
    m_feedback->copy(m_rawCode);
}

// Without `apply` nothing moves and only the height is worked out, from the same code height that
// the applied layout uses.
int CodeBlockCardView::doLayout(int width, bool apply) const
{
    const int codeWidth = std::max(1, width - 2 * RowMetrics::codeInsetH);
    const int codeHeight = m_code->heightForWidth(codeWidth);
    if (apply) {
        const QSize button = m_copyButton->sizeHint();
        const int headerTop = RowMetrics::codeHeaderTop;
        const int buttonX = width - RowMetrics::codeInsetH - button.width();
        m_copyButton->setGeometry(buttonX, headerTop + (RowMetrics::codeHeaderHeight - button.height()) / 2,
                                  button.width(), button.height());
        // The label gets its natural width until it would come closer to the button than the gap,
        // and is elided from there. With a card of 624, insets of 12 and a button 24 wide, the
        // button starts at 588 and the label may reach 588 less the gap.
        const int labelWidth = std::max(1, std::min(m_label->naturalWidth(),
                                                    buttonX - RowMetrics::codeLabelGap - RowMetrics::codeInsetH));
        const int labelHeight = m_label->heightForWidth(labelWidth);
        m_label->setGeometry(RowMetrics::codeInsetH, headerTop + (RowMetrics::codeHeaderHeight - labelHeight) / 2,
                             labelWidth, labelHeight);
        m_code->setGeometry(RowMetrics::codeInsetH, RowMetrics::codeHeaderArea + RowMetrics::codeInsetV, codeWidth,
                            codeHeight);
    }
    return RowMetrics::codeHeaderArea + codeHeight + 2 * RowMetrics::codeInsetV;
}

void CodeBlockCardView::paintEvent(QPaintEvent *)
{
    paintRoundedFill(this, rect(), RowMetrics::cardRadius, m_background.resolve(design::DesignColors::of(this)));
}

} // namespace corvane::transcript
