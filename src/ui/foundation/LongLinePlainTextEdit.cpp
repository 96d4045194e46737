#include "ui/foundation/LongLinePlainTextEdit.h"

#include "ui/foundation/LongLineBlocks.h"

#include <QKeyEvent>
#include <QMimeData>

namespace corvane::ui {

LongLinePlainTextEdit::LongLinePlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

QString LongLinePlainTextEdit::text() const
{
    return LongLineBlocks::plainText(document());
}

void LongLinePlainTextEdit::setText(const QString &text)
{
    if (LongLineBlocks::replaceText(document(), text))
        setTextCursor(QTextCursor(document()));
    else
        setPlainText(text);
}

void LongLinePlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (LongLineBlocks::stepOverBreak(cursor, event))
        setTextCursor(cursor);
    QPlainTextEdit::keyPressEvent(event);
    LongLineBlocks::tidyAfterKey(textCursor(), event);
}

void LongLinePlainTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly() || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString text = source->text();
    if (!LongLineBlocks::needsInsert(cursor, text)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    LongLineBlocks::insertText(cursor, text);
    setTextCursor(cursor);
}

QMimeData *LongLinePlainTextEdit::createMimeDataFromSelection() const
{
    if (QMimeData *data = LongLineBlocks::mimeDataForSelection(textCursor()))
        return data;
    return QPlainTextEdit::createMimeDataFromSelection();
}

} // namespace corvane::ui
