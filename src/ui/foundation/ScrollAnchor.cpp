/*
 * Holds the visible rows in place when others are inserted, removed or moved: the index at the top
 * and its pixel offset are recorded on scrolling, and the scroll bar is corrected after the
 * change. Between a change's two signals m_changing stops the recording. The view needs its model
 * before the anchor is made, as the model's signals are connected once, in the constructor.
 */
#include "ui/foundation/ScrollAnchor.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace corvane::ui {

ScrollAnchor::ScrollAnchor(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The anchor is taken while the user scrolls: once rows start changing, the view's own
    // layout is stale until it is laid out again.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_changing)
            remember();
    });
    auto *model = view->model();
    if (!model)
        return;
    for (auto signal : { &QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved })
        connect(model, signal, this, [this] { m_changing = true; });
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { m_changing = true; });
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(model, signal, this, &ScrollAnchor::restore);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ScrollAnchor::restore);
    remember();
}

void ScrollAnchor::remember()
{
    if (!m_view)
        return;
    const QModelIndex top = m_view->indexAt(QPoint(1, 1));
    m_top = top;
    m_offset = top.isValid() ? m_view->visualRect(top).top() : 0;
}

void ScrollAnchor::restore()
{
    m_changing = false;
    if (!m_view)
        return;
    // Laid out at once, as visualRect must give the new positions.
    m_view->doItemsLayout();
    if (m_top.isValid()) {
        const int now = m_view->visualRect(m_top).top();
        auto *bar = m_view->verticalScrollBar();
        m_changing = true; // the scroll below is ours
        // With an offset of -10 and 60 pixels inserted above, the row is now at 50: the bar moves
        // by 60 and the row is back at -10.
        bar->setValue(bar->value() + (now - m_offset));
        m_changing = false;
    }
    remember();
}

} // namespace corvane::ui
