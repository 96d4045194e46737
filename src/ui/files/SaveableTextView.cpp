#include "ui/files/SaveableTextView.h"

#include "ui/files/LineNumberRulerView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextDocument>

namespace corvane {

SaveableTextView::SaveableTextView(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_ruler(new LineNumberRulerView(this))
{
    connect(this, &QPlainTextEdit::updateRequest, m_ruler, [this](const QRect &rect, int dy) {
        if (dy)
            m_ruler->scroll(0, dy);
        else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });
    updateRulerMargin();
}

bool SaveableTextView::isSaveKey(const QKeyEvent *event)
{
    return (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_S;
}

void SaveableTextView::updateRulerMargin()
{
    setViewportMargins(m_ruler->ruleThickness(), 0, 0, 0);
    const QRect area = contentsRect();
    m_ruler->setGeometry(area.left(), area.top(), m_ruler->ruleThickness(), area.height());
}

bool SaveableTextView::event(QEvent *event)
{
    // Claimed before any shortcut of the window can take it.
    if (event->type() == QEvent::ShortcutOverride && isSaveKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void SaveableTextView::keyPressEvent(QKeyEvent *event)
{
    if (isSaveKey(event)) {
        emit commandS();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace {

// The text as the document would take it in: each line break one '\n'.
QString withPlainBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1))
            c = QLatin1Char('\n');
    }
    return text;
}

} // namespace

void SaveableTextView::insertFromMimeData(const QMimeData *source)
{
    if (m_longestLine <= 0 || isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = withPlainBreaks(source->text());
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(to);
    // What stays of the lines the selection touches, before it and after it.
    const qsizetype before = from - first.position();
    const qsizetype after = last.position() + last.length() - 1 - to;
    bool tooLong = false;
    qsizetype start = 0;
    while (!tooLong) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start + (start == 0 ? before : 0)
            + (end < 0 ? after : 0);
        tooLong = length > m_longestLine;
        if (end < 0)
            break;
        start = end + 1;
    }
    if (!tooLong) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    emit longLineRefused(from, to, text);
}

void SaveableTextView::resizeEvent(QResizeEvent *event)
{
    // A size given while hidden (the view taken into another editor) comes without the old one,
    // which would lay the whole text out again as if its width had changed: the size last seen
    // stands in for it.
    if (!event->oldSize().isValid() && m_lastSize.isValid()) {
        QResizeEvent known(event->size(), m_lastSize);
        QPlainTextEdit::resizeEvent(&known);
    } else {
        QPlainTextEdit::resizeEvent(event);
    }
    m_lastSize = event->size();
    updateRulerMargin();
}

} // namespace corvane
