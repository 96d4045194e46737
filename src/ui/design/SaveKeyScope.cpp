#include "ui/design/SaveKeyScope.h"

#include <QKeyEvent>

#include <utility>

namespace corvane::design {

SaveKeyScope::SaveKeyScope(QWidget *page, std::function<bool()> edits)
    : QObject(page)
    , m_page(page)
    , m_edits(std::move(edits))
{
    addArea(page);
}

void SaveKeyScope::addArea(QWidget *area)
{
    if (!area || m_areas.contains(area))
        return;
    m_areas.append(area);
    area->installEventFilter(this);
}

bool SaveKeyScope::isSaveKey(const QKeyEvent &event)
{
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && event.key() == Qt::Key_S;
}

bool SaveKeyScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isSaveKey(*key) || !m_page || !m_page->isVisible() || !m_edits())
        return false;
    // The override comes first: accepting it keeps the window's shortcut from taking the key. The
    // save is asked for there, as every widget lets the override go on to its parents, while a
    // picker in focus keeps the press that follows (it searches its items for the typed text).
    key->accept();
    if (event->type() == QEvent::ShortcutOverride) {
        m_savedOnOverride = true;
        Q_EMIT saveRequested();
    } else if (!std::exchange(m_savedOnOverride, false)) {
        Q_EMIT saveRequested();
    }
    Q_UNUSED(watched);
    return true;
}

} // namespace corvane::design
