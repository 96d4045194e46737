#pragma once

#include <QAbstractButton>

namespace corvane::design {

// An on/off switch without a visible label: a rounded track with a round knob, filled with the
// accent colour when on. Checkable; `toggled` reports each change.
class SwitchToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane::design
