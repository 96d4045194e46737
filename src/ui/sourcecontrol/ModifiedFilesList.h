/*
 * Declares the list view that joins the files model and the row delegate and reports clicks by
 * model index.
 */
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

namespace corvane {

class InspectorViewModel;
class ModifiedFileRow;
class ModifiedFilesModel;

// The changed files, one 24-pixel row each: single clicks and secondary clicks only, the row under
// the pointer highlighted.
class ModifiedFilesList : public QListView
{
    Q_OBJECT
public:
    ModifiedFilesList(const InspectorViewModel *inspector, QWidget *parent = nullptr);

    ModifiedFilesModel *filesModel() const { return m_model; }
    ModifiedFileRow *rowDelegate() const { return m_row; }
    QModelIndex hoveredIndex() const { return m_hovered; }

signals:
    // Sent on release, when the left button went down and up on the same row.
    void rowClicked(const QModelIndex &index);
    // Sent on the press of the right button, with a screen position ready for a popup menu.
    void contextMenuRequested(const QModelIndex &index, const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(const QModelIndex &index);

    ModifiedFilesModel *m_model;
    ModifiedFileRow *m_row;
    // Persistent, so a refresh that moves the hovered file moves the highlight with it.
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
};

} // namespace corvane
