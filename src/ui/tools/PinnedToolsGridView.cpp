/*
 * Lays out the tool tabs in a grid and lets the user reorder them by dragging. `m_tools` is the
 * order last given to the grid and `m_ordered` the one on screen; they differ only through
 * dragging. A drag runs from `startDrag` through `dragEntered`, which changes the shown order as
 * the pointer crosses tabs, to `dropOn`, which saves it. `finishDrag` comes last and takes the
 * shown order back if no drop happened. Selection is given from outside: a click only emits
 * `toolTapped`.
 */
#include "ui/tools/PinnedToolsGridView.h"

#include "services/AppSettings.h"
#include "ui/tools/PinnedToolTab.h"

#include <QDrag>
#include <QMimeData>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {
QStringList idsOf(const std::vector<PinnedTool> &tools)
{
    QStringList ids;
    for (const PinnedTool &tool : tools)
        ids << tool.id;
    return ids;
}
} // namespace

PinnedToolsGridView::PinnedToolsGridView(const std::vector<PinnedTool> &tools,
                                         const std::optional<QString> &selectedToolId, QWidget *parent,
                                         AppSettings *settings)
    : PinnedToolsWidget(parent)
    , m_settings(settings ? settings : &AppSettings::shared())
    , m_selected(selectedToolId)
{
    setObjectName(QStringLiteral("pinnedToolsGrid"));
    setTools(tools);
}

void PinnedToolsGridView::setSelectedToolId(const std::optional<QString> &toolId)
{
    // Kept as well as passed on, because `setTools` needs it for tabs it creates later. With no
    // id, every tab becomes unselected.
    m_selected = toolId;
    for (PinnedToolTab *tab : std::as_const(m_tabs))
        tab->setSelected(toolId == tab->tool().id);
}

// Returns false when no tool is visible and then leaves the present tabs untouched. The comparison
// covers ids and their order against `m_tools`, not `m_ordered`, so a reload during a drag without
// changed settings does not disturb the order being tried out.
bool PinnedToolsGridView::reloadTools()
{
    const std::vector<PinnedTool> tools = PinnedTool::visibleTools(*m_settings);
    if (tools.empty())
        return false;
    if (idsOf(tools) != idsOf(m_tools))
        setTools(tools);
    return true;
}

QStringList PinnedToolsGridView::orderedIds() const
{
    return idsOf(m_ordered);
}

// Tabs are matched by id and reused, which keeps their hover state and running animations. Each
// one used is taken out of `m_tabs`, so what is left there after the loop belongs to tools no
// longer shown.
void PinnedToolsGridView::setTools(const std::vector<PinnedTool> &tools)
{
    m_tools = tools;
    m_ordered = tools;
    QHash<QString, PinnedToolTab *> kept;
    for (const PinnedTool &tool : tools) {
        PinnedToolTab *tab = m_tabs.take(tool.id);
        if (!tab) {
            tab = new PinnedToolTab(tool, this);
            connect(tab, &PinnedToolTab::tapped, this, &PinnedToolsGridView::tap);
            connect(tab, &PinnedToolTab::dragRequested, this, &PinnedToolsGridView::startDrag);
            connect(tab, &PinnedToolTab::dragEntered, this, &PinnedToolsGridView::dragEntered);
            connect(tab, &PinnedToolTab::dropped, this, &PinnedToolsGridView::dropOn);
            tab->show();
        }
        tab->setSelected(m_selected == tool.id);
        kept.insert(tool.id, tab);
    }
    // Later: a tab being hidden may be the one whose event got here.
    for (PinnedToolTab *gone : std::as_const(m_tabs)) {
        gone->hide();
        gone->deleteLater();
    }
    m_tabs = kept;
    setFixedHeight(PinnedToolsGeometry::height(int(m_tools.size())));
    layoutTabs();
}

void PinnedToolsGridView::resizeEvent(QResizeEvent *event)
{
    PinnedToolsWidget::resizeEvent(event);
    layoutTabs();
}

