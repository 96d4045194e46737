#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace corvane {

// The corner radius of a panel's sheet, drawn by the sheet and by the panel's shadow.
inline constexpr qreal sheetCornerRadius = 12;

// A panel's sheet as a card: its rounded shape filled with the popover colour, opaque whatever
// the palette says, and framed by a separator line, so it reads over any text behind it.
void paintPanelSheet(QWidget *sheet);
// The fill of a panel's sheet: the popover material, opaque.
QColor panelSheetColor(const QPalette &palette);

// Where a panel of `panelSize` goes: centred on its parent window's frame when there is one, else
// on the screen's; without either it stays where it is (none).
std::optional<QPoint> centredPanelOrigin(const QSize &panelSize, const std::optional<QRect> &parentFrame,
                                         const std::optional<QRect> &screenFrame);
// The primary screen's geometry, else the first screen's; none without a screen.
std::optional<QRect> mainScreenFrame();

// A window that takes one answer: it is deleted when closed, and once closed (by its owner, its
// close button or an answer) it passes nothing on. It never stands over a dialog: while a modal
// dialog that is not its own blocks it, it is hidden, and it comes back when the dialog closes.
class AnswerWindow : public QWidget
{
    Q_OBJECT
public:
    // `owner`: the window it belongs to, or none. It stands above its owner (a transient window of
    // it, not its child: the owner's shortcuts stay the owner's) and a dialog over the owner holds it.
    explicit AnswerWindow(Qt::WindowFlags flags, QWidget *owner = nullptr);
    bool isSettled() const { return m_settled; }
    QWidget *owner() const { return m_owner; }
    // Hidden while a dialog holds the windows it belongs to.
    bool isHiddenForDialog() const { return m_hiddenForDialog; }
    void setVisible(bool visible) override;

protected:
    // Closes the window for an answer; false when it was closed before (the answer is dropped).
    bool settle();
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Whether the modal window up now was opened over this one (its own dialog stands above it).
    bool isOwnDialog(const QWidget *modal) const;
    void followBlocking();

    QPointer<QWidget> m_owner;
    bool m_settled = false;
    bool m_blocked = false;
    bool m_hiddenForDialog = false;
    bool m_followQueued = false;
};

// The floating panel behind the question and plan-approval panels: a frameless, translucent tool
// window owned by its main window, above that window and never above a dialog (see AnswerWindow); it
// shows its sheet's rounded shape with a shadow around it (square and opaque where the desktop
// does not composite) and moves when its background is dragged. (Floating on every desktop space,
// non-activating and beside full-screen windows have no portable X11 or Wayland form; a tool window
// of the main window is the nearest that leaves the settings window and the dialogs above it.) It is
// deleted when closed; once closed, by its owner or by an answer, it passes nothing on.
class FloatingPanel : public AnswerWindow
{
    Q_OBJECT
public:
    static constexpr int shadowMargin = 18;

    // `initialContentSize`: the size before a sheet is set; the panel starts at the origin.
    FloatingPanel(QWidget *parentWindow, const QSize &initialContentSize);

    QWidget *parentWindow() const { return m_parentWindow; }
    QWidget *sheet() const { return m_sheet; }
    // Rounded with a shadow over a compositing desktop; square and opaque without one.
    bool isTranslucent() const { return m_translucent; }
    // Centres the panel over the parent window, else the main screen; never moves it later.
    void centerOnParentWindow();
    // Shows the panel in front and gives it the keyboard.
    void showInFront();

protected:
    // Takes the sheet, sized to its natural height, before the panel is shown.
    void setSheet(QWidget *sheet);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_parentWindow;
    bool m_translucent = true;
    QWidget *m_sheet = nullptr;
    std::optional<QPoint> m_dragOffset;
};

} // namespace corvane
