/*
 * Marks a widget as a terminal with a dynamic property and finds the mark again by walking up a
 * widget's parents.
 */
#include "ui/design/TerminalKeys.h"

#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace corvane::design {

namespace {
constexpr char terminalProperty[] = "corvaneTerminal";
}

void markAsTerminal(QWidget *terminal)
{
    terminal->setProperty(terminalProperty, true);
}

bool isInTerminal(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->property(terminalProperty).toBool())
            return true;
    }
    return false;
}

bool isTerminalKey(const QKeyEvent &event)
{
    // The keypad flag is masked out so that it can't spoil the exact match with Ctrl.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::ControlModifier && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z;
}

} // namespace corvane::design
