#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QVariantAnimation;
class QSequentialAnimationGroup;

namespace corvane::design {

// A filled circle in a profile's colour ("#RRGGBB"), with a faint border inside its edge.
// A missing or unreadable colour shows the default blue.
class ProfileColorBadge : public QWidget
{
    Q_OBJECT
public:
    ProfileColorBadge(const std::optional<QString> &colorHex, qreal size, QWidget *parent = nullptr);

    void setColorHex(const std::optional<QString> &colorHex);
    void setDiameter(qreal size);
    QColor color() const { return m_color; }
    qreal diameter() const { return m_size; }

    static QColor resolveColor(const std::optional<QString> &colorHex);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    qreal m_size;
};

// A round red button with a white stop symbol whose disc fades between 0.8 and 0.4 opacity,
// 0.8 s each way, while it is shown.
class PulsingStopButton : public QAbstractButton
{
    Q_OBJECT
public:
    PulsingStopButton(qreal size, qreal iconSize, QWidget *parent = nullptr);
    ~PulsingStopButton() override;

    qreal pulseOpacity() const { return m_pulseOpacity; }
    qreal iconSize() const { return m_iconSize; }
    // Paints the content background behind its disc, for a button standing on that fill: each
    // step of the pulse then repaints the button alone, not what lies under its corners.
    void setOnContentBackground(bool on);
    // The running pulse (tests step it with setCurrentTime).
    QSequentialAnimationGroup *pulseAnimation() const { return m_pulse; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateOpacity();

    qreal m_size;
    qreal m_iconSize;
    qreal m_pulseOpacity;
    QSequentialAnimationGroup *m_pulse;
    bool m_onContentBackground = false;
    // The opaque disc and the symbol, drawn once per look: each pulse step only blends them.
    struct Face {
        QPixmap disc;
        QPixmap symbol;
        QColor discColor;
        QColor symbolColor;
        qreal devicePixelRatio = 0;
        QSize size;
    };
    Face m_face;
};

} // namespace corvane::design
