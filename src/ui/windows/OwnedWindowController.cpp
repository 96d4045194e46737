#include "ui/windows/OwnedWindowController.h"

#include "ui/foundation/WindowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace corvane {

OwnedWindowController::OwnedWindowController(QWidget *window, QList<OwnedWindowController *> &openControllers)
    : m_window(window)
    , m_openControllers(openControllers)
{
    m_window->installEventFilter(this);
    m_openControllers.append(this);
}

OwnedWindowController::~OwnedWindowController()
{
    m_openControllers.removeAll(this);
    delete m_window.data();
}

void OwnedWindowController::bringForward()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool OwnedWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_closing) {
        m_closing = true;
        m_openControllers.removeAll(this);
        emit windowWillClose();
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

void centreOnScreen(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(centredFrame(window->size(), screen->availableGeometry()).topLeft());
}

} // namespace corvane
