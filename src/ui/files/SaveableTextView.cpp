#include "ui/files/SaveableTextView.h"

#include "ui/files/LineNumberRulerView.h"

#include <QKeyEvent>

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

void SaveableTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateRulerMargin();
}

} // namespace corvane
