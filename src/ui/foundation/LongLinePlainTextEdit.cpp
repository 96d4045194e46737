/*
 * Routes each way text enters or leaves the editor through LongLineBlocks, falling back to
 * QPlainTextEdit where no long line is involved. Keys are handled by the base class between a step
 * over piece breaks and a tidy-up; commits and pastes are inserted in pieces when needed.
 */
#include "ui/foundation/LongLinePlainTextEdit.h"

#include "ui/foundation/LongLineBlocks.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace corvane::ui {

LongLinePlainTextEdit::LongLinePlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Any other road a long line comes in by is cut before the line is laid out.
    connect(document(), &QTextDocument::undoCommandAdded, this,
            [this] { LongLineBlocks::cutAfterInsertion(document()); });
}

QString LongLinePlainTextEdit::text() const
{
    return LongLineBlocks::plainText(document());
}

void LongLinePlainTextEdit::setText(const QString &text)
{
    // The replacement uses a cursor of its own, so the caret is put at the start, where
    // setPlainText leaves it too.
    if (LongLineBlocks::replaceText(document(), text))
        setTextCursor(QTextCursor(document()));
    else
        setPlainText(text);
}

void LongLinePlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    // The base class acts on the widget's own cursor, so the moved copy must be set back first.
    if (LongLineBlocks::stepOverBreak(cursor, event))
        setTextCursor(cursor);
    QPlainTextEdit::keyPressEvent(event);
    // Fetched anew, since the key may have moved the caret.
    LongLineBlocks::tidyAfterKey(textCursor(), event);
}

void LongLinePlainTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    QTextCursor cursor = textCursor();
    if (isReadOnly() || !LongLineBlocks::needsInsert(cursor, event)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The commit goes in as a paste does; the rest of the event as the editor handles it.
    LongLineBlocks::selectReplaced(cursor, event);
    LongLineBlocks::insertText(cursor, event->commitString());
    setTextCursor(cursor);
    // Its empty strings insert nothing more and clear any composing text.
    QInputMethodEvent rest;
    QPlainTextEdit::inputMethodEvent(&rest);
    event->accept();
}

void LongLinePlainTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly() || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString text = source->text();
    // A block's length counts its separator: 8192 characters pasted into an empty block make 8193,
    // over the limit.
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
