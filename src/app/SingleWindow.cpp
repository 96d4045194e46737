/*
 * Shows a window and makes it the active one, centring it first if asked; a null window is
 * ignored.
 */
#include "app/SingleWindow.h"

#include "ui/foundation/WindowCentring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvane {

void bringWindowForward(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void showCentred(QWidget *window)
{
    if (!window)
        return;
    // Without a primary screen the window keeps its present position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(centredFrame(window->size(), screen->availableGeometry()).topLeft());
    bringWindowForward(window);
}

} // namespace corvane
