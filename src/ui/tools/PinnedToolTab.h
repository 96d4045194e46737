#pragma once

#include "ui/tools/PinnedTool.h"

#include <QPoint>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

namespace design {
class AnimatedValue;
}

// One icon tab of the pinned-tool grid: no text, the tool's colour when selected. A click
// shrinks it briefly, bounces the icon and reports the tap; a press-and-move asks the grid to
// start a drag. It accepts only drags of pinned tools.
class PinnedToolTab : public QWidget
{
    Q_OBJECT
public:
    PinnedToolTab(const PinnedTool &tool, QWidget *parent = nullptr);

    const PinnedTool &tool() const { return m_tool; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    int bounceCount() const { return m_bounceCount; }
    // Faded and shrunk while it is the tab being dragged.
    bool isDragged() const { return m_dragged; }
    void setDragged(bool dragged);
    // The scale the tab is drawn at now (it eases towards its target).
    qreal scale() const;

    // Places the tab in the grid; animated, it glides there (a live reorder).
    void moveTo(const QRect &frame, bool animated);

    // The press sequence a completed click runs.
    void press();

    // The private type of a dragged tab's payload.
    static QString mimeType();

signals:
    void tapped(const QString &toolId);
    void dragRequested(const QString &toolId);
    void dragEntered(const QString &targetToolId);
    void dropped(const QString &targetToolId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateScale();

    PinnedTool m_tool;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_dragged = false;
    bool m_mouseDown = false;
    int m_bounceCount = 0;
    QPoint m_pressPos;
    design::AnimatedValue *m_scale;
    design::AnimatedValue *m_selection; // 0 unselected … 1 selected
    QVariantAnimation m_bounce;
    QPropertyAnimation m_move;
};

} // namespace corvane
