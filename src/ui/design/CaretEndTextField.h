#pragma once

#include <QLineEdit>

namespace corvane::design {

// Single-line field without frame, background or focus ring; gaining focus puts the caret after
// the last character instead of selecting the text.
class CaretEndTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit CaretEndTextField(QWidget *parent = nullptr);
    CaretEndTextField(const QString &placeholder, const QFont &font, QWidget *parent = nullptr);

    // Programmatic update: replaces the text only when it differs, so the caret stays put.
    void setBoundText(const QString &text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    // Not editing, text too long for the field ends in an ellipsis.
    void paintEvent(QPaintEvent *event) override;

public:
    bool isShowingElided() const;
};

} // namespace corvane::design
