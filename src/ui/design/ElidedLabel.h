#pragma once

#include <QLabel>

namespace corvane::design {

// A one-line label that ends its text with "…" where the width it is given runs out, and shows
// the whole text as its tooltip then. `text()` stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as it is drawn at the label's present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane::design
