#pragma once

#include "agent/AgentRecords.h"
#include "model/Message.h"
#include "model/PermissionMode.h"
#include "model/PermissionRequest.h"
#include "platform/ObservableSource.h"
#include "platform/store/ModelContainer.h"
#include "session/FloatingPromptPresenter.h"
#include "session/QuestionDraft.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ChatSession;

// The open permission requests and the question of one session: approves a request at once when
// the permission mode or an approval for the session allows it, otherwise puts it to the user as a
// card in the transcript and a floating prompt while no chat view shows the session, and carries
// the user's answer back to the agent. Owned by its session; main thread only.
class PermissionBroker
{
public:
    explicit PermissionBroker(ChatSession &session);
    ~PermissionBroker();
    PermissionBroker(const PermissionBroker &) = delete;
    PermissionBroker &operator=(const PermissionBroker &) = delete;

    const std::map<QString, AgentPermissionRequest> &pendingRequests() const
    {
        m_requestsSource.access();
        return m_pendingRequests;
    }
    const std::vector<store::Ref<Message>> &pendingPermissionMessages() const
    {
        m_requestsSource.access();
        return m_pendingPermissionMessages;
    }
    const QSet<QString> &sessionApprovedTools() const { return m_sessionApprovedTools; }
    const std::optional<QList<AgentQuestion>> &pendingQuestion() const
    {
        m_questionSource.access();
        return m_pendingQuestion;
    }
    const std::optional<QString> &pendingQuestionRequestId() const
    {
        m_questionSource.access();
        return m_pendingQuestionRequestId;
    }
    // Whether a request or a question waits for the user; registers nothing.
    bool hasPendingRequests() const { return !m_pendingRequests.empty(); }
    bool hasPendingQuestion() const { return m_pendingQuestion.has_value(); }
    // The pending question's unsent answer; empty once it ends. Kept only while a question waits.
    const QuestionDraft &questionDraft() const { return m_questionDraft; }
    void setQuestionDraft(const QuestionDraft &draft);

    // Requests.
    void request(const AgentPermissionRequest &request);
    void showPermissionForRequest(const AgentPermissionRequest &request);
    void approve(const QString &requestId, PermissionScope scope);
    void deny(const QString &requestId);
    void cancel(const QString &requestId);
    void autoApprovePending(PermissionMode mode);
    // Takes a request answered by another flow (the plan approval) off the pending list.
    void eraseRequest(const QString &requestId);

    // Questions.
    void askQuestions(const QList<AgentQuestion> &questions, const QString &requestId);
    // False, and nothing sent or changed but a word in the transcript, when no question waits.
    bool answerQuestion(const QString &answer);
    bool cancelQuestion();

    // Tools whose row gave way to a permission card, by tool-use id.
    struct GatedTool {
        store::Ref<Message> permissionMessage;
        QString toolName;
        QJsonObject input;
    };
    std::optional<GatedTool> takeGatedTool(const QString &toolUseId);
    void forgetGatedTools() { m_permissionGatedTools.clear(); }

    // The cards still waiting lose their request unanswered (the turn or the tool ended, the
    // session closes): each is completed as it is, which reads as expired, not as denied. They
    // stay on the pending list; true when one changed.
    bool expirePendingMessages();
    void forgetPendingMessages() { m_pendingPermissionMessages.clear(); }
    // Forgets the pending requests and question; the caller tells the views.
    void clearPending();
    void clearSessionApprovals() { m_sessionApprovedTools.clear(); }
    void requestsDidChange() { m_requestsSource.notifyChanged(); }
    void questionDidChange();

    // Floating prompts, by request id or "question".
    void closeFloatingPrompt(const QString &key);
    void closeFloatingPromptWindows();
    bool hasFloatingPrompt(const QString &key) const { return m_floatingPromptControllers.count(key) > 0; }
    int floatingPromptCount() const { return int(m_floatingPromptControllers.size()); }

private:
    void completeMatchingPermissionMessage(const QString &requestId, MessageContentType type,
                                           const std::optional<QString> &content, const QString &caller);
    void answer(const QString &requestId, const PermissionDecision &decision,
                const std::optional<QJsonObject> &updatedInput);
    void forgetQuestion();
    void log(const QString &text) const;

    ChatSession &m_session;
    ObservableSource m_requestsSource;
    ObservableSource m_questionSource;
    std::map<QString, AgentPermissionRequest> m_pendingRequests;
    std::vector<store::Ref<Message>> m_pendingPermissionMessages;
    QSet<QString> m_sessionApprovedTools;
    std::optional<QList<AgentQuestion>> m_pendingQuestion;
    std::optional<QString> m_pendingQuestionRequestId;
    QuestionDraft m_questionDraft;
    std::map<QString, GatedTool> m_permissionGatedTools;
    std::map<QString, std::unique_ptr<PromptWindow>> m_floatingPromptControllers;
};

} // namespace corvane
