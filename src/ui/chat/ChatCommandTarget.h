#pragma once

#include <QUuid>

namespace corvane::ui {

// What the window's commands ask of the chat view it shows: the menu and its shortcuts reach the
// composer, dictation, the agent and the transcript only through this. Main thread only.
class ChatCommandTarget
{
public:
    virtual ~ChatCommandTarget() = default;

    // The composer exists (the chat view has been laid out).
    virtual bool hasComposer() const = 0;
    // Keyboard focus to the composer's text view, when the composer is in a window.
    virtual void focusComposer() = 0;
    // Starts dictation after asking for the microphone, or stops a running one.
    virtual void toggleDictation() = 0;
    // The first press interrupts the agent's turn, the second stops the agent.
    virtual void stopAgent() = 0;
    // Shows or hides the current workspace's terminal panel.
    virtual void setTerminalShown(bool shown) = 0;
    // The shown chat's agent is taking a turn.
    virtual bool isAgentRunning() const = 0;
    // The shown chat has a permission request waiting for the user.
    virtual bool hasPendingRequest() const = 0;
    virtual void scrollToMessage(const QUuid &messageId) = 0;
};

} // namespace corvane::ui
