#pragma once

#include <QLabel>

namespace corvane::preferences {

// A label on a rounded fill: the secondary colour's badge fill, or the card fill of the primary
// colour.
class FilledBox : public QLabel
{
public:
    FilledBox(qreal radius, bool secondaryFill, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    bool m_secondaryFill;
};

} // namespace corvane::preferences
