#pragma once

#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

// Three dots rising and falling in a wave, each 0.15 s behind its left neighbour, while shown.
class ThinkingDotsView : public RowWidget
{
    Q_OBJECT
public:
    explicit ThinkingDotsView(QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    // How far dot `index` is raised, in pixels, `elapsedMs` after the wave started.
    static qreal dotOffset(int index, qint64 elapsedMs);

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QRect dotsBand() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace corvane::transcript
