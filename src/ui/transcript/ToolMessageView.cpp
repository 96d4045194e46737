/*
 * Shows one tool call as a header of symbol, title, summary and disclosure mark, with the output
 * and a change preview below it while expanded. Expansion is kept by message id in a set shared
 * between views; setMessage and showEvent copy it into m_expanded, toggle changes both, and
 * rerender follows. The render step fills the children and settles which are visible, and doLayout
 * then reads that visibility to measure and place them. The two subclasses at the end differ only
 * in the insets they pass.
 */
#include "ui/transcript/ToolMessageView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/DiffPreviewView.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolCallRules.h"

#include <QMouseEvent>

namespace corvane::transcript {

namespace {

const QString kExpandedMark = QStringLiteral("\u25BC");
const QString kCollapsedMark = QStringLiteral("\u25B6");

TextBlockWidget *headerText(QWidget *parent)
{
    auto *text = new TextBlockWidget(parent);
    text->setSelectable(false);
    text->setMaximumLines(1, Qt::ElideRight);
    return text;
}

} // namespace

ToolCallView::ToolCallView(const Insets &insets, QWidget *parent)
    : RowWidget(parent)
    , m_insets(insets)
    , m_symbol(new SymbolView(this))
    , m_title(headerText(this))
    , m_summary(headerText(this))
    , m_disclosure(headerText(this))
    , m_output(new TextBlockWidget(this))
{
    // Replaces the end elision set by headerText: a long path keeps both its beginning and its
    // file name.
    m_summary->setMaximumLines(1, Qt::ElideMiddle);
    m_output->hide();
    observeRender([this] { render(); });
}

void ToolCallView::setMessage(store::Ref<Message> message)
{
    m_message = std::move(message);
    // Looks at m_message, not the parameter, which has just been moved from. A view given another
    // call takes on that call's remembered state, and one given null counts as collapsed.
    m_expanded = m_message && expandedToolMessageIds().contains(m_message->id());
    rerender();
}

void ToolCallView::render()
{
    if (!m_message)
        return;
    const Message &message = *m_message;
    const bool complete = message.isComplete();
    // A call the session refused (an imported "No such tool available") did not run.
    const bool failed = message.contentType() == MessageContentType::error;
    // Failure is tested first here and for the mark below, so a refused call that is also complete
    // shows a red cross, not a green tick.
    const StyleColor statusColor = failed ? StyleColor::of(ColorRole::systemRed)
        : complete                        ? StyleColor::of(ColorRole::systemGreen)
                                          : StyleColor::fixed(design::DesignColors::of(this).orange);
    m_symbol->setSymbol(toolIconName(message), design::DesignScale::scaled(RowMetrics::toolSymbolFont), statusColor);
    const QString name = message.toolName().value_or(QStringLiteral("Tool"));
    const QString mark = failed ? QStringLiteral("\u2717")
        : complete              ? QStringLiteral("\u2713")
                                : QStringLiteral("...");
    m_title->setText(mark + QLatin1Char(' ') + name,
                     design::designFont(RowMetrics::toolTitleFont, QFont::DemiBold), statusColor);
    m_summary->setText(toolHeaderDetail(message), design::designFont(RowMetrics::toolDetailFont, QFont::Normal, true, true),
                       StyleColor::of(ColorRole::secondaryLabel));
    // Hiding the mark also frees its width and gap for the summary in doLayout.
    const bool expandable = canExpand(message);
    m_disclosure->setVisible(expandable);
    m_disclosure->setText(m_expanded ? kExpandedMark : kCollapsedMark,
                          design::designFont(RowMetrics::disclosureFont, QFont::Normal),
                          StyleColor::of(ColorRole::tertiaryLabel));

    // Empty both for a collapsed call and for one without output, so an expanded "Write" with
    // metadata alone can show its preview without a blank text block.
    const auto output = m_expanded ? toolOutputText(message) : std::nullopt;
    m_output->setVisible(output.has_value());
    const QFont mono = design::designFont(RowMetrics::toolDetailFont, QFont::Normal, true, true);
    // Secondary, not tertiary: the output is read, and tertiary is too pale for that on light windows.
    m_output->setDefaultFormat(mono, StyleColor::of(ColorRole::secondaryLabel));
    m_output->setText(output.value_or(QString()), mono, StyleColor::of(ColorRole::secondaryLabel));

    // The preview is built anew on each render, so the old panel goes first; otherwise it would
    // stay behind as a child of this view. make() can return null, and then no room is kept for
    // it.
    delete m_preview;
    m_preview = m_expanded ? ChangePreviewPanel::make(message, this) : nullptr;
    if (m_preview)
        m_preview->show();
    // Comes last, because the height depends on the visibility and texts set above.
    relayout();
}

int ToolCallView::doLayout(int width, bool apply) const
{
    const int left = m_insets.outerH + m_insets.paddingH;
    // The floor of 1 keeps the width valid when the insets use up a very narrow row.
    const int inner = std::max(1, width - 2 * left);
    const int top = m_insets.outerV + m_insets.paddingV;

    // Header: symbol, title, summary taking what is left, then the disclosure mark at the end.
    const int gap = RowMetrics::toolHeaderSpacing;
    const QSize symbol = m_symbol->sizeHint();
    // The title is served before the summary and is shortened only when it is wider than the whole
    // inner width.
    const int titleWidth = std::min(m_title->naturalWidth(), inner);
    const int markWidth = m_disclosure->isVisibleTo(this) ? m_disclosure->naturalWidth() : 0;
    // With an inner width of 300, a symbol of 16, a title of 60, a mark of 10 and gaps of 6, the
    // summary gets at most 300 - 16 - 60 - 12 - 16 = 196. Without a mark it gets 212.
    const int summaryWidth = std::max(0, std::min(m_summary->naturalWidth(), inner - symbol.width() - titleWidth
                                                                              - 2 * gap - (markWidth ? markWidth + gap : 0)));
    const int headerHeight = std::max({ symbol.height(), m_title->heightForWidth(titleWidth),
                                        m_summary->heightForWidth(std::max(1, summaryWidth)),
                                        markWidth ? m_disclosure->heightForWidth(markWidth) : 0 });
    const auto centre = [&](QWidget *w, int x, int w_, int h) {
        w->setGeometry(x, top + (headerHeight - h) / 2, w_, h);
    };
    if (apply) {
        int x = left;
        centre(m_symbol, x, symbol.width(), symbol.height());
        x += symbol.width() + gap;
        centre(m_title, x, titleWidth, m_title->heightForWidth(titleWidth));
        x += titleWidth + gap;
        centre(m_summary, x, std::max(1, summaryWidth), m_summary->heightForWidth(std::max(1, summaryWidth)));
        // Placed from the right edge instead of from x, so the marks of rows of equal width line
        // up whatever the length of their summaries.
        if (markWidth)
            centre(m_disclosure, left + inner - markWidth, markWidth, m_disclosure->heightForWidth(markWidth));
        // The press area covers the card's full width and the padding above and below the header,
        // but not the output or preview.
        m_headerRect = QRect(m_insets.outerH, m_insets.outerV, width - 2 * m_insets.outerH, headerHeight + 2 * m_insets.paddingV);
    }
    int y = top + headerHeight;
    // Spacing is added together with the block it precedes, so a collapsed call ends right after
    // its header and padding.
    if (m_output->isVisibleTo(this)) {
        y += RowMetrics::toolSpacing;
        const int height = m_output->heightForWidth(inner);
        if (apply)
            m_output->setGeometry(left, y, inner, height);
        y += height;
    }
    if (m_preview) {
        y += RowMetrics::toolSpacing;
        const int height = m_preview->heightForWidth(inner);
        if (apply)
            m_preview->setGeometry(left, y, inner, height);
        y += height;
    }
    // Repeats the top's padding and outer inset at the bottom; paintEvent takes the same outer
    // insets off to find the card.
    return y + m_insets.paddingV + m_insets.outerV;
}

void ToolCallView::paintEvent(QPaintEvent *)
{
    // A group's items pass false for fillWhileExpanded and are filled on hover alone, as the
    // expanded group already paints a card behind them.
    const bool filled = isHovering() || (m_insets.fillWhileExpanded && m_expanded);
    if (!filled)
        return;
    const QRect card = rect().adjusted(m_insets.outerH, m_insets.outerV, -m_insets.outerH, -m_insets.outerV);
    paintRoundedFill(this, card, m_insets.radius,
                     design::withAlpha(design::DesignColors::of(this).primary, RowMetrics::hoverFillAlpha));
}

void ToolCallView::toggle()
{
    // A call with nothing to reveal ignores the toggle, so its id never enters the shared set from
    // here.
    if (!m_message || !canExpand(*m_message))
        return;
    m_expanded = !m_expanded;
    // Stored by id before the signal goes out, so other views of the same call can pick up the
    // state.
    if (m_expanded)
        expandedToolMessageIds().insert(m_message->id());
    else
        expandedToolMessageIds().remove(m_message->id());
    rerender();
    Q_EMIT onToggleExpand();
}

void ToolCallView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_headerRect.contains(event->pos())) {
        toggle();
        event->accept();
        return;
    }
    RowWidget::mousePressEvent(event);
}



void ToolCallView::showEvent(QShowEvent *event)
{
    RowWidget::showEvent(event);
    // Coming on screen again: the expansion the user left it in.
    const bool expanded = m_message && expandedToolMessageIds().contains(m_message->id());
    // Rendering again only on a difference spares a rebuild of the preview each time the row comes
    // back unchanged.
    if (expanded != m_expanded) {
        m_expanded = expanded;
        rerender();
    }
}

ToolMessageView::ToolMessageView(QWidget *parent)
    : ToolCallView({ RowMetrics::rowInsetH, RowMetrics::cardOuterV, RowMetrics::toolPaddingH, RowMetrics::toolPaddingV,
                     RowMetrics::cardRadius, true },
                   parent)
{
}

// No outer insets: the group has already placed the item inside its own card.
ToolGroupItemView::ToolGroupItemView(QWidget *parent)
    : ToolCallView({ 0, 0, RowMetrics::itemPaddingH, RowMetrics::itemPaddingV, RowMetrics::itemRadius, false }, parent)
{
}

} // namespace corvane::transcript
