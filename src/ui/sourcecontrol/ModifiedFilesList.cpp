/*
 * Shows the changed files and does its own mouse handling in place of the base view's selection
 * and click logic. Press and release are paired into rowClicked, a right press becomes
 * contextMenuRequested, and pointer moves update the highlight that the row delegate paints. The
 * hovered and pressed rows are persistent indexes, so they follow their file when the model moves
 * rows and turn invalid when it is removed.
 */
#include "ui/sourcecontrol/ModifiedFilesList.h"

#include "ui/sourcecontrol/ModifiedFileRow.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"

#include <QMouseEvent>

namespace corvane {

namespace Rows = ModifiedRows;

ModifiedFilesList::ModifiedFilesList(const InspectorViewModel *inspector, QWidget *parent)
    : QListView(parent)
    , m_model(new ModifiedFilesModel(this))
    , m_row(new ModifiedFileRow(inspector, this))
{
    setObjectName(QStringLiteral("modifiedFiles"));
    setModel(m_model);
    setItemDelegate(m_row);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, Rows::listPaddingV, 0, Rows::listPaddingV);
    // A row that goes away takes its highlight with it.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { viewport()->update(); });
}

void ModifiedFilesList::setHovered(const QModelIndex &index)
{
    if (QModelIndex(m_hovered) == index)
        return;
    const QModelIndex old = m_hovered;
    m_hovered = index;
    // The delegate has to know the new row before the repaints requested below are carried out.
    m_row->setHovered(m_hovered);
    if (old.isValid())
        viewport()->update(visualRect(old));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void ModifiedFilesList::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    // A press with another button, or on empty space, clears the remembered row, so a following
    // left release is no click.
    m_pressed = event->button() == Qt::LeftButton ? at : QModelIndex();
    if (event->button() == Qt::RightButton && at.isValid())
        emit contextMenuRequested(at, event->globalPos());
    event->accept();
}

void ModifiedFilesList::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    // Pressing on one row and releasing on another does nothing.
    if (event->button() == Qt::LeftButton && at.isValid() && at == QModelIndex(m_pressed))
        emit rowClicked(at);
    m_pressed = QModelIndex();
    event->accept();
}

// The first release has cleared m_pressed, so the row must be remembered again for the second
// release to emit rowClicked.
void ModifiedFilesList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void ModifiedFilesList::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->pos()));
    event->accept();
}

void ModifiedFilesList::leaveEvent(QEvent *event)
{
    setHovered(QModelIndex());
    QListView::leaveEvent(event);
}

} // namespace corvane
