/*
 * Shows windows that take one answer and draws the card-like panel built on them. Blocking events
 * from Qt are only recorded as they arrive; a queued call then hides the window or brings it back.
 * Closing by any route marks the window settled, after which further answers and pending show or
 * hide work are dropped. The panel takes its sheet first, which fixes its size, and is then
 * centred and shown; compositing is checked once at construction and decides both its margins and
 * its painting.
 */
#include "ui/design/FloatingPanel.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/SingleWindow.h"
#include "ui/foundation/WindowCentring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace corvane {

QColor panelSheetColor(const QPalette &palette)
{
    QColor fill = design::VisualEffectBackground::fillColor(design::VisualEffectBackground::Material::popover, palette);
    fill.setAlpha(255);
    return fill;
}

void paintPanelSheet(QWidget *sheet)
{
    QPainter painter(sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame's line lies inside the sheet, on whole pixels' centres.
    const QRectF bounds = QRectF(sheet->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, sheetCornerRadius, sheetCornerRadius);
    painter.fillPath(shape, panelSheetColor(sheet->palette()));
    painter.setPen(QPen(design::separatorLineColor(sheet->palette()), 1));
    painter.drawPath(shape);
}

std::optional<QPoint> centredPanelOrigin(const QSize &panelSize, const std::optional<QRect> &parentFrame,
                                         const std::optional<QRect> &screenFrame)
{
    // The screen counts only when there is no parent frame; the two are never combined.
    const std::optional<QRect> anchor = parentFrame ? parentFrame : screenFrame;
    if (!anchor)
        return std::nullopt;
    return centredFrame(panelSize, *anchor).topLeft();
}

std::optional<QRect> mainScreenFrame()
{
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary->geometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        return screens.first()->geometry();
    return std::nullopt;
}

AnswerWindow::AnswerWindow(Qt::WindowFlags flags, QWidget *owner)
    : QWidget(nullptr, flags)
    , m_owner(owner ? owner->window() : nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void AnswerWindow::setVisible(bool visible)
{
    // Runs on each show, including the return after a dialog. An owner without a native window yet
    // leaves this window with no transient parent. create() comes first because windowHandle() is
    // null until the native window exists, and the parent has to be set before the window is
    // mapped.
    if (visible && m_owner && m_owner->windowHandle()) {
        // Above its owner only: the window manager keeps a transient window over the one it
        // belongs to, and a modal dialog over that one holds it too.
        create();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(m_owner->windowHandle());
    }
    QWidget::setVisible(visible);
}

bool AnswerWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        // Only the latest state is kept, and one queued call serves a whole burst. A block lifted
        // before that call runs finds m_blocked false and nothing hidden, so the window doesn't
        // flicker.
        m_blocked = event->type() == QEvent::WindowBlocked;
        // Not now: the block arrives inside the dialog's show or this window's own; showing or
        // hiding a window there would nest in it.
        if (!m_followQueued) {
            m_followQueued = true;
            QMetaObject::invokeMethod(this, &AnswerWindow::followBlocking, Qt::QueuedConnection);
        }
    }
    return QWidget::event(event);
}

bool AnswerWindow::isOwnDialog(const QWidget *modal) const
{
    // Parent links cross window borders, so a dialog opened from a widget deep inside this window,
    // or from another dialog of it, still counts as its own.
    for (const QWidget *w = modal; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void AnswerWindow::followBlocking()
{
    // Cleared first, so that a block or unblock raised by the hide or show below queues a new
    // call.
    m_followQueued = false;
    // Deletion after a close is deferred, so this call can still arrive for a closed window;
    // showing it then would bring back an answered question.
    if (m_settled)
        return;
    // Only a window hidden here gets the flag, so the unblock branch never shows one that was
    // already hidden for another reason.
    if (m_blocked && isVisible() && !isOwnDialog(QApplication::activeModalWidget())) {
        m_hiddenForDialog = true;
        hide();
    } else if (!m_blocked && m_hiddenForDialog) {
        m_hiddenForDialog = false;
        show();
        raise();
    }
}

bool AnswerWindow::settle()
{
    if (m_settled)
        return false;
    // closeEvent() runs inside this call and sets m_settled. The object outlives the return
    // because WA_DeleteOnClose deletes it later, from the event loop.
    close();
    return true;
}

void AnswerWindow::closeEvent(QCloseEvent *event)
{
    m_settled = true;
    QWidget::closeEvent(event);
}

FloatingPanel::FloatingPanel(QWidget *parentWindow, const QSize &initialContentSize)
    : AnswerWindow(Qt::Tool | Qt::FramelessWindowHint, parentWindow ? parentWindow->window() : nullptr)
    , m_parentWindow(parentWindow ? parentWindow->window() : nullptr)
    , m_translucent(DesktopCompositing::isActive())
{
    // Without compositing the clear shadow would be black: the panel is then the square sheet.
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    // The margin leaves room for the shadow around the sheet: with 18, a 400 by 300 content size
    // starts as a 436 by 336 window.
    const int margin = m_translucent ? shadowMargin : 0;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    // Keeps the window at the layout's size hint, so it grows or shrinks with its sheet and can't
    // be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setGeometry(QRect(QPoint(0, 0), initialContentSize + QSize(2 * margin, 2 * margin)));
}

void FloatingPanel::setSheet(QWidget *sheet)
{
    // Adding the sheet to the layout makes it the panel's child, so the panel deletes it and the
    // raw pointer needs no guard against outliving it.
    m_sheet = sheet;
    layout()->addWidget(sheet);
    // The final size before the panel is centred.
    layout()->activate();
    adjustSize();
}

void FloatingPanel::centerOnParentWindow()
{
    std::optional<QRect> parentFrame;
    if (m_parentWindow)
        parentFrame = m_parentWindow->frameGeometry();
    if (const std::optional<QPoint> origin = centredPanelOrigin(size(), parentFrame, mainScreenFrame()))
        move(*origin);
}

void FloatingPanel::showInFront()
{
    bringWindowForward(this);
    if (m_sheet)
        m_sheet->setFocus(Qt::ActiveWindowFocusReason);
}

void FloatingPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_translucent) {
        // Square and opaque, with a frame where the shadow would be: its edge shows over a
        // window of the same colour.
        painter.fillRect(rect(), panelSheetColor(palette()));
        painter.setPen(QPen(design::separatorLineColor(palette()), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    if (!m_sheet)
        return;
    // A soft shadow: rings of falling opacity around the sheet's rounded shape.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Set two pixels lower than the sheet, so the shadow falls slightly downwards.
    const QRectF shape = QRectF(m_sheet->geometry()).translated(0, 2);
    for (int ring = shadowMargin; ring > 0; --ring) {
        // Each ring is a filled shape and they overlap, so the darkness adds up towards the sheet.
        // Ring 18 has an alpha of about 0.0001 and ring 1 about 0.03.
        const qreal alpha = 0.10 * std::pow(1.0 - qreal(ring) / (shadowMargin + 1), 2.0) / 3.0;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
        const qreal radius = sheetCornerRadius + ring;
        painter.drawRoundedRect(shape.adjusted(-ring, -ring, ring, ring), radius, radius);
    }
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Measured from the frame's corner because move() places the frame. Pressed at (520, 340)
        // with the frame at (500, 300), the offset is (20, 40); a pointer at (600, 400) then puts
        // the panel at (580, 360).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Without the reset, a later move with the left button held could jump the panel by an old
    // offset.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane
