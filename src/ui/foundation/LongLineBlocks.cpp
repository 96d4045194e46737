#include "ui/foundation/LongLineBlocks.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

namespace corvane::ui {

namespace {

// A block format property; carried by undo and redo with the block's other attributes.
constexpr int kContinuesLine = QTextFormat::UserProperty + 0x4c4c;

// Where a long stretch of `text` is cut: after a space in the second half of each piece where there
// is one, never between the halves of a surrogate pair. Positions ascending, relative to `text`.
QVector<int> cutsOf(const QString &text)
{
    QVector<int> cuts;
    const int length = int(text.size());
    int start = 0;
    while (length - start > LongLineBlocks::kPieceChars) {
        int cut = start + LongLineBlocks::kPieceChars;
        for (int i = cut; i > start + LongLineBlocks::kPieceChars / 2; --i) {
            if (text.at(i - 1) == QLatin1Char(' ') || text.at(i - 1) == QLatin1Char('\t')) {
                cut = i;
                break;
            }
        }
        if (text.at(cut - 1).isHighSurrogate())
            ++cut;
        cuts.append(cut);
        start = cut;
    }
    return cuts;
}

// Set on a document whose view shows the pieces of a long line itself.
constexpr const char *kPiecesShownByView = "longLineBlocksPiecesShownByView";

// Cuts `block` into pieces when it is too long, its later pieces continuing its line. Runs inside
// the caller's edit block.
void cutBlock(QTextCursor &cursor, const QTextBlock &block)
{
    if (block.length() - 1 <= LongLineBlocks::kLongLineChars)
        return;
    const QVector<int> cuts = cutsOf(block.text());
    QTextBlockFormat format = block.blockFormat();
    format.setProperty(kContinuesLine, true);
    const QTextCharFormat charFormat = block.charFormat();
    const int position = block.position();
    // From the end, so the positions before each cut stay where they were.
    for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut) {
        cursor.setPosition(position + *cut);
        cursor.insertBlock(format, charFormat);
    }
}

void setContinuesLine(QTextCursor &cursor, const QTextBlock &block, bool continues)
{
    if (LongLineBlocks::continuesLine(block) == continues)
        return;
    QTextBlockFormat format = block.blockFormat();
    if (continues)
        format.setProperty(kContinuesLine, true);
    else
        format.clearProperty(kContinuesLine);
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
}

// Inserts `text` at the cursor inside an open edit block: a line break never continues a line, and
// every block the text touches that is too long is cut.
void insertInEditBlock(QTextCursor &cursor, const QString &text)
{
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    const int from = cursor.position();
    cursor.insertText(text);
    const int to = cursor.position();
    QTextDocument *document = cursor.document();
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = document->findBlock(to);
    QTextCursor editing(cursor);
    QVector<int> starts;
    for (QTextBlock block = first; block.isValid() && block.position() <= last.position();
         block = block.next()) {
        if (block != first)
            setContinuesLine(editing, block, false);
        starts.append(block.position());
    }
    // From the last block up, so the blocks above keep their positions.
    for (auto start = starts.crbegin(); start != starts.crend(); ++start)
        cutBlock(editing, document->findBlock(*start));
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

bool hasLongLine(const QString &text)
{
    int lineStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i)))
            lineStart = i + 1;
        else if (i - lineStart >= LongLineBlocks::kLongLineChars)
            return true;
    }
    return false;
}

