#include "ui/design/CaretEndTextField.h"

#include <QFocusEvent>

namespace corvane::design {

CaretEndTextField::CaretEndTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The surrounding view draws the chrome.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setAutoFillBackground(false);
    setTextMargins(0, 0, 0, 0);
}

CaretEndTextField::CaretEndTextField(const QString &placeholder, const QFont &font, QWidget *parent)
    : CaretEndTextField(parent)
{
    setPlaceholderText(placeholder);
    setFont(font);
}

void CaretEndTextField::setBoundText(const QString &text)
{
    if (text != this->text())
        setText(text);
}

void CaretEndTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // After the base class, which may select everything on Tab focus. QString length is in
    // UTF-16 units, so text outside the basic plane still ends up at the end.
    deselect();
    setCursorPosition(text().length());
}

} // namespace corvane::design
