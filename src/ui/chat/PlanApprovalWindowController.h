#pragma once

#include "ui/design/FloatingPanel.h"

namespace corvane {

class ChatSession;
class PlanApprovalSheetView;

// The floating panel in which the user approves or rejects an agent's plan, whichever chat is on
// screen. It shows the session's plan as it was when the panel was made, closes itself on an
// answer and only then tells the session; a panel the session closed, or whose session is gone,
// tells nothing.
class PlanApprovalWindowController : public FloatingPanel
{
    Q_OBJECT
public:
    static constexpr QSize initialContentSize { 640, 200 };

    PlanApprovalWindowController(ChatSession &session, QWidget *parentWindow);

    PlanApprovalSheetView *sheetView() const { return m_sheet; }

    // The active main window, else the active window, else none.
    static QWidget *defaultParentWindow();

private:
    void approve();
    void reject();

    QPointer<ChatSession> m_session;
    PlanApprovalSheetView *m_sheet;
};

} // namespace corvane
