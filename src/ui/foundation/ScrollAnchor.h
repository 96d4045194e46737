#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemView;

namespace corvane::ui {

// Keeps the row at the top of a list view where it is on screen while rows are inserted,
// removed or moved above it (views otherwise keep the scroll offset, and the rows slide).
// Made with the view as parent, after its model is set; switches the view to per-pixel scrolling.
class ScrollAnchor : public QObject
{
    Q_OBJECT
public:
    explicit ScrollAnchor(QAbstractItemView *view);

private:
    void remember();
    void restore();

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_top;
    int m_offset = 0;
    bool m_changing = false;
};

} // namespace corvane::ui
