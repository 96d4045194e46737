#pragma once

#include <QString>

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace corvane::ui {

// Holds a very long line of an editable text document as several blocks, each after the first
// marked as continuing the line, because Qt lays a block out whole at every edit of it: a line of
// 500,000 characters would cost seconds a key. The breaks between such blocks are no characters of
// the text: every reader below joins them again, and an editor routes its inserts, pastes, drops,
// copies and the keys that meet a break through here so the user's text stays exactly as typed.
// A document without long lines holds no such breaks and reads as before.
class LongLineBlocks
{
public:
    // A line longer than this is held in several blocks.
    static constexpr int kLongLineChars = 8 * 1024;
    // About this many characters per block of a long line, cut after a space where one is near.
    static constexpr int kPieceChars = 2 * 1024;

    // Whether `block` continues the line of the block before it.
    static bool continuesLine(const QTextBlock &block);
    // Whether any block of `document` continues a line.
    static bool hasContinuations(const QTextDocument *document);
    // Whether the view hides the pieces an edit brings and shows them itself a few at a time
    // (LongLineReveal): a line made again in pieces after the edit then leaves them hidden.
    static void setPiecesShownByView(QTextDocument *document, bool shownByView);

    // The document's characters as stored (no-break spaces and U+2028 kept), lines joined by '\n'.
    static QString rawText(const QTextDocument *document);
    // As QTextDocument::toPlainText (no-break spaces as spaces, U+2028 as '\n'), with long lines
    // whole.
    static QString plainText(const QTextDocument *document);
    // The selected characters as QTextCursor::selectedText gives them, long lines whole.
    static QString selectedText(const QTextCursor &cursor);
    // The selection for the clipboard or a drag, when it crosses a continuation; null otherwise,
    // for the editor's own.
    static QMimeData *mimeDataForSelection(const QTextCursor &cursor);

    // Inserts `text` over the cursor's selection as one undo step, holding any line it makes long
    // in several blocks; the document is laid out once, after the pieces are in.
    static void insertText(QTextCursor &cursor, const QString &text);
    // Replaces the whole text with `text` as setPlainText does (no undo step; the history is
    // cleared), holding long lines in several blocks. Returns false, changing nothing, when `text`
    // has no long line: the caller's own setPlainText does then.
    static bool replaceText(QTextDocument *document, const QString &text);
    // Whether inserting `text` at the cursor must go through insertText: it is long, or the
    // document holds continuations a line break could wrongly inherit.
    static bool needsInsert(const QTextCursor &cursor, const QString &text);
    // Whether an input method's commit must go through insertText (as needsInsert says; an event
    // that also shows a preedit text is left to the editor).
    static bool needsInsert(const QTextCursor &cursor, const QInputMethodEvent *event);
    // The cursor's selection for an input method's commit: the text the event replaces.
    static void selectReplaced(QTextCursor &cursor, const QInputMethodEvent *event);
    // After an edit that reached the document by another road (a cursor's own insertText), before
    // it is laid out: every block it made too long is cut, in the same undo step where the document
    // allows, else the next. For the document's undoCommandAdded; returns whether any was cut.
    static bool cutAfterInsertion(QTextDocument *document);

    // Before the editor handles `event`: a Backspace or Delete that would remove only a break
    // between blocks of one line moves `cursor` past the break, so the key removes a character.
    // Returns whether the cursor moved.
    static bool stepOverBreak(QTextCursor &cursor, const QKeyEvent *event);
    // After the editor handled `event`, with its caret: a line break typed inside a long line starts
    // a line that no longer continues it, and a block grown too long by typing or joining is cut
    // again, both in the same undo step as the key's edit.
    static void tidyAfterKey(QTextCursor cursor, const QKeyEvent *event);
};

} // namespace corvane::ui
