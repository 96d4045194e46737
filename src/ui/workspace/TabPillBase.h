#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;

namespace corvane::design {

class AnimatedValue;

// Shared look of the workspace tab pills: a rounded fill that deepens under the pointer and when
// selected, and trailing controls that fade in while the pill is selected or hovered.
class TabPillBase : public QWidget
{
    Q_OBJECT
public:
    explicit TabPillBase(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    bool trailingControlsShown() const { return m_selected || m_hovered; }

    // Current and aimed-at alpha of the label-coloured fill.
    qreal backgroundAlpha() const;
    qreal targetBackgroundAlpha() const;
    qreal trailingControlsOpacity() const;
    QColor backgroundColor() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    void setSelectedState(bool selected);
    void setHoveredState(bool hovered);
    virtual void updateBackground();
    void updateTrailingControls();
    virtual void layoutContent() = 0;
    // What a pill draws ahead of time for the text size (icons) is drawn again.
    virtual void textSizeChanged();
    // The widget faded as one; set by the subclass once it has built its controls.
    void setTrailingControls(QWidget *controls);
    QWidget *trailingControls() const { return m_controls; }

private:
    bool m_selected = false;
    bool m_hovered = false;
    AnimatedValue *m_fill;
    AnimatedValue *m_controlsOpacity;
    QWidget *m_controls = nullptr;
    QGraphicsOpacityEffect *m_controlsEffect = nullptr;
};

} // namespace corvane::design
