/*
 * Shows, centres and raises top-level windows, and ties a controller's life to that of its window.
 * Showing a window puts its controller in the slot; the close event, seen by the controller's
 * event filter, empties the slot and schedules the controller's deletion, and the destructor then
 * deletes the window. A request made after the close finds an empty slot and can open a fresh
 * window.
 */
#include "ui/foundation/SingleWindow.h"

#include "ui/foundation/WindowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvane {

void bringWindowForward(QWidget *window)
{
    if (!window)
        return;
    // Minimised, a shown window stays an icon however it is raised: it comes back first, to the
    // state it had (maximised or full screen stay so).
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void showCentred(QWidget *window)
{
    if (!window)
        return;
    // Without a primary screen the window is still shown, at the position it had.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(centredFrame(window->size(), screen->availableGeometry()).topLeft());
    bringWindowForward(window);
}

namespace {
const char *const applicationWindowProperty = "corvaneApplicationWindow";
}

void markApplicationWindow(QWidget *window)
{
    if (window)
        window->setProperty(applicationWindowProperty, true);
}

bool isApplicationWindow(const QWidget *window)
{
    return window && window->property(applicationWindowProperty).toBool();
}

SingleWindowController::SingleWindowController(QWidget *window, SingleWindowController *&slot)
    : m_window(window)
    , m_slot(slot)
{
    markApplicationWindow(m_window);
    m_window->installEventFilter(this);
}

SingleWindowController::~SingleWindowController()
{
    // By now the slot may hold a newer controller, opened between the close and this later
    // deletion; that one has to stay.
    if (m_slot == this)
        m_slot = nullptr;
    // Null when the window was destroyed first, and deleting null does nothing.
    delete m_window.data();
}

bool SingleWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        if (m_slot == this)
            m_slot = nullptr;
        // Deferred, because the window is still handling this event and the destructor deletes it.
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

bool SingleWindowController::bringOpenWindowForward(SingleWindowController *slot)
{
    if (!slot)
        return false;
    bringWindowForward(slot->window());
    return true;
}

void SingleWindowController::showInSlot(SingleWindowController *controller, SingleWindowController *&slot)
{
    slot = controller;
    showCentred(controller->window());
}

} // namespace corvane
