/*
 * Provides the fakes and the fixture that let session tests run without a real agent, prompt
 * windows or desktop notifications. The fakes turn the calls they receive into short strings or
 * small records, which a test compares as lists, order included. SessionTest owns them and hands
 * the clock, notification center, presenter and notifier to the registry by pointer; the adapter
 * goes to the session instead, and the fixture keeps only a borrowed pointer to it. A test calls
 * makeSession before it uses m_session or m_adapter, and again after reopenStore, which clears
 * both.
 */
#pragma once

#include "TestSupport.h"

#include "agent/AgentAdapter.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/ChatSessionUIHandler.h"
#include "session/FloatingPromptPresenter.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"

#include <QJsonDocument>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane::test {

// An adapter that records what the session tells the tool.
class FakeAdapter : public AgentAdapter
{
public:
    // One reply to a permission request as the session passed it on; updatedInput stays empty when
    // the session sent no changed input.
    struct Answer {
        QString requestId;
        PermissionDecision decision;
        std::optional<QJsonObject> updatedInput;
    };
    // True from the start, since launch leaves it alone; a test that needs an adapter not yet
    // launched sets it to false.
    bool launched = true;
    PermissionMode mode = PermissionMode::ask;
    QList<Answer> answers;
    QStringList sent;
    int detachCount = 0;

    AgentType agentType() const override { return AgentType::claudeCode; }
    bool isLaunched() const override { return launched; }
    PermissionMode permissionMode() const override { return mode; }
    void setPermissionMode(PermissionMode m) override { mode = m; }
    void launch(const QString &, const std::optional<QString> &, const std::optional<QString> &,
                const std::optional<AgentProfile> &) override
    {
    }
    // Only the text is kept, so attachments can't be checked through this fake.
    void send(const QString &text, const QList<Attachment> &) override { sent << text; }
    void respondToPermission(const QString &requestId, const PermissionDecision &decision,
                             const std::optional<QJsonObject> &updatedInput) override
    {
        answers.append({ requestId, decision, updatedInput });
    }
    void interrupt() override { }
    void stop() override { }
    void detach() override { ++detachCount; }
};

// Records the UI handler calls in order.
class RecordingUIHandler : public ChatSessionUIHandler
{
public:
    QStringList calls;
    QList<QUuid> updatedIds;
    QList<AgentPermissionRequest> permissions;
    // Runs inside the update callback, after the id is recorded, so a test can look at the state
    // at that very moment. It may stay empty.
    std::function<void()> onUpdate;
    void sessionMessagesDidChange(ChatSession &) override { calls << QStringLiteral("messages"); }
    void sessionDidUpdateMessage(ChatSession &, const QUuid &id) override
    {
        // Each "update" entry has its id at the same position in updatedIds: the second "update"
        // in calls belongs to updatedIds[1].
        calls << QStringLiteral("update");
        updatedIds << id;
        if (onUpdate)
            onUpdate();
    }
    void sessionDidBecomeReady(ChatSession &) override { calls << QStringLiteral("ready"); }
    void sessionDidRequestPermission(ChatSession &, const AgentPermissionRequest &request) override
    {
        // The entry shows which request came and where it falls among the other calls, while the
        // full request goes into permissions. A request "r1" is noted as "permission:r1".
        calls << QStringLiteral("permission:") + request.requestId;
        permissions << request;
    }
    void sessionDidAskQuestions(ChatSession &, const QList<AgentQuestion> &questions) override
    {
        // Only the number is noted: two questions give "questions:2".
        calls << QStringLiteral("questions:%1").arg(questions.size());
    }
    void sessionDidInitialize(ChatSession &, const AgentSessionInfo &info) override
    {
        calls << QStringLiteral("init:") + info.sessionId;
    }
    void sessionDidFail(ChatSession &) override { calls << QStringLiteral("fail"); }
};

// Prompt panels that only record that they were opened and closed.
class FakePresenter : public FloatingPromptPresenter
{
public:
    QStringList opened;
    // Shared with the windows, which their receiver owns, so a window can still note its closing
    // whatever becomes of the presenter.
    std::shared_ptr<QStringList> closed = std::make_shared<QStringList>();

    // Notes its name when close() is called. Being destroyed without that call leaves no entry, so
    // a test can tell a closed panel from one that was merely dropped.
    class Window : public PromptWindow
    {
    public:
        Window(QString name, std::shared_ptr<QStringList> closed)
            : m_name(std::move(name))
            , m_closed(std::move(closed))
        {
        }
        void close() override { *m_closed << m_name; }

