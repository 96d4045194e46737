#include "ui/design/InsetlessTextEditor.h"

#include "ui/foundation/LongLineBlocks.h"

#include <QKeyEvent>
#include <QMimeData>

namespace corvane::design {

InsetlessTextEditor::InsetlessTextEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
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
    if (text == boundText())
        return;
    if (ui::LongLineBlocks::replaceText(document(), text))
        setTextCursor(QTextCursor(document()));
    else
        setPlainText(text);
}

QString InsetlessTextEditor::boundText() const
{
    return ui::LongLineBlocks::plainText(document());
}

void InsetlessTextEditor::keyPressEvent(QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (ui::LongLineBlocks::stepOverBreak(cursor, event))
        setTextCursor(cursor);
    QPlainTextEdit::keyPressEvent(event);
    ui::LongLineBlocks::tidyAfterKey(textCursor(), event);
}

void InsetlessTextEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly() || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString text = source->text();
    if (!ui::LongLineBlocks::needsInsert(cursor, text)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    ui::LongLineBlocks::insertText(cursor, text);
    setTextCursor(cursor);
}

QMimeData *InsetlessTextEditor::createMimeDataFromSelection() const
{
    if (QMimeData *data = ui::LongLineBlocks::mimeDataForSelection(textCursor()))
        return data;
    return QPlainTextEdit::createMimeDataFromSelection();
}

} // namespace corvane::design
