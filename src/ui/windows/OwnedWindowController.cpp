/*
 * Ties a controller's life to its window's. The constructor installs an event filter on the window
 * and joins the list of open controllers, the first Close event takes the controller out of that
 * list and schedules its deletion, and the destructor deletes the window.
 */
#include "ui/windows/OwnedWindowController.h"

#include "ui/foundation/SingleWindow.h"
#include "ui/foundation/WindowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

namespace corvane {

OwnedWindowController::OwnedWindowController(QWidget *window, QList<OwnedWindowController *> &openControllers)
    : m_window(window)
    , m_openControllers(openControllers)
{
    markApplicationWindow(m_window);
    m_window->installEventFilter(this);
    m_openControllers.append(this);
}

OwnedWindowController::~OwnedWindowController()
{
    m_openControllers.removeAll(this);
    // The QPointer is null when the window was destroyed first, and deleting null does nothing.
    delete m_window.data();
}

void OwnedWindowController::bringForward()
{
    bringWindowForward(m_window);
}

void OwnedWindowController::closeOnEscapeAndCtrlW()
{
    for (const QKeySequence &keys : { QKeySequence(Qt::Key_Escape),
                                      QKeySequence(QStringLiteral("Ctrl+W"), QKeySequence::PortableText) }) {
        auto *shortcut = new QShortcut(keys, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_window, &QWidget::close);
    }
}

bool OwnedWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // m_closing lets a second Close event pass without a second signal or deletion; the event
    // itself goes on to the window either way.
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
