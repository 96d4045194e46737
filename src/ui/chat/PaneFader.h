#pragma once

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace corvane::ui {

// Brings a pane laid out by frames onto the screen with a short ease-in-out fade and takes it
// away at once. With animations off (tests, gallery) the pane is opaque as soon as it shows.
// The opacity effect is only on while fading, so the pane paints directly the rest of the time.
class PaneFader : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 200;

    explicit PaneFader(QWidget *pane, int durationMs = defaultDurationMs);

    void setDuration(int ms);
    int duration() const;

    // Shows the pane and fades it from transparent to opaque; a fade already under way goes on.
    void fadeIn();
    // Hides the pane at once, ending a fade under way.
    void hideNow();

    // 0 while hidden, rising to 1 through a fade.
    qreal opacity() const;
    bool isFading() const;
    QVariantAnimation *animation() const { return m_animation; }

Q_SIGNALS:
    // The pane is fully shown (at once with animations off).
    void fadeInFinished();

private:
    QPointer<QWidget> m_pane;
    QGraphicsOpacityEffect *m_effect;
    QVariantAnimation *m_animation;
};

} // namespace corvane::ui