void toPlainCharacters(QString &text)
{
    for (QChar &c : text) {
        switch (c.unicode()) {
        case 0xfdd0: // a frame's start
        case 0xfdd1: // a frame's end
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
}

// Set on a document while an edit is made again in pieces.
constexpr const char *kRemaking = "longLineBlocksRemaking";

// The last edit of `document`, which made a line too long, taken back and made again with the line
// in pieces, as one undo step; when another edit came first, the long blocks are cut in a step of
// their own. Either way every block shows again.
void remakeInPieces(QTextDocument *document, int steps, int revision)
{
    document->setProperty(kRemaking, true);
    if (document->availableUndoSteps() == steps && document->revision() == revision && document->isUndoAvailable()) {
        const QString after = document->toRawText();
        document->undo();
        const QString before = document->toRawText();
        // What the edit changed: the text between what both share at the start and at the end.
        int head = 0;
        const int shorter = int(std::min(before.size(), after.size()));
        while (head < shorter && before.at(head) == after.at(head))
            ++head;
        int tail = 0;
        while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
            ++tail;
        QTextCursor cursor(document);
        cursor.setPosition(head);
        cursor.setPosition(int(before.size()) - tail, QTextCursor::KeepAnchor);
        QString inserted = after.mid(head, after.size() - tail - head);
        inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        LongLineBlocks::insertText(cursor, inserted);
    }
    QVector<int> starts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > LongLineBlocks::kLongLineChars)
            starts.append(block.position());
    }
    if (!starts.isEmpty()) {
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        for (auto start = starts.crbegin(); start != starts.crend(); ++start)
            cutBlock(cursor, document->findBlock(*start));
        cursor.endEditBlock();
    }
    // Shown again and laid out in one pass; the pieces of a view that shows them itself are its own.
    const bool piecesHidden = document->property(kPiecesShownByView).toBool();
    int from = -1;
    int to = -1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.isVisible())
            continue;
        const bool piece
            = LongLineBlocks::continuesLine(block) || LongLineBlocks::continuesLine(block.next());
        if (piecesHidden && piece)
            continue;
        block.setVisible(true);
        if (from < 0)
            from = block.position();
        to = block.position() + block.length();
    }
    if (from >= 0)
        document->markContentsDirty(from, to - from);
    document->setProperty("longLineBlocksSeenLength", document->characterCount());
    document->setProperty(kRemaking, false);
}

} // namespace

bool LongLineBlocks::continuesLine(const QTextBlock &block)
{
    return block.isValid() && block.blockFormat().boolProperty(kContinuesLine);
}

void LongLineBlocks::setPiecesShownByView(QTextDocument *document, bool shownByView)
{
    document->setProperty(kPiecesShownByView, shownByView);
}

bool LongLineBlocks::hasContinuations(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (continuesLine(block))
            return true;
    }
    return false;
}

QString LongLineBlocks::rawText(const QTextDocument *document)
{
    if (!hasContinuations(document)) {
        QString text = document->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }
    QString text;
    text.reserve(document->characterCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin() && !continuesLine(block))
            text.append(QLatin1Char('\n'));
        text.append(block.text());
    }
    return text;
}

QString LongLineBlocks::plainText(const QTextDocument *document)
{
    if (!hasContinuations(document))
        return document->toPlainText();
    QString text = rawText(document);
    toPlainCharacters(text);
    return text;
}

QString LongLineBlocks::selectedText(const QTextCursor &cursor)
{
    const QTextDocument *document = cursor.document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() > start && !continuesLine(block))
            text.append(QChar::ParagraphSeparator);
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        if (to > from)
            text.append(block.text().mid(from, to - from));
    }
    return text;
}

QMimeData *LongLineBlocks::mimeDataForSelection(const QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return nullptr;
    const QTextDocument *document = cursor.document();
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    bool crosses = false;
    for (QTextBlock block = document->findBlock(cursor.selectionStart()).next();
         block.isValid() && block.position() <= last.position(); block = block.next()) {
        if (continuesLine(block)) {
            crosses = true;
            break;
        }
    }
    if (!crosses)
        return nullptr;
    QString text = selectedText(cursor);
    toPlainCharacters(text);
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void LongLineBlocks::insertText(QTextCursor &cursor, const QString &text)
{
    cursor.beginEditBlock();
    insertInEditBlock(cursor, text);
    cursor.endEditBlock();
}

bool LongLineBlocks::replaceText(QTextDocument *document, const QString &text)
{
    if (!hasLongLine(text))
        return false;
    const bool undo = document->isUndoRedoEnabled();
    // Turning the history off clears it, as a new text does.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    insertInEditBlock(cursor, text);
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    return true;
}

bool LongLineBlocks::needsInsert(const QTextCursor &cursor, const QString &text)
{
    return cursor.block().length() + text.size() > kLongLineChars || hasContinuations(cursor.document());
}

bool LongLineBlocks::needsInsert(const QTextCursor &cursor, const QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() || !event->preeditString().isEmpty())
        return false;
    QTextCursor replaced(cursor);
    selectReplaced(replaced, event);
    const int kept = replaced.block().length() - (replaced.selectionEnd() - replaced.selectionStart());
    return kept + event->commitString().size() > kLongLineChars || hasContinuations(cursor.document());
}

