#pragma once

#include "session/FloatingPromptPresenter.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

// A panel as the session keeps it: closing it (or letting it go) closes the window, which then
// deletes itself.
class PanelPromptWindow : public PromptWindow
{
public:
    explicit PanelPromptWindow(QWidget *panel)
        : m_panel(panel)
    {
    }
    ~PanelPromptWindow() override { close(); }
    void close() override
    {
        if (m_panel)
            m_panel->close();
    }
    QWidget *panel() const { return m_panel; }

private:
    QPointer<QWidget> m_panel;
};

// The panels sessions open: a floating prompt window for a permission or a question of a chat no
// window shows, and the plan-approval panel over the active main window.
class FloatingPromptWindows : public FloatingPromptPresenter
{
public:
    static FloatingPromptWindows &shared();

    std::unique_ptr<PromptWindow> presentPermission(ChatSession &session,
                                                    const AgentPermissionRequest &request) override;
    std::unique_ptr<PromptWindow> presentQuestions(ChatSession &session,
                                                   const QList<AgentQuestion> &questions) override;
    std::unique_ptr<PromptWindow> presentPlanApproval(ChatSession &session) override;
};

} // namespace corvane
