#pragma once

#include <QWidget>

namespace corvane::design {

// A one-pixel line in the separator colour: across the width it is given, or upright and
// `length` tall.
class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget *parent, Qt::Orientation orientation = Qt::Horizontal, int length = 16);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// `content` held at most `maxWidth` wide and centred in the width its holder is given.
QWidget *centredAtMost(QWidget *content, int maxWidth, QWidget *parent);

} // namespace corvane::design
