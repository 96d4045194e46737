#include "ui/design/CaretEndTextField.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionFrame>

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

namespace {
// QLineEdit keeps this much room on each side of its text.
constexpr int kLineEditTextMargin = 2;

QRect textArea(const CaretEndTextField *field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = 0;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    return contents.adjusted(kLineEditTextMargin, 0, -kLineEditTextMargin, 0);
}
} // namespace

bool CaretEndTextField::isShowingElided() const
{
    if (hasFocus() || echoMode() != QLineEdit::Normal)
        return false;
    return QFontMetricsF(font()).horizontalAdvance(text()) > textArea(this).width();
}

void CaretEndTextField::paintEvent(QPaintEvent *event)
{
    if (!isShowingElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect area = textArea(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace corvane::design