void PinnedToolsGridView::layoutTabs(bool animated)
{
    const int count = int(m_ordered.size());
    if (count == 0)
        return;
    const int columns = PinnedToolsGeometry::columns(count);
    const int gap = PinnedToolsGeometry::spacing;
    // The width left after the gaps, shared as a fraction. Both edges are rounded from it
    // separately, so rounding errors do not add up: at width 200 with 3 columns a cell is 62.67
    // wide, and the tabs span 0 to 63, 69 to 131 and 137 to 200.
    const qreal cell = qreal(width() - (columns - 1) * gap) / columns;
    for (int i = 0; i < count; ++i) {
        PinnedToolTab *tab = m_tabs.value(m_ordered[size_t(i)].id);
        if (!tab)
            continue;
        const int row = i / columns;
        const int column = i % columns;
        const int left = qRound(column * (cell + gap));
        const int right = qRound(column * (cell + gap) + cell);
        tab->moveTo(QRect(left, row * (PinnedToolsGeometry::rowHeight + gap), right - left,
                          PinnedToolsGeometry::rowHeight),
                    animated);
        // Every layout also refreshes the dragged look, so setting or clearing `m_dragged` must be
        // followed by a call to this method.
        tab->setDragged(m_dragged == tab->tool().id);
    }
}

int PinnedToolsGridView::indexOf(const QString &toolId) const
{
    const auto it = std::find_if(m_ordered.cbegin(), m_ordered.cend(),
                                 [&toolId](const PinnedTool &tool) { return tool.id == toolId; });
    return it == m_ordered.cend() ? -1 : int(it - m_ordered.cbegin());
}

void PinnedToolsGridView::tap(const QString &toolId)
{
    // A click never clears the selection, and the selected tab asks for nothing.
    if (m_selected == toolId)
        return;
    emit toolTapped(toolId);
}

// `m_dropped` is cleared here so that `finishDrag` judges this drag and not an earlier one.
void PinnedToolsGridView::beginDrag(const QString &toolId)
{
    m_dragged = toolId;
    m_dropped = false;
    layoutTabs();
}

void PinnedToolsGridView::startDrag(const QString &toolId)
{
    PinnedToolTab *source = m_tabs.value(toolId);
    if (!source)
        return;
    beginDrag(toolId);
    auto *mime = new QMimeData;
    mime->setData(PinnedToolTab::mimeType(), toolId.toUtf8());
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->setPixmap(source->grab());
    drag->setHotSpot(source->rect().center());
    // exec() runs an event loop until the button is released; `dragEntered` and `dropOn` are
    // called from within it. The grid may be deleted meanwhile, hence the guarded pointer.
    QPointer<PinnedToolsGridView> self(this);
    drag->exec(Qt::MoveAction);
    if (self)
        self->finishDrag();
}

// After a drop the shown order stays; the flags are cleared in either case.
void PinnedToolsGridView::finishDrag()
{
    if (!m_dropped) {
        // Released outside the tabs: nothing saved, the saved order shows again.
        m_ordered = m_tools;
    }
    m_dragged.reset();
    m_dropped = false;
    layoutTabs();
}

void PinnedToolsGridView::dragEntered(const QString &targetId)
{
    // Without a drag begun by this grid there is nothing to move, and over its own tab the dragged
    // one already has its place.
    if (!m_dragged || *m_dragged == targetId)
        return;
    const int from = indexOf(*m_dragged);
    const int to = indexOf(targetId);
    if (from < 0 || to < 0)
        return;
    PinnedTool moved = m_ordered[size_t(from)];
    m_ordered.erase(m_ordered.begin() + from);
    // `to` was found before the removal, so the dragged tab takes the target's old position. With
    // ports, terminals, skills, dragging ports (0) onto skills (2) gives terminals, skills, ports;
    // dragging skills onto ports gives skills, ports, terminals.
    m_ordered.insert(m_ordered.begin() + to, moved);
    layoutTabs(true);
}

// The target is not needed, since `dragEntered` has already put the tabs in their new order.
// `m_dropped` is set before saving, so `finishDrag` keeps that order when exec() returns.
void PinnedToolsGridView::dropOn(const QString &)
{
    m_dragged.reset();
    m_dropped = true;
    layoutTabs();
    // Saving re-reads the visible tools, which then match the order already shown.
    m_settings->setToolOrder(orderedIds());
}

} // namespace corvane
