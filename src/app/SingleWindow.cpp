#include "app/SingleWindow.h"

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
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
    }
    bringWindowForward(window);
}

} // namespace corvane
