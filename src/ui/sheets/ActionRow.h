#pragma once

#include "platform/store/Record.h"

#include <QPoint>
#include <QUuid>
#include <QWidget>

class QMenu;

namespace corvane {

class ProjectAction;

namespace design {
class KestoMenuButton;
}

namespace ui {
class RenderObserver;
}

// One action of the actions sheet: symbol, name over command, and on hover a menu with Edit,
// Duplicate and Delete (also the context menu). A row can be dragged, and is a drop target that
// reports the drag passing over it.
class ActionRow : public QWidget
{
    Q_OBJECT
public:
    ActionRow(store::Ref<ProjectAction> action, QWidget *parent = nullptr);
    ~ActionRow() override;

    const store::Ref<ProjectAction> &action() const { return m_action; }
    QUuid actionId() const { return m_id; }
    design::KestoMenuButton *menuButton() const { return m_menuButton; }
    bool isHovered() const { return m_hovered; }
    // Drawn dimmed and smaller while it is the dragged row.
    void setDragged(bool dragged);
    bool isDragged() const { return m_dragged; }
    void setShowsDivider(bool shows);

    QSize sizeHint() const override;

Q_SIGNALS:
    void onEdit();
    void onDuplicate();
    void onDelete();
    void dragStarted(const QUuid &id);
    // The drag that this row started is over, dropped on a row or not.
    void dragFinished();
    void dropEntered(const QUuid &targetId);
    void dropPerformed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void render();
    void fillMenu(QMenu *menu);
    void setHovered(bool hovered);

    store::Ref<ProjectAction> m_action;
    QUuid m_id;
    design::KestoMenuButton *m_menuButton;
    ui::RenderObserver *m_observer;
    QString m_symbol;
    QString m_name;
    QString m_script;
    bool m_hovered = false;
    bool m_dragged = false;
    bool m_showsDivider = false;
    QPoint m_pressPos;
    bool m_pressed = false;
};

} // namespace corvane
