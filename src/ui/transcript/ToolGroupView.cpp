/*
 * Shows a run of tool calls as a card with a clickable header and, while expanded, a child view
 * per call. The set from expandedToolGroupIds is shared between views and m_expanded is this
 * view's copy of it: setGroup and showEvent read the set, toggle writes it, and a change leads to
 * rerender. The render step fills the header, brings the item views in line and asks for a layout.
 * Applying that layout also records m_headerRect, which decides which presses toggle the card.
 */
#include "ui/transcript/ToolGroupView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolCallRules.h"
#include "ui/transcript/ToolMessageView.h"

#include <QMouseEvent>

namespace corvane::transcript {

ToolGroupView::ToolGroupView(QWidget *parent)
    : RowWidget(parent)
    , m_disclosure(new TextBlockWidget(this))
    , m_statusSymbol(new SymbolView(this))
    , m_spinner(new design::ProgressSpinner(RowMetrics::groupSpinnerSide, this))
    , m_count(new TextBlockWidget(this))
{
    m_disclosure->setSelectable(false);
    m_count->setSelectable(false);
    m_count->setMaximumLines(1, Qt::ElideRight);
    observeRender([this] { render(); });
}

QStringList ToolGroupView::toolSymbols(const ToolGroup &group)
{
    QStringList symbols;
    // Names are distinct but symbols need not be: two tools unknown to the icon table give two
    // gears.
    for (const QString &name : group.uniqueToolNames()) {
        if (symbols.size() == RowMetrics::groupMaxSymbols)
            break;
        symbols.append(toolIconName(name));
    }
    return symbols;
}

bool ToolGroupView::isGroupComplete(const ToolGroup &group)
{
    return std::all_of(group.messages.begin(), group.messages.end(), [](const auto &m) { return m->isComplete(); });
}

void ToolGroupView::setGroup(ToolGroup group)
{
    // Read before the comparison below, because another view may have changed the shared set. The
    // null id test there makes a fresh view, whose own group is still empty, take its first group
    // even if that equals the empty one.
    const bool expanded = expandedToolGroupIds().contains(group.id);
    // A reload hands a shown group its same calls again: what they change re-renders it anyway. A
    // call expanded or collapsed in another view of the group (the shown row, when this one
    // measures) is not such a change, so the items' expansion is compared too.
    if (group.id == m_group.id && group.messages == m_group.messages && expanded == m_expanded && !m_group.id.isNull()
        && itemsFollowExpansion())
        return;
    m_group = std::move(group);
    m_expanded = expanded;
    rerender();
}

void ToolGroupView::render()
{
    const StyleColor secondary = StyleColor::of(ColorRole::secondaryLabel);
    m_disclosure->setText(m_expanded ? QStringLiteral("\u25BC") : QStringLiteral("\u25B6"),
                          design::designFont(RowMetrics::disclosureFont, QFont::Normal), secondary);
    // The check mark and the spinner exclude each other, and doLayout relies on that to give them
    // one shared slot.
    const bool complete = isGroupComplete(m_group);
    m_statusSymbol->setVisible(complete);
    m_spinner->setVisible(!complete);
    m_statusSymbol->setSymbol(QStringLiteral("checkmark.circle.fill"),
                              design::DesignScale::scaled(RowMetrics::groupStatusFont),
                              StyleColor::of(ColorRole::systemGreen));

    const QStringList symbols = toolSymbols(m_group);
    // Existing symbol views are reused and only the difference is deleted or created. A child
    // added to a parent that is already visible stays hidden until shown, hence the explicit
    // show().
    while (m_toolSymbols.size() > symbols.size())
        delete m_toolSymbols.takeLast();
    while (m_toolSymbols.size() < symbols.size()) {
        auto *view = new SymbolView(this);
        view->show();
        m_toolSymbols.append(view);
    }
    for (int i = 0; i < symbols.size(); ++i)
        m_toolSymbols[i]->setSymbol(symbols[i], design::DesignScale::scaled(RowMetrics::groupSymbolFont), secondary);

    // Counts calls, not distinct tools: eight reads show one symbol and "8 tools called".
    m_count->setText(QStringLiteral("%1 tools called").arg(m_group.messages.size()),
                     design::designFont(RowMetrics::toolTitleFont, QFont::Medium), secondary);
    // Items must be in place before the layout is requested, since doLayout takes its height from
    // m_items.
    syncItems();
    relayout();
}

void ToolGroupView::syncItems()
{
    // Collapsing wants zero items and so destroys them all. Their own expansion survives in
    // expandedToolMessageIds, from which setMessage restores it when they are built again.
    const size_t wanted = m_expanded ? m_group.messages.size() : 0;
    while (m_items.size() > wanted) {
        delete m_items.back();
        m_items.pop_back();
    }
    for (size_t i = 0; i < wanted; ++i) {
        // The list grows by one at index i, so m_items[i] exists below in either case.
        if (i == m_items.size()) {
            auto *item = new ToolGroupItemView(this);
            // An item that opens or closes changes the card's height, so the card lays out again
            // and then reports the change as its own.
            connect(item, &ToolCallView::onToggleExpand, this, [this] {
                relayout();
                Q_EMIT onToggleExpand();
            });
            item->show();
            m_items.push_back(item);
        }
        // Setting a message rebuilds the item's contents, so an item already showing this call in
        // the right state is left alone.
        if (m_items[i]->message() != m_group.messages[i] || !itemFollowsExpansion(*m_items[i]))
            m_items[i]->setMessage(m_group.messages[i]);
    }
}

bool ToolGroupView::itemFollowsExpansion(const ToolGroupItemView &item)
{
    // An item without a message has no state to disagree with, and a collapsed group without items
    // passes as a whole.
    return !item.message() || item.isExpanded() == expandedToolMessageIds().contains(item.message()->id());
}

bool ToolGroupView::itemsFollowExpansion() const
{
    return std::all_of(m_items.begin(), m_items.end(),
                       [](const ToolGroupItemView *item) { return itemFollowsExpansion(*item); });
}

// Measures and places with the same arithmetic, so the height returned without apply is the one
// the children fill with it. Only with apply may it move children or write m_headerRect.
int ToolGroupView::doLayout(int width, bool apply) const
{
    const int outerH = RowMetrics::rowInsetH;
    const int left = outerH + RowMetrics::toolPaddingH;
    const int inner = std::max(1, width - 2 * left);
    const int top = RowMetrics::cardOuterV + RowMetrics::toolPaddingV;
    const int gap = RowMetrics::toolHeaderSpacing;

    const int markWidth = m_disclosure->naturalWidth();
    const int markHeight = m_disclosure->heightForWidth(std::max(1, markWidth));
    // isVisibleTo asks whether the child would show if this row did, so the answer also holds
    // while the row itself is off screen, as when it is only measured.
    const QWidget *status = m_statusSymbol->isVisibleTo(this) ? static_cast<QWidget *>(m_statusSymbol) : m_spinner;
    const QSize statusSize = status->sizeHint();
    int symbolsWidth = 0;
    int symbolsHeight = 0;
    for (const SymbolView *symbol : m_toolSymbols) {
        // Spacing goes between symbols, not before the first: three of width 12 take 36 plus two
        // spacings.
        symbolsWidth += symbol->sizeHint().width() + (symbolsWidth ? RowMetrics::groupSymbolSpacing : 0);
        symbolsHeight = std::max(symbolsHeight, symbol->sizeHint().height());
    }
    // The count takes what the rest of the header leaves. The three gaps follow the disclosure
    // mark, the status and the symbols, and the floor of 1 keeps the width valid in a narrow row.
    const int countWidth = std::max(1, std::min(m_count->naturalWidth(), inner - markWidth - statusSize.width()
                                                                        - symbolsWidth - 3 * gap));
    const int countHeight = m_count->heightForWidth(countWidth);
    const int headerHeight = std::max({ markHeight, statusSize.height(), symbolsHeight, countHeight });
    if (apply) {
        const auto centre = [&](QWidget *w, int x, QSize size) {
            w->setGeometry(x, top + (headerHeight - size.height()) / 2, size.width(), size.height());
        };
        int x = left;
        centre(m_disclosure, x, { markWidth, markHeight });
        x += markWidth + gap;
        centre(m_statusSymbol, x, m_statusSymbol->sizeHint());
        centre(m_spinner, x, m_spinner->sizeHint());
        x += statusSize.width() + gap;
        for (SymbolView *symbol : m_toolSymbols) {
            centre(symbol, x, symbol->sizeHint());
            x += symbol->sizeHint().width() + RowMetrics::groupSymbolSpacing;
        }
        // The loop leaves a symbol spacing after the last symbol; this exchanges it for the wider
        // header's own gap. Without symbols, x already stands past the gap after the status.
        if (!m_toolSymbols.isEmpty())
            x += gap - RowMetrics::groupSymbolSpacing;
        centre(m_count, x, { countWidth, countHeight });
        // Takes in the padding and the card's full width, so a press beside the texts toggles too.
        m_headerRect = QRect(outerH, RowMetrics::cardOuterV, width - 2 * outerH, headerHeight + 2 * RowMetrics::toolPaddingV);
    }
    int y = top + headerHeight;
    if (!m_items.empty()) {
        y += RowMetrics::groupItemsTop;
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (i > 0)
                y += RowMetrics::toolSpacing;
            const int height = m_items[i]->heightForWidth(inner);
            if (apply)
                m_items[i]->setGeometry(left, y, inner, height);
            y += height;
        }
    }
    return y + RowMetrics::toolPaddingV + RowMetrics::cardOuterV;
}

