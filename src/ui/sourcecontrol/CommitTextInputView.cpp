#include "ui/sourcecontrol/CommitTextInputView.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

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
        if (m_replacing)
            return;
        emit textEdited(toPlainText());
        updateHeight();
    });
    // The first report follows the creation on a later turn.
    QMetaObject::invokeMethod(this, &CommitTextInputView::updateHeight, Qt::QueuedConnection);
}

void CommitTextInputView::setText(const QString &text)
{
    if (toPlainText() == text)
        return;
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    updateHeight();
}

qreal CommitTextInputView::contentHeight() const
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    if (!layout)
        return m_min;
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += layout->blockBoundingRect(block).height();
    return height + 2 * textInset;
}

void CommitTextInputView::updateHeight()
{
    const qreal content = contentHeight();
    setVerticalScrollBarPolicy(content > m_max ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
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

void CommitTextInputView::insertFromMimeData(const QMimeData *source)
{
    // Styled text arrives as its plain text.
    if (source && source->hasText())
        insertPlainText(source->text());
}

} // namespace corvane
