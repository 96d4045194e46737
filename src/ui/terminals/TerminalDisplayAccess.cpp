/*
 * Finds the drawing widget inside a QTermWidget and shows it again; a null terminal or a missing
 * display does nothing.
 */
#include "ui/terminals/TerminalDisplayAccess.h"

#include <QWidget>

#include <qtermwidget.h>

namespace corvane {

QWidget *terminalDisplay(QTermWidget *terminal)
{
    if (!terminal)
        return nullptr;
    // Matched by its meta-object class name, so the type needs no declaration here.
    for (QWidget *child : terminal->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QLatin1String(child->metaObject()->className()) == QLatin1String("Konsole::TerminalDisplay"))
            return child;
    }
    return nullptr;
}

void showTerminalDisplay(QTermWidget *terminal)
{
    if (QWidget *display = terminalDisplay(terminal))
        display->show();
}

} // namespace corvane
