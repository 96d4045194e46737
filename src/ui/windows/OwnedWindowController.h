#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace corvane {

// The controller of one top-level window, alive while the window is open. It sits in its kind's
// list of open controllers: closing the window takes it out at once; window and controller go
// later, so a handler running from the window may still finish.
class OwnedWindowController : public QObject
{
    Q_OBJECT
public:
    QWidget *window() const { return m_window; }
    // Shows the window, in front and active.
    void bringForward();
    bool isClosing() const { return m_closing; }

signals:
    void windowWillClose();

protected:
    // The list of open controllers of kind T, made on first use and never freed.
    template<class T> static QList<OwnedWindowController *> &openListOf()
    {
        static QList<OwnedWindowController *> controllers;
        return controllers;
    }
    template<class T> static QList<T *> openControllersOf()
    {
        QList<T *> out;
        for (OwnedWindowController *controller : openListOf<T>())
            out << static_cast<T *>(controller);
        return out;
    }

    // Takes the window; `openControllers` outlives every controller put in it.
    OwnedWindowController(QWidget *window, QList<OwnedWindowController *> &openControllers);
    ~OwnedWindowController() override;
    // Esc and Ctrl+W close the window, as they close a read-only window anywhere on the desktop.
    void closeOnEscapeAndCtrlW();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QList<OwnedWindowController *> &m_openControllers;
    bool m_closing = false;
};

// Centres a window on the primary screen's free area.
void centreOnScreen(QWidget *window);

} // namespace corvane
