/*
 * Edits a commit message as plain text and reports the height it wants. User edits arrive through
 * textChanged, which emits textEdited and measures again; setText measures too but emits no
 * textEdited. Measuring sets the scroll bar and queues heightChanged. Reading, replacing,
 * inserting and copying ask LongLineBlocks first and use the plain QPlainTextEdit way where it
 * declines.
 */
#include "ui/sourcecontrol/CommitTextInputView.h"

#include "ui/foundation/LongLineBlocks.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

#include <limits>

namespace corvane {

namespace {
constexpr qreal textInset = 4;
}

CommitTextInputView::CommitTextInputView(const QString &placeholder, const QFont &font, qreal minTextHeight,
                                         qreal maxTextHeight, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_min(minTextHeight)
    , m_max(maxTextHeight)
{
    setObjectName(QStringLiteral("commitTextInput"));
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(textInset);
    setPlaceholderText(placeholder);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // A replacement by code is not a user edit; setText measures once itself when it is done.
        if (m_replacing)
            return;
        emit textEdited(text());
        updateHeight();
    });
    // The first report follows the creation on a later turn.
    QMetaObject::invokeMethod(this, &CommitTextInputView::updateHeight, Qt::QueuedConnection);
}

QString CommitTextInputView::text() const
{
    return ui::LongLineBlocks::plainText(document());
}

void CommitTextInputView::setText(const QString &text)
{
    // An equal text must not reach setPlainText, which would reset the caret and the undo history.
    if (this->text() == text)
        return;
    m_replacing = true;
    // On true the text is already in place, and only the caret is left to be put at the start.
    if (ui::LongLineBlocks::replaceText(document(), text))
        setTextCursor(QTextCursor(document()));
    else
        setPlainText(text);
    m_replacing = false;
    updateHeight();
}

qreal CommitTextInputView::contentHeight() const
{
    return contentHeightUpTo(std::numeric_limits<qreal>::infinity());
}

qreal CommitTextInputView::contentHeightUpTo(qreal limit) const
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    if (!layout)
        return m_min;
    // The sum may pass the limit by part of a block. With a limit of 100 and blocks of 16 it goes
    // from 8 to 104 after six blocks and stops.
    qreal height = 2 * textInset;
    // Each block is laid out to be measured: a long text is measured only as far as it matters.
    for (QTextBlock block = document()->begin(); block.isValid() && height <= limit; block = block.next())
        height += layout->blockBoundingRect(block).height();
    return height;
}

void CommitTextInputView::updateHeight()
{
    const qreal content = contentHeightUpTo(m_max);
    setVerticalScrollBarPolicy(content > m_max ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // With bounds of 40 and 100, a content of 104 gives 100 and one of 20 gives 40.
    const qreal height = qMax(m_min, qMin(content, m_max));
    QPointer<CommitTextInputView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, height] {
            if (self)
                emit self->heightChanged(height);
        },
        Qt::QueuedConnection);
}

void CommitTextInputView::keyPressEvent(QKeyEvent *event)
{
    // The cursor is a copy: a step made on it counts only once it is set back, and that must
    // precede the base handling.
    QTextCursor cursor = textCursor();
    if (ui::LongLineBlocks::stepOverBreak(cursor, event))
        setTextCursor(cursor);
    QPlainTextEdit::keyPressEvent(event);
    // Takes a fresh cursor, since the key may have moved it.
    ui::LongLineBlocks::tidyAfterKey(textCursor(), event);
}

void CommitTextInputView::insertFromMimeData(const QMimeData *source)
{
    // Styled text arrives as its plain text.
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    const QString text = source->text();
    if (!ui::LongLineBlocks::needsInsert(cursor, text)) {
        insertPlainText(text);
        return;
    }
    ui::LongLineBlocks::insertText(cursor, text);
    setTextCursor(cursor);
}

QMimeData *CommitTextInputView::createMimeDataFromSelection() const
{
    // A null result leaves the selection to the base class.
    if (QMimeData *data = ui::LongLineBlocks::mimeDataForSelection(textCursor()))
        return data;
    return QPlainTextEdit::createMimeDataFromSelection();
}

} // namespace corvane
