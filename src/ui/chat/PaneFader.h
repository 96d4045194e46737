#pragma once

#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace corvane::ui {

// Brings a pane laid out by frames onto the screen with a short ease-in-out fade and takes it
// away at once. With animations off (tests, gallery) the pane is opaque as soon as it shows.
//
// The fade is a cover in the colour behind the pane that thins out over the pane's children,
// rather than an opacity effect on the pane: Qt leaves the parent's background unpainted under
// the opaque children of a widget with an effect, so such a fade would pass through black, and a
// terminal would be rendered offscreen on every frame.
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

    // How much of the pane shows: 0 while hidden, rising to 1 through a fade.
    qreal opacity() const { return m_opacity; }
    bool isFading() const;
    QVariantAnimation *animation() const { return m_animation; }
    // Shown only while fading.
    QWidget *cover() const { return m_cover; }

Q_SIGNALS:
    // The pane is fully shown (at once with animations off).
    void fadeInFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setOpacity(qreal opacity);

    QPointer<QWidget> m_pane;
    QWidget *m_cover;
    QVariantAnimation *m_animation;
    qreal m_opacity;
};

} // namespace corvane::ui
