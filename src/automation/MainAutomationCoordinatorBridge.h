#pragma once

#include "automation/AutomationCoordinatorBridge.h"
#include "model/AutomationStatus.h"
#include "platform/store/ModelContainer.h"
#include "session/SessionNotifier.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

class AutomatedAgentOrchestrator;
class Project;
class QualityGate;
class SessionManager;
struct AgentResult;

// Stands between the orchestrator and a run's coordinator chat: carries prompts into the chat's
// live session (queued until it is ready) and reads the coordinator's markers at the end of each
// turn. Main thread only.
class MainAutomationCoordinatorBridge
    : public AutomationCoordinatorBridge
    , public CoordinatorBridge
{
    Q_OBJECT
public:
    struct CoordinatorSignal {
        enum class Kind { reviewVerdict, readyForValidation };
        Kind kind = Kind::readyForValidation;
        ReviewVerdict verdict = ReviewVerdict::approved;
        std::optional<QString> feedback;

        static CoordinatorSignal readyForValidation() { return {}; }
        static CoordinatorSignal reviewVerdict(ReviewVerdict verdict, std::optional<QString> feedback)
        {
            return { Kind::reviewVerdict, verdict, std::move(feedback) };
        }
        friend bool operator==(const CoordinatorSignal &a, const CoordinatorSignal &b)
        {
            if (a.kind != b.kind)
                return false;
            return a.kind == Kind::readyForValidation || (a.verdict == b.verdict && a.feedback == b.feedback);
        }
    };

    // Posted (user info "chatId") when a prompt is queued for a coordinator chat that has no live
    // session: a window starts the chat's tool without showing it, so the run goes on.
    inline static const QString coordinatorNeedsSession = QStringLiteral("coordinatorNeedsSession");

    // Null: the shared session registry and orchestrator.
    explicit MainAutomationCoordinatorBridge(SessionManager *sessions = nullptr,
                                             AutomatedAgentOrchestrator *orchestrator = nullptr,
                                             QObject *parent = nullptr);
    static MainAutomationCoordinatorBridge &shared();

    const QHash<QUuid, QStringList> &pendingOutbound() const { return m_pendingOutbound; }
    const QHash<QUuid, QUuid> &runByCoordinator() const { return m_runByCoordinator; }

    // Binds the coordinator chats of the stored active runs.
    void configure(store::ModelContext &context);
    void registerRun(const AutomationRun &run) override;
    void releaseCoordinatorChat(const QUuid &chatId) override;
    void sendPrompt(const QString &prompt, const QUuid &chatId) override;
    void flushPendingOutbound(const QUuid &chatId);
    // The end of a coordinator turn: its usage is added to the run, its markers handled.
    void coordinatorTurnDidComplete(const QUuid &chatId, const QString &text, qint64 tokens, double costUSD);
    void coordinatorTurnDidComplete(const QUuid &chatId, const AgentResult &result) override;

    // CoordinatorBridge (the chat session's hooks)
    void coordinatorSessionDidBecomeReady(const QUuid &chatId) override { flushPendingOutbound(chatId); }
    // The coordinator's agent failed: its active run ends failed, with the tool's reason.
    void coordinatorSessionDidFail(const QUuid &chatId, const QString &reason) override;

    static QList<CoordinatorSignal> parseSignals(const QString &text);
    static std::optional<QString> blockFeedback(const QString &text);
    static std::optional<ReviewVerdict> parseVerdict(const QString &value);
    // The tokens a turn used: input (fresh and cache-written) and output.
    static qint64 usageTokens(const QJsonObject &usage);
    // The project's gates in `order`, limited to the names the run's flow enables.
    static std::vector<store::Ref<QualityGate>>
    qualityGates(const store::Ref<Project> &project, const AutomationRun &run, store::ModelContext &context);

    // The number of signal tasks still running (tests wait for it).
    int runningSignalTasks() const { return m_runningTasks; }

private:
    SessionManager &sessions() const;
    AutomatedAgentOrchestrator &orchestrator() const;
    class AgentAdapter *readyAdapter(const QUuid &chatId) const;
    // The active run bound to the chat, read from the store's main context; null (logged when
    // `why` is given) when there is none.
    store::Ref<AutomationRun> activeRun(const QUuid &chatId, const char *why,
                                        std::shared_ptr<store::ModelContainer> *container = nullptr);
    QCoro::Task<> handleSignals(QList<CoordinatorSignal> signalList, store::Ref<AutomationRun> run,
                                std::shared_ptr<store::ModelContainer> container);

    SessionManager *m_sessions;
    AutomatedAgentOrchestrator *m_orchestrator;
    QHash<QUuid, QStringList> m_pendingOutbound;
    QHash<QUuid, QUuid> m_runByCoordinator;
    int m_runningTasks = 0;
};

} // namespace corvane
