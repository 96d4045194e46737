#pragma once

#include <QWidget>

namespace corvane {

namespace design {
class AnimatedValue;
}

// The sidebar's "Add Project" row: a plus symbol and the title, with a faint highlight while the
// pointer is over it. It has no action of its own and lets clicks through to the button it labels;
// its whole rectangle is part of that button.
class AddProjectRow : public QWidget
{
    Q_OBJECT
public:
    explicit AddProjectRow(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The highlight's current opacity (0 when the pointer is outside).
    qreal highlightOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hovered = false;
    design::AnimatedValue *m_highlight;
};

} // namespace corvane
