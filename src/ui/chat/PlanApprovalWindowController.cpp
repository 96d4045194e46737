/*
 * Shows a session's plan in a floating panel and carries the answer back to that session. The
 * constructor fills the sheet once from the session's plan state and connects its two signals to
 * approve() and reject(). Both go on only while the guarded session pointer is still set and
 * settle() returns true; then they log the chat's name and call the session last.
 */
#include "ui/chat/PlanApprovalWindowController.h"

#include "session/ChatSession.h"
#include "ui/chat/PlanApprovalSheetView.h"

#include <QApplication>
#include <QDebug>
#include <QMainWindow>

namespace corvane {

namespace {

PlanApprovalSheetView *sheetFor(const ChatSession &session, QWidget *parent)
{
    const PlanState &plan = session.planState();
    return new PlanApprovalSheetView(plan.tasks, plan.effectivePlanContent(), plan.revisionNotes(), parent);
}

} // namespace

// Climbs window by window: each step goes to the window holding the current one's parent widget,
// so a dialog over a panel over a main window ends at the main window in the third pass.
QWidget *PlanApprovalWindowController::defaultParentWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    // A panel or dialog in front of a main window: the main window behind it.
    for (QWidget *w = active; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (qobject_cast<QMainWindow *>(w))
            return w;
    }
    return active;
}

PlanApprovalWindowController::PlanApprovalWindowController(ChatSession &session, QWidget *parentWindow)
    : FloatingPanel(parentWindow, initialContentSize)
    , m_session(&session)
    , m_sheet(sheetFor(session, this))
{
    connect(m_sheet, &PlanApprovalSheetView::approved, this, &PlanApprovalWindowController::approve);
    connect(m_sheet, &PlanApprovalSheetView::rejected, this, &PlanApprovalWindowController::reject);
    setSheet(m_sheet);
}

void PlanApprovalWindowController::approve()
{
    if (!m_session || !settle())
        return;
    qInfo().noquote() << QStringLiteral("[PlanApprovalPanel] Plan approved for chat: ") + m_session->chatName();
    m_session->handlePlanApproval();
}

void PlanApprovalWindowController::reject()
{
    if (!m_session || !settle())
        return;
    qInfo().noquote() << QStringLiteral("[PlanApprovalPanel] Plan rejected for chat: ") + m_session->chatName();
    m_session->handlePlanRejection();
}

} // namespace corvane
