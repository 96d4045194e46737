#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvane::sheets {

// The small indeterminate progress indicator: a turning arc in the secondary colour.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int side = 16, QWidget *parent = nullptr);

    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    QVariantAnimation m_turn;
};

} // namespace corvane::sheets
