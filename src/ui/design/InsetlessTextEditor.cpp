/*
 * Strips a plain text editor of frame, margins, background and horizontal scroll bar, so its text
 * sits flush in whatever surrounds it. Its text is bound both ways: setBoundText() takes it in,
 * and boundTextChanged reports each change.
 */
#include "ui/design/InsetlessTextEditor.h"

namespace corvane::design {

InsetlessTextEditor::InsetlessTextEditor(QWidget *parent)
    : ui::LongLinePlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    // Tab moves to the next field instead of typing a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT boundTextChanged(boundText()); });
}

void InsetlessTextEditor::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    if (pal.color(QPalette::Text) == color)
        return;
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

QColor InsetlessTextEditor::textColor() const
{
    return palette().color(QPalette::Text);
}

void InsetlessTextEditor::setBoundText(const QString &text)
{
    // Stops the echo: an owner that answers boundTextChanged by setting the same text back causes
    // no second change.
    if (text != boundText())
        setText(text);
}

QString InsetlessTextEditor::boundText() const
{
    return text();
}

} // namespace corvane::design
