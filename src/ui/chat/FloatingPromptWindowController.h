#pragma once

#include "agent/AgentRecords.h"
#include "ui/design/FloatingPanel.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

class ChatSession;
class PermissionSheetView;
class QuestionSheetView;

// The small titled window in which a chat that no window shows asks for a tool permission or puts
// a question: "Chat: " and the chat's name, the chat in a header row, and the permission or question
// sheet. An answer is logged, closes the window and then goes to the session, once. The close button
// answers nothing (the request stays pending; the transcript card can still answer it). The window
// is deleted when closed. (A tool window of the application, shown in front: a floating level has no
// portable X11 or Wayland form, and staying on top would cover the dialogs opened after it.)
class FloatingPromptWindowController : public AnswerWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 500;

    // Shows the permission sheet and makes the window active.
    FloatingPromptWindowController(const AgentPermissionRequest &request, ChatSession &session);
    // Shows the question sheet.
    FloatingPromptWindowController(const QList<AgentQuestion> &questions, ChatSession &session);

    QString chatName() const { return m_chatName; }
    QPointer<ChatSession> chatSession() const { return m_session; }
    QWidget *embeddedView() const { return m_embedded; }
    PermissionSheetView *permissionSheet() const;
    QuestionSheetView *questionSheet() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FloatingPromptWindowController(ChatSession &session);
    void embed(QWidget *sheet);
    // The window is as tall as its header and its sheet at the sheet's width.
    int contentHeight() const;
    int sheetHeight() const;
    void fitHeightToContent();
    void scheduleFit();

    QString m_chatName;
    QPointer<ChatSession> m_session;
    QWidget *m_embedded = nullptr;
    bool m_fitScheduled = false;
};

} // namespace corvane
