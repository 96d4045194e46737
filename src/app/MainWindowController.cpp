#include "app/MainWindowController.h"

#include "app/MainSplitViewController.h"
#include "app/WindowGeometry.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>

namespace corvane {

namespace {
QList<MainWindowController *> &registry()
{
    static QList<MainWindowController *> controllers;
    return controllers;
}

QRect centred(const QSize &size, const QRect &area)
{
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}
} // namespace

MainWindowController::MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                                           QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_index(index)
    , m_window(new QMainWindow)
    , m_split(new MainSplitViewController(m_container, this))
{
    registry().append(this);
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->setObjectName(frameName());
    m_window->setMinimumSize(minimumSize);
    m_window->setCentralWidget(m_split->view());
    m_window->setGeometry(initialFrame());
    m_window->installEventFilter(this);
    m_split->setWindowController(this);
}

MainWindowController::MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                                           bool animateLaunch, QObject *parent)
    : MainWindowController(std::move(container), index, parent)
{
    if (animateLaunch)
        prepareLaunch();
}

MainWindowController::~MainWindowController()
{
    registry().removeAll(this);
    delete m_split;
    delete m_window.data();
}

QList<MainWindowController *> MainWindowController::all()
{
    return registry();
}

QString MainWindowController::frameName() const
{
    return QStringLiteral("MainWindow-%1").arg(m_index);
}

QRect MainWindowController::initialFrame() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1200, 800);
    const QRect fallback = centred(defaultSize, area);
    const auto saved = parseFrameText(UserDefaults::standard().stringValue(frameName()));
    if (!saved)
        return fallback;
    QScreen *target = QGuiApplication::screenAt(saved->center());
    if (!target) // off every screen: a screen that is gone, or numbers that make no sense
        return fallback;
    return fitWindowToScreen(*saved, target->availableGeometry());
}

void MainWindowController::showWindow()
{
    if (m_window)
        m_window->show();
}

void MainWindowController::bringToFront()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    Q_EMIT broughtToFront();
}

void MainWindowController::saveFrame() const
{
    // The small start-up frame is never remembered.
    if (m_window && !m_animatingLaunch)
        UserDefaults::standard().set(frameName(), frameText(m_window->geometry()));
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        saveFrame();
        Q_EMIT windowWillClose(this);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