void ToolGroupView::paintEvent(QPaintEvent *)
{
    if (!m_expanded && !isHovering())
        return;
    const QRect card = rect().adjusted(RowMetrics::rowInsetH, RowMetrics::cardOuterV, -RowMetrics::rowInsetH,
                                       -RowMetrics::cardOuterV);
    paintRoundedFill(this, card, RowMetrics::cardRadius,
                     design::withAlpha(design::DesignColors::of(this).primary, RowMetrics::hoverFillAlpha));
}

void ToolGroupView::toggle()
{
    // The shared set is updated before the signal, so a listener that measures the group in
    // another view finds the new state.
    m_expanded = !m_expanded;
    if (m_expanded)
        expandedToolGroupIds().insert(m_group.id);
    else
        expandedToolGroupIds().remove(m_group.id);
    rerender();
    Q_EMIT onToggleExpand();
}

void ToolGroupView::mousePressEvent(QMouseEvent *event)
{
    // The rectangle is empty until a layout has been applied. Presses below the header go to the
    // base class, so a click between items does not collapse the card.
    if (event->button() == Qt::LeftButton && m_headerRect.contains(event->pos())) {
        toggle();
        event->accept();
        return;
    }
    RowWidget::mousePressEvent(event);
}



void ToolGroupView::showEvent(QShowEvent *event)
{
    RowWidget::showEvent(event);
    // The group may have been toggled in another view while this one was hidden; the shared set
    // wins over the local copy.
    const bool expanded = expandedToolGroupIds().contains(m_group.id);
    if (expanded != m_expanded) {
        m_expanded = expanded;
        rerender();
    }
}

} // namespace corvane::transcript