    private:
        QString m_name;
        std::shared_ptr<QStringList> m_closed;
    };

    std::unique_ptr<PromptWindow> presentPermission(ChatSession &,
                                                    const AgentPermissionRequest &request) override
    {
        opened << QStringLiteral("permission:") + request.requestId;
        return std::make_unique<Window>(QStringLiteral("permission:") + request.requestId, closed);
    }
    std::unique_ptr<PromptWindow> presentQuestions(ChatSession &, const QList<AgentQuestion> &) override
    {
        opened << QStringLiteral("question");
        return std::make_unique<Window>(QStringLiteral("question"), closed);
    }
    std::unique_ptr<PromptWindow> presentPlanApproval(ChatSession &session) override
    {
        // The plan is read at the moment the panel opens, and a session without one gives just
        // "plan:". The closing entry is "plan" without the text, so the two lists don't match word
        // for word here.
        opened << QStringLiteral("plan:") + session.planState().effectivePlanContent().value_or(QString());
        return std::make_unique<Window>(QStringLiteral("plan"), closed);
    }
};

// Collects user notifications and coordinator calls in one list. Ids are dropped, so events of two
// chats look alike except for a completion, which carries the chat's name.
class FakeNotifier
    : public SessionNotifier
    , public CoordinatorBridge
{
public:
    QStringList events;
    void notifyCompletion(const QString &chatName, const QUuid &) override
    {
        events << "completion:" + chatName;
    }
    void notifyPermissionNeeded(const QString &, const QUuid &, const QString &toolName) override
    {
        // Carries the tool's name, whereas the UI handler and the presenter note the request's id
        // under the same prefix.
        events << "permission:" + toolName;
    }
    void notifyQuestionAsked(const QString &, const QUuid &, const QString &question) override
    {
        events << "question:" + question;
    }
    void coordinatorSessionDidBecomeReady(const QUuid &) override { events << "coordinatorReady"; }
    void coordinatorTurnDidComplete(const QUuid &, const AgentResult &result) override
    {
        events << "coordinatorTurn:" + result.text;
    }
    void coordinatorSessionDidFail(const QUuid &, const QString &reason) override
    {
        events << "coordinatorFailed:" + reason;
    }
};

// A real store in the test's folder, a saved chat, a registry with fakes around it, and one
// session for that chat.
class SessionTest : public CorvaneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the registry as well as the store, so sessions and rows from before a second call
    // belong to the old pair.
    void openStore();
    // Drops the session and the registry, closes the store and opens it again from disk.
    void reopenStore();
    ChatSession &makeSession();
    // The chat as stored, read in a fresh context.
    store::Ref<Chat> storedChat();
    // The stored messages of the chat in their order.
    std::vector<store::Ref<Message>> storedMessages();
    // The recorded posts of one name, oldest first, each reduced to a single string.
    QStringList notifications(const QString &name) const;

    // The registry holds plain pointers to the clock, center, presenter and notifier, so they are
    // declared before it and destroyed after it.
    ManualClock m_clock;
    NotificationCenter m_center;
    FakePresenter m_presenter;
    FakeNotifier m_notifier;
    RecordingUIHandler m_ui;
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<store::ModelContext> m_readContext;
    std::unique_ptr<SessionManager> m_manager;
    // Borrowed from the registry; null until makeSession has run.
    ChatSession *m_session = nullptr;
    FakeAdapter *m_adapter = nullptr;
    QUuid m_chatId = QUuid::createUuid();
    // Keeps growing for the whole test, reopenStore included, so posts from before a reopen are
    // still in it.
    QList<QPair<QString, QVariantMap>> m_posted;
    // Declared after m_posted, which the observers append to, so the tokens are destroyed first.
    std::vector<ObserverToken> m_tokens;
};

QJsonObject json(const char *text);
AgentPermissionRequest permissionRequest(const QString &id, const QString &tool, const QJsonObject &input);
AgentQuestion question(const QString &text);
AgentResult agentResult(const QString &text, double cost);
AgentSessionInfo sessionInfo(const QString &sessionId, AgentType type);
AgentError agentError(const QString &description);
QJsonObject metadataOf(const Message &message);

} // namespace corvane::test
