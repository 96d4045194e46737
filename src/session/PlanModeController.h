#pragma once

#include "agent/AgentRecords.h"
#include "model/PlanState.h"
#include "platform/ObservableSource.h"
#include "session/FloatingPromptPresenter.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ChatSession;

// Plan mode of one session: the hidden plan tools and the task list they keep, the plan text or
// file, and the approval of the plan the agent asks for with "ExitPlanMode". Owned by its
// session; main thread only.
class PlanModeController
{
public:
    // The plan file read at "ExitPlanMode" is at most this large.
    static constexpr qint64 maxPlanFileBytes = 1024 * 1024;

    explicit PlanModeController(ChatSession &session);
    ~PlanModeController();
    PlanModeController(const PlanModeController &) = delete;
    PlanModeController &operator=(const PlanModeController &) = delete;

    // Read by a view: registers with trackAccess.
    const PlanState &planState() const
    {
        m_source.access();
        return m_planState;
    }
    const std::optional<QString> &pendingApprovalRequestId() const
    {
        m_source.access();
        return m_pendingApprovalRequestId;
    }
    // Read by the session's own logic: registers nothing.
    const PlanState &peekPlanState() const { return m_planState; }
    const std::optional<QString> &currentHiddenToolName() const { return m_currentHiddenToolName; }
    // The hidden tool whose result the transcript skips, once.
    std::optional<QString> takeHiddenToolName();
    void forgetHiddenToolName() { m_currentHiddenToolName.reset(); }

    // Takes a plan tool out of the transcript and into the plan state; false for any other tool.
    bool handlePlanTool(const QString &name, const QJsonObject &input);
    // The plan text the agent streams while planning; a new block starts a new paragraph.
    void appendText(const QString &text, bool newBlock = false);
    void handleExitPlanModeRequest(const AgentPermissionRequest &request);
    void showApprovalWindow();
    bool hasApprovalWindow() const { return m_approvalWindow != nullptr; }
    void closeApprovalWindow();
    void approve();
    void reject();

    void edit(const std::function<void(PlanState &)> &edit);
    // Resets an active plan and announces it; `announce` false only forgets it.
    void resetIfActive(bool announce = true);
    // Forgets the approval the agent waits for; the caller tells the views.
    void clearPendingApproval();
    void planDidChange() { m_source.notifyChanged(); }
    void notifyPlanStateChanged();

private:
    struct PendingApproval {
        QString requestId;
        std::optional<QJsonObject> toolInput;
    };
    // Takes the approval the agent waits for off the plan and the pending requests.
    std::optional<PendingApproval> takePendingApproval();
    std::optional<QString> readPlanFile(const QString &path);
    void log(const QString &text) const;

    ChatSession &m_session;
    ObservableSource m_source;
    PlanState m_planState;
    std::optional<QString> m_currentHiddenToolName;
    std::optional<QString> m_pendingApprovalRequestId;
    std::optional<QJsonObject> m_pendingApprovalToolInput;
    std::unique_ptr<PromptWindow> m_approvalWindow;
};

} // namespace corvane
