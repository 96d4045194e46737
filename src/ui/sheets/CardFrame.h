#pragma once

#include "ui/sheets/SheetStyle.h"

#include <QWidget>

namespace corvane::sheets {

// A container painted with the rounded card fill; its layout holds the content.
class CardFrame : public QWidget
{
    Q_OBJECT
public:
    explicit CardFrame(QWidget *parent = nullptr, qreal radius = Metric::cardRadius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

} // namespace corvane::sheets
