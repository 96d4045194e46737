/*
 * Lays out and paints one line for a subagent's run. setMessage keeps the message and the first
 * line of its content, and render turns them into symbol, name, description and trailing mark, all
 * in one status colour. render also sets m_complete, which doLayout and showsBackground read
 * afterwards, so it must run before they can reflect a finished run. doLayout works out sizes in
 * both modes and moves the children only when asked to apply.
 */
#include "ui/transcript/SubagentCardView.h"

#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

namespace corvane::transcript {

SubagentCardView::SubagentCardView(QWidget *parent)
    : RowWidget(parent)
    , m_symbol(new SymbolView(this))
    , m_name(new TextBlockWidget(this))
    , m_descriptionText(new TextBlockWidget(this))
    , m_spinner(new design::ProgressSpinner(RowMetrics::subagentSpinnerSide, this))
    , m_check(new SymbolView(this))
{
    m_name->setSelectable(false);
    m_name->setMaximumLines(1, Qt::ElideRight);
    m_descriptionText->setSelectable(false);
    m_descriptionText->setMaximumLines(1, Qt::ElideRight);
    observeRender([this] { render(); });
}

// Looks the type up in lower case, so "Explore" and "explore" give the same symbol; a type outside
// the table gets "cpu".
QString SubagentCardView::agentIcon(const QString &typeName)
{
    static const QHash<QString, QString> icons {
        { QStringLiteral("explore"), QStringLiteral("magnifyingglass") },
        { QStringLiteral("plan"), QStringLiteral("list.bullet.clipboard") },
        { QStringLiteral("bash"), QStringLiteral("terminal") },
        { QStringLiteral("general-purpose"), QStringLiteral("terminal") },
        { QStringLiteral("code"), QStringLiteral("chevron.left.forwardslash.chevron.right") },
    };
    return icons.value(typeName.toLower(), QStringLiteral("cpu"));
}

void SubagentCardView::setMessage(store::Ref<Message> message)
{
    m_message = std::move(message);
    const QString content = m_message ? m_message->content() : QString();
    // indexOf gives -1 when there is no line break, and then the whole content is the description.
    // "Find usages\nin src" becomes "Find usages". A null message leaves it empty.
    const int newline = content.indexOf(QLatin1Char('\n'));
    m_description = newline < 0 ? content : content.left(newline);
    rerender();
}

bool SubagentCardView::showsBackground() const
{
    return !m_complete || isHovering();
}

void SubagentCardView::render()
{
    if (!m_message)
        return;
    // Completion is read on each render, not in setMessage, because a run can finish after its
    // message was set.
    m_complete = m_message->isComplete();
    const QString type = m_message->toolName().value_or(QStringLiteral("Agent"));
    // ColorRole has no blue, so the colour is taken from the current palette here and carried as a
    // fixed one until the next render.
    const StyleColor color = StyleColor::fixed(m_complete ? design::DesignColors::of(this).green
                                                          : design::DesignColors::of(this).blue);
    m_symbol->setSymbol(agentIcon(type), design::DesignScale::scaled(RowMetrics::subagentFont), color);
    m_name->setText(type, design::designFont(RowMetrics::subagentFont, QFont::DemiBold), color);
    // A copy, so the lower alpha stays with the description while the symbol, name and check keep
    // the full colour.
    StyleColor faded = color;
    faded.alpha = float(RowMetrics::subagentDescriptionAlpha);
    m_descriptionText->setText(m_description, design::designFont(RowMetrics::subagentDescriptionFont, QFont::Normal),
                               faded);
    // Both marks share one place at the right edge, so exactly one of them is shown.
    m_spinner->setVisible(!m_complete);
    m_check->setVisible(m_complete);
    m_check->setSymbol(QStringLiteral("checkmark.circle.fill"), design::DesignScale::scaled(RowMetrics::subagentCheckFont),
                       color);
    relayout();
}

int SubagentCardView::doLayout(int width, bool apply) const
{
    const int left = RowMetrics::rowInsetH + RowMetrics::subagentPaddingH;
    const int inner = std::max(1, width - 2 * left);
    const int gap = RowMetrics::subagentSpacing;
    const QSize symbol = m_symbol->sizeHint();
    // The width reserved on the right is that of the mark being shown, so the description can gain
    // or lose a little room on completion.
    const QWidget *trailing = m_complete ? static_cast<QWidget *>(m_check) : m_spinner;
    const QSize trailingSize = trailing->sizeHint();
    // The name takes its width first and the description gets what is left, so a long name
    // squeezes the description. The lower bound of 1 keeps widths positive on a very narrow row.
    const int nameWidth = std::max(1, std::min(m_name->naturalWidth(), inner - symbol.width() - gap));
    // Three gaps are taken off: symbol to name, name to description, and description to the
    // trailing mark.
    const int descriptionWidth = std::max(
        1, std::min(m_descriptionText->naturalWidth(), inner - symbol.width() - nameWidth - trailingSize.width() - 3 * gap));
    const int height = std::max({ symbol.height(), m_name->heightForWidth(nameWidth),
                                  m_descriptionText->heightForWidth(descriptionWidth), trailingSize.height() });
    const int natural = height + 2 * (RowMetrics::subagentPaddingV + RowMetrics::cardOuterV);
    // With a natural height of 30 and a minimum of 36, the row is 36 tall and its content starts 3
    // pixels lower.
    const int total = std::max(natural, RowMetrics::subagentMinimumHeight);
    // The line sits in the middle of any height the minimum adds.
    const int top = RowMetrics::cardOuterV + RowMetrics::subagentPaddingV + (total - natural) / 2;
    if (apply) {
        const auto centre = [&](QWidget *w, int x, QSize size) {
            w->setGeometry(x, top + (height - size.height()) / 2, size.width(), size.height());
        };
        int x = left;
        centre(m_symbol, x, symbol);
        x += symbol.width() + gap;
        centre(m_name, x, { nameWidth, m_name->heightForWidth(nameWidth) });
        x += nameWidth + gap;
        centre(m_descriptionText, x, { descriptionWidth, m_descriptionText->heightForWidth(descriptionWidth) });
        // Both marks are placed whichever is visible, right-aligned to the inner edge, so
        // switching between them needs no other position.
        centre(m_spinner, left + inner - m_spinner->sizeHint().width(), m_spinner->sizeHint());
        centre(m_check, left + inner - m_check->sizeHint().width(), m_check->sizeHint());
    }
    return total;
}

void SubagentCardView::paintEvent(QPaintEvent *)
{
    if (!showsBackground())
        return;
    // The fill spans the row inside its outer insets; doLayout starts the content a further
    // subagentPaddingH inside that edge.
    const QRect card = rect().adjusted(RowMetrics::rowInsetH, RowMetrics::cardOuterV, -RowMetrics::rowInsetH,
                                       -RowMetrics::cardOuterV);
    paintRoundedFill(this, card, RowMetrics::cardRadius,
                     design::withAlpha(design::DesignColors::of(this).primary, RowMetrics::hoverFillAlpha));
}



} // namespace corvane::transcript
