#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace corvane {

// Helpers for the application's one-at-a-time windows (about, feedback form).

// Brings a window forward as the active one from any state: hidden, minimised or behind others.
void bringWindowForward(QWidget *window);
// Centres a window on the primary screen's free area, then brings it forward.
void showCentred(QWidget *window);
// Marks a top-level window of the application's own that is no main window (settings, previews,
// quick search): the application's shortcuts act from it as they do from a main window.
void markApplicationWindow(QWidget *window);
bool isApplicationWindow(const QWidget *window);

// The controller of a window the application shows one at a time. It owns its window and sits in
// a slot of its kind while the window is open: closing the window empties the slot at once, and
// the window and its controller go later.
class SingleWindowController : public QObject
{
    Q_OBJECT
public:
    QWidget *window() const { return m_window; }

protected:
    // `slot` outlives every controller put in it (a file-level variable of the kind's).
    SingleWindowController(QWidget *window, SingleWindowController *&slot);
    ~SingleWindowController() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Brings the window in `slot` forward where it is; false when none is open.
    static bool bringOpenWindowForward(SingleWindowController *slot);
    // Puts a new controller in `slot` and shows its window centred.
    static void showInSlot(SingleWindowController *controller, SingleWindowController *&slot);

private:
    QPointer<QWidget> m_window;
    SingleWindowController *&m_slot;
};

} // namespace corvane