void LongLineBlocks::selectReplaced(QTextCursor &cursor, const QInputMethodEvent *event)
{
    if (event->replacementLength() == 0 && event->replacementStart() == 0)
        return;
    const int end = cursor.document()->characterCount() - 1;
    const int start = std::clamp(cursor.position() + event->replacementStart(), 0, end);
    cursor.setPosition(start);
    cursor.setPosition(std::clamp(start + event->replacementLength(), 0, end), QTextCursor::KeepAnchor);
}

bool LongLineBlocks::cutAfterInsertion(QTextDocument *document)
{
    // Only once per edit: the step made again below calls here too.
    if (document->property(kRemaking).toBool())
        return false;
    // Only a change that brought in a good deal of text is looked through: a key or a short commit
    // makes no line long that the editor does not cut itself.
    static const char *const seenLength = "longLineBlocksSeenLength";
    const int length = document->characterCount();
    const QVariant seen = document->property(seenLength);
    document->setProperty(seenLength, length);
    if (seen.isValid() && length - seen.toInt() < kPieceChars / 2)
        return false;
    bool found = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > kLongLineChars) {
            // Left out of the layout that ends this edit: the line is laid out once, in pieces.
            block.setVisible(false);
            found = true;
        }
    }
    if (!found)
        return false;
    // The document is in the middle of its edit here and is not changed: the edit is taken back and
    // made again in pieces as soon as it is over, so that it stays one undo step.
    const int steps = document->availableUndoSteps();
    const int revision = document->revision();
    QMetaObject::invokeMethod(
        document, [document, steps, revision] { remakeInPieces(document, steps, revision); }, Qt::QueuedConnection);
    return true;
}

bool LongLineBlocks::stepOverBreak(QTextCursor &cursor, const QKeyEvent *event)
{
    if (cursor.hasSelection())
        return false;
    const bool backward = event->key() == Qt::Key_Backspace;
    const bool forward = event->key() == Qt::Key_Delete || event->matches(QKeySequence::DeleteEndOfWord);
    bool moved = false;
    if (backward) {
        while (cursor.atBlockStart() && continuesLine(cursor.block())) {
            cursor.movePosition(QTextCursor::PreviousCharacter);
            moved = true;
        }
    } else if (forward) {
        while (cursor.atBlockEnd() && continuesLine(cursor.block().next())) {
            cursor.movePosition(QTextCursor::NextCharacter);
            moved = true;
        }
    }
    return moved;
}

void LongLineBlocks::tidyAfterKey(QTextCursor cursor, const QKeyEvent *event)
{
    const QTextBlock block = cursor.block();
    // A line break typed inside a long line starts a line of its own, though its block took the
    // format of the block it was cut from.
    const bool lineBroken = event->matches(QKeySequence::InsertParagraphSeparator) && cursor.atBlockStart()
        && continuesLine(block);
    const bool tooLong = block.length() - 1 > kLongLineChars;
    if (!lineBroken && !tooLong)
        return;
    cursor.joinPreviousEditBlock();
    if (lineBroken)
        setContinuesLine(cursor, block, false);
    if (tooLong)
        cutBlock(cursor, cursor.document()->findBlock(block.position()));
    cursor.endEditBlock();
}

} // namespace corvane::ui
