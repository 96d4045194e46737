/*
 * Connects coordinator chats with the orchestrator in both directions. Outgoing prompts wait in a
 * queue per chat and are sent one by one while the chat's session is ready for a turn. When a turn
 * completes, its usage is added to the bound run, marker lines in its text become signals, and
 * these are handled in order as review verdicts or gate validations. The table from chat to run
 * decides which chats count: turns of an unbound chat, or of one whose run is settled, change no
 * run.
 */
#include "automation/MainAutomationCoordinatorBridge.h"

#include "platform/Text.h"
#include "platform/Failure.h"
#include "agent/AgentAdapter.h"
#include "agent/AgentRecords.h"
#include "automation/AutomatedAgentOrchestrator.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Project.h"
#include "model/QualityGate.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"

namespace corvane {

namespace {

const QString kMarkerPrefix = QStringLiteral("[CORVANE:");
// The block markers share the general prefix, so the line loop of parseSignals meets them too;
// they match none of its cases there and are passed over.
const QString kBlockBegin = QStringLiteral("[CORVANE:REVIEW_FEEDBACK_BEGIN]");
const QString kBlockEnd = QStringLiteral("[CORVANE:REVIEW_FEEDBACK_END]");

// Line breaks are left out on purpose: trimmed adds them only when asked.
bool isSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Keeps the half-open range from begin to end and narrows it from both sides; text made only of
// trimmed characters ends with both equal and gives an empty string.
QString trimmed(const QString &text, bool lineBreaksToo)
{
    int begin = 0;
    int end = text.size();
    auto trims = [lineBreaksToo](QChar c) { return isSpace(c) || (lineBreaksToo && isLineBreak(c)); };
    while (begin < end && trims(text.at(begin)))
        ++begin;
    while (end > begin && trims(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Gives one line more than there are breaks, so empty text yields a single empty line and a
// trailing break a last empty one. The marker loop skips those.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            lines << current;
            current.clear();
        } else {
            current += c;
        }
    }
    lines << current;
    return lines;
}

QString shortId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

MainAutomationCoordinatorBridge::MainAutomationCoordinatorBridge(SessionManager *sessions,
                                                                 AutomatedAgentOrchestrator *orchestrator,
                                                                 QObject *parent)
    : AutomationCoordinatorBridge(parent)
    , m_sessions(sessions)
    , m_orchestrator(orchestrator)
{
}

MainAutomationCoordinatorBridge &MainAutomationCoordinatorBridge::shared()
{
    static MainAutomationCoordinatorBridge instance;
    return instance;
}

// Resolved on each call, as is the orchestrator below, so an orchestrator put in place later with
// setShared is used from the next call on.
SessionManager &MainAutomationCoordinatorBridge::sessions() const
{
    return m_sessions ? *m_sessions : SessionManager::shared();
}

AutomatedAgentOrchestrator &MainAutomationCoordinatorBridge::orchestrator() const
{
    return m_orchestrator ? *m_orchestrator : AutomatedAgentOrchestrator::shared();
}

// Null means not now: the caller leaves its prompts queued and tries again later.
AgentAdapter *MainAutomationCoordinatorBridge::readyAdapter(const QUuid &chatId) const
{
    ChatSession *session = sessions().existingSession(chatId);
    // The same test as the chat's own: a prompt sent earlier would be refused or cut into a turn.
    if (!session || !session->isReadyForTurn())
        return nullptr;
    return session->adapter();
}

// Rebuilds the table from the unsettled runs in the store. Queued prompts are not restored. If two
// such runs name the same chat, the one fetched last is bound.
void MainAutomationCoordinatorBridge::configure(store::ModelContext &context)
{
    std::vector<store::Ref<AutomationRun>> runs;
    try {
        runs = context.fetch(store::FetchDescriptor<AutomationRun>());
    } catch (const std::exception &) {
        return;
    }
    for (const auto &run : runs) {
        if (!isSettled(run->status()))
            m_runByCoordinator.insert(run->coordinatorChatId(), run->id());
    }
}

void MainAutomationCoordinatorBridge::registerRun(const AutomationRun &run)
{
    m_runByCoordinator.insert(run.coordinatorChatId(), run.id());
}

// Also called for chats already released; removing a missing entry does nothing.
void MainAutomationCoordinatorBridge::releaseCoordinatorChat(const QUuid &chatId)
{
    m_runByCoordinator.remove(chatId);
    m_pendingOutbound.remove(chatId);
}

void MainAutomationCoordinatorBridge::sendPrompt(const QString &prompt, const QUuid &chatId)
{
    // Behind queued prompts a new one waits its turn, so the agent sees them in order.
    m_pendingOutbound[chatId].append(prompt);
    flushPendingOutbound(chatId);
    // Without a session the prompt remains queued, and the notification asks for one to be opened.
    // The prompt goes out with the first flush that finds the session ready.
    if (!sessions().existingSession(chatId))
        NotificationCenter::shared().post(coordinatorNeedsSession, { { QStringLiteral("chatId"), chatId } });
}

void MainAutomationCoordinatorBridge::flushPendingOutbound(const QUuid &chatId)
{
    // One at a time while the agent takes them: a tool that is busy after one keeps the rest.
    for (;;) {
        // Looked up afresh in each round, because sending may have changed the table. With two
        // prompts queued, the first is sent; if the agent is then busy, readyAdapter gives null
        // and the second waits for the next flush.
        auto queued = m_pendingOutbound.find(chatId);
        if (queued == m_pendingOutbound.end())
            return;
        if (queued->isEmpty()) {
            m_pendingOutbound.erase(queued);
            return;
        }
        AgentAdapter *adapter = readyAdapter(chatId);
        if (!adapter)
            return;
        // The prompt is taken out and an emptied queue erased before sending, so no iterator into
        // the table is held while the adapter runs.
        const QString prompt = queued->takeFirst();
        if (queued->isEmpty())
            m_pendingOutbound.erase(queued);
        adapter->send(prompt, {});
    }
}

// Adds just these three counts: 100 input, 50 output and 20 cache creation tokens make 170. A
// missing key adds 0, and other keys in the usage are left out.
qint64 MainAutomationCoordinatorBridge::usageTokens(const QJsonObject &usage)
{
    qint64 total = 0;
    for (const char *key : { "input_tokens", "output_tokens", "cache_creation_input_tokens" })
        total += usage.value(QLatin1String(key)).toVariant().toLongLong();
    return total;
}

void MainAutomationCoordinatorBridge::coordinatorTurnDidComplete(const QUuid &chatId,
                                                                 const AgentResult &result)
{
    // Markers are handled before the flush, so a verdict that ends the run has already dropped the
    // queue and no stale prompt follows it. A result without usage counts as 0 tokens but still
    // brings its cost.
    coordinatorTurnDidComplete(chatId, result.text, result.usage ? usageTokens(*result.usage) : 0,
                               result.cost);
    // Prompts that came while the turn ran go now.
    flushPendingOutbound(chatId);
}

// Finds the unsettled run bound to the chat, or null. With a null reason, refusals such as an
// unbound chat or a settled run are not logged, which suits the many turns that concern no run.
// The container is handed out only on success; the caller holds it so that the run's context stays
// alive.
store::Ref<AutomationRun>
MainAutomationCoordinatorBridge::activeRun(const QUuid &chatId, const char *why,
                                           std::shared_ptr<store::ModelContainer> *containerOut)
{
    const auto bound = m_runByCoordinator.constFind(chatId);
    if (bound == m_runByCoordinator.constEnd()) {
        if (why)
            clog("Orchestrator") << why << "of chat" << shortId(chatId) << "dropped: no run is bound to it";
        return nullptr;
    }
    const std::shared_ptr<store::ModelContainer> container = sessions().modelContainer();
    if (!container) {
        if (why)
            clog("Orchestrator") << why << "of chat" << shortId(chatId) << "dropped: no store";
        return nullptr;
    }
    store::Ref<AutomationRun> run;
    try {
        run = container->mainContext().fetchFirst(AutomationRun::Keys::id == *bound);
    } catch (const std::exception &error) {
        logFailure("Orchestrator", QStringLiteral("Reading the automation run"), error);
    }
    if (!run) {
        if (why)
            clog("Orchestrator") << why << "of chat" << shortId(chatId) << "dropped: its run no longer exists";
        return nullptr;
    }
    if (isSettled(run->status())) {
        if (why)
            clog("Orchestrator") << why << "of chat" << shortId(chatId) << "dropped: run is" << run->statusRaw();
        return nullptr;
    }
    if (containerOut)
        *containerOut = container;
    return run;
}

void MainAutomationCoordinatorBridge::coordinatorTurnDidComplete(const QUuid &chatId, const QString &text,
                                                                 qint64 tokens, double costUSD)
{
    // Decides only whether a refusal is worth logging: a dropped marker is, an ordinary turn in an
    // unbound chat is not.
    const bool hasMarkers = text.contains(kMarkerPrefix);
    std::shared_ptr<store::ModelContainer> container;
    const store::Ref<AutomationRun> run = activeRun(chatId, hasMarkers ? "markers" : nullptr, &container);
    if (!run)
        return;
    // Recorded before the signals, so their caps checks include this turn: 1990000 tokens plus
    // 15000 are over the default limit of 2000000, and a failed gate in this turn then blocks the
    // run.
    orchestrator().recordCoordinatorUsage(run, tokens, costUSD);
    if (!hasMarkers)
        return;
    const QList<CoordinatorSignal> found = parseSignals(text);
    if (found.isEmpty())
        return;
    // Counted up here and down at the end of handleSignals, so the two must stay paired. The task
    // is not awaited: it runs at once up to its first suspension and goes on from the event loop.
    ++m_runningTasks;
    handleSignals(found, run, container);
}

// Ends the bound run as failed and keeps the full reason on it; only the log line is shortened.
void MainAutomationCoordinatorBridge::coordinatorSessionDidFail(const QUuid &chatId, const QString &reason)
{
    std::shared_ptr<store::ModelContainer> container;
    const store::Ref<AutomationRun> run = activeRun(chatId, "the failure", &container);
    if (!run)
        return;
    // Nothing drives the run once its coordinator has failed: it would stay in its status for good.
    QString text = reason.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The coordinator failed without a reason.");
    // The tool's own words can run long: the log keeps their first line.
    QString logged = text.section(QLatin1Char('\n'), 0, 0);
    // Cuts at 200 characters and then adds three dots, so a shortened line has 203.
    if (logged.size() > 200)
        logged = logged.left(200) + QStringLiteral("...");
    clog("Orchestrator") << "run" << shortId(run->id()) << "failed: its coordinator failed:" << logged;
    // Set before finishRun, whose save stores the reason along with the status.
    run->setFailureReason(text);
    orchestrator().finishRun(run, AutomationRunStatus::failed, container->mainContext());
    // finishRun releases the chat only through the bridge set on the orchestrator, which may be
    // absent, so the binding is dropped here as well.
    releaseCoordinatorChat(chatId);
}

// The arguments are held by value because the caller returns at the first suspension; the
// container keeps the context alive until the end. Signals are handled strictly in turn, so a
// verdict that follows a validation request waits for the gates.
QCoro::Task<> MainAutomationCoordinatorBridge::handleSignals(QList<CoordinatorSignal> signalList,
                                                             store::Ref<AutomationRun> run,
                                                             std::shared_ptr<store::ModelContainer> container)
{
    store::ModelContext &context = container->mainContext();
    for (const CoordinatorSignal &signal : signalList) {
        // The run can be deleted while an earlier signal's gates are running, so this is asked
        // again for each signal.
        if (run->isDeleted())
            break;
        if (signal.kind == CoordinatorSignal::Kind::reviewVerdict) {
            orchestrator().applyReviewVerdict(signal.verdict, signal.feedback, run, context);
            if (isSettled(run->status()))
                releaseCoordinatorChat(run->coordinatorChatId());
            continue;
        }
        const auto workspace = run->workspace();
        const auto directory = workspace ? workspace->workingDirectory() : std::nullopt;
        const auto project = workspace ? workspace->project() : nullptr;
        if (!workspace || !directory || !project) {
            clog("Orchestrator") << "ready-for-validation of run" << shortId(run->id())
                                 << "dropped: no workspace, working folder or project";
            // Skips only this request; later signals of the same turn, such as a verdict, are
            // still handled.
            continue;
        }
        auto gates = qualityGates(project, *run, context);
        auto validation = orchestrator().runValidation(run, directory->toLocalFile(), gates, context);
        const std::optional<GateRunSummary> summary = co_await std::move(validation);
        // A validation that was refused or whose run was finished meanwhile ends this turn's handling.
        if (!summary || summary->cancelled)
            break;
        if (isSettled(run->status()))
            releaseCoordinatorChat(run->coordinatorChatId());
    }
    // Every early end above leaves only the loop, so the count is always lowered here.
    --m_runningTasks;
}

// Returns the project's gates in their set order, narrowed to the names the flow enables. Gates
// lint, build and test with the names test and lint give lint, then test: the order comes from the
// gates. A failed fetch gives no gates.
std::vector<store::Ref<QualityGate>>
MainAutomationCoordinatorBridge::qualityGates(const store::Ref<Project> &project, const AutomationRun &run,
                                              store::ModelContext &context)
{
    std::vector<store::Ref<QualityGate>> gates;
    try {
        gates = context.fetch(store::FetchDescriptor<QualityGate>(QualityGate::Keys::project == project,
                                                                  { QualityGate::Keys::order.ascending() }));
    } catch (const std::exception &) {
        return {};
    }
    const auto flow = AutomatedAgentOrchestrator::findFlow(context, run.flowName(), project);
    // No flow, or a flow without a list, means all gates; a list that is present but empty means
    // none.
    if (!flow || !flow->enabledGateNames())
        return gates;
    const QStringList names = *flow->enabledGateNames();
    std::vector<store::Ref<QualityGate>> enabled;
    for (const auto &gate : gates) {
        if (names.contains(gate->name()))
            enabled.push_back(gate);
    }
    return enabled;
}

// Ignores case but not stray spaces. An unknown word gives no verdict, and parseSignals then drops
// that marker.
std::optional<ReviewVerdict> MainAutomationCoordinatorBridge::parseVerdict(const QString &value)
{
    const QString lower = value.toLower();
    if (lower == QLatin1String("approved"))
        return ReviewVerdict::approved;
    if (lower == QLatin1String("needs_changes") || lower == QLatin1String("needschanges"))
        return ReviewVerdict::needsChanges;
    if (lower == QLatin1String("rejected"))
        return ReviewVerdict::rejected;
    return std::nullopt;
}

// Returns the text between the first begin marker and the next end marker, trimmed at both ends
// but with its inner line breaks kept. Without the end marker there is no feedback, rather than
// the rest of the message.
std::optional<QString> MainAutomationCoordinatorBridge::blockFeedback(const QString &text)
{
    const int begin = text.indexOf(kBlockBegin);
    if (begin < 0)
        return std::nullopt;
    const int start = begin + kBlockBegin.size();
    const int end = text.indexOf(kBlockEnd, start);
    if (end < 0)
        return std::nullopt;
    return trimmed(text.mid(start, end - start), true);
}

QList<MainAutomationCoordinatorBridge::CoordinatorSignal>
MainAutomationCoordinatorBridge::parseSignals(const QString &text)
{
    QList<CoordinatorSignal> out;
    if (!text.contains(kMarkerPrefix))
        return out;
    // The block is read from the whole text beforehand, so it reaches the first valid verdict even
    // when it stands below that line. A one-line feedback marker met before the verdict replaces
    // it.
    std::optional<QString> pending = blockFeedback(text);
    static const QString ready = QStringLiteral("READY_FOR_VALIDATION");
    static const QString feedbackKey = QStringLiteral("REVIEW_FEEDBACK=");
    static const QString verdictKey = QStringLiteral("REVIEW_VERDICT=");
    for (const QString &raw : splitLines(text)) {
        // An indented marker counts, but one inside a sentence does not, because the line must
        // begin with the prefix and end with the bracket.
        const QString line = trimmed(raw, false);
        if (!line.startsWith(kMarkerPrefix) || !line.endsWith(QLatin1Char(']'))
            || line.size() < kMarkerPrefix.size() + 1)
            continue;
        // Cuts off the 9-character prefix and the closing bracket:
        // "[CORVANE:REVIEW_VERDICT=approved]" has 33 characters, and the 23 from position 9 are
        // the body.
        const QString body = line.mid(kMarkerPrefix.size(), line.size() - kMarkerPrefix.size() - 1);
        if (body == ready) {
            out.append(CoordinatorSignal::readyForValidation());
        } else if (body.startsWith(feedbackKey)) {
            pending = body.mid(feedbackKey.size());
        } else if (body.startsWith(verdictKey)) {
            if (const auto verdict = parseVerdict(body.mid(verdictKey.size()))) {
                out.append(CoordinatorSignal::reviewVerdict(*verdict, pending));
                // Feedback belongs to one verdict: a second one in the same text gets none unless
                // a new feedback line comes between. An unreadable verdict leaves the feedback for
                // the next.
                pending.reset();
            }
        }
    }
    return out;
}

} // namespace corvane
