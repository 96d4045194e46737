#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace corvane::transcript {

class KestoChatRowView;

// A tint laid over one transcript row to point it out (a message reached from search): the accent
// colour at 0.2 opacity with 6-point corners, fading to nothing once and then removing itself.
// It goes at once when its row is recycled for another message.
class RowFlashOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 1500;
    static constexpr qreal fillAlpha = 0.2;
    static constexpr qreal cornerRadius = 6;

    RowFlashOverlay(KestoChatRowView *row, int durationMs);

    // 1 when the flash starts, 0 when it has faded.
    qreal opacity() const { return m_opacity; }
    QVariantAnimation *animation() const { return m_animation; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitRow();

    QPointer<KestoChatRowView> m_row;
    QVariantAnimation *m_animation;
    qreal m_opacity = 1.0;
};

} // namespace corvane::transcript
