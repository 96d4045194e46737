#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvane::design {

// The small indeterminate progress indicator: an arc in the secondary colour turning over a faint
// ring, once a second while shown and animations run. It takes no clicks.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int side, QWidget *parent = nullptr);

    bool isSpinning() const { return m_turn.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    QVariantAnimation m_turn;
};

} // namespace corvane::design
