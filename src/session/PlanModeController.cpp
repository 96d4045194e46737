/*
 * Follows an agent through planning: while a plan is active, the planning tools it calls become a
 * task list and a plan text, and the name of the last tool taken is kept until takeHiddenToolName
 * hands it over. When the agent asks to leave planning, the plan text is settled from a written
 * file, the disk or the request, and the request is stored. approve or reject then takes that
 * stored request, which also removes it from the permission broker, and answers the agent. Views
 * hear of changes through planDidChange; notifyPlanStateChanged adds a log line and a posted
 * notification.
 */
#include "agent/AgentProfile.h"
#include "agent/AgentRuntime.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "session/ChatSession.h"
#include "session/PlanModeController.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"
#include "session/SessionText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>
#include <QVariantMap>

namespace corvane {

namespace {

// A missing key and a value of another type both give nullopt, while an empty string is a value.
// TaskUpdate relies on this: a "subject" of "" overwrites the old one, an absent "subject" keeps
// it.
std::optional<QString> stringValue(const QJsonObject &input, const char *key)
{
    const QJsonValue value = input.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// All or nothing: ["1", 2] gives nullopt rather than a list with "1" in it. An empty array gives
// an empty list.
std::optional<QStringList> stringList(const QJsonObject &input, const char *key)
{
    const QJsonValue value = input.value(QLatin1String(key));
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        list << entry.toString();
    }
    return list;
}

// Judges the text of the path alone and is case-sensitive: "docs/notes.md" counts, "docs/notes.MD"
// does not. Where the file really lies is checked in readPlanFile, before anything is read.
bool isPlanFile(const QString &path)
{
    return path.contains(QLatin1String(".claude/plans/")) || path.endsWith(QLatin1String(".md"));
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("Bool");
    case QJsonValue::Double:
        return QStringLiteral("Double");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Dictionary");
    // Covers a null value and also a missing one, which QJsonObject::value returns as undefined.
    default:
        return QStringLiteral("Null");
    }
}

// The path must already be canonical, since only the folder is resolved here. The added slash
// keeps siblings apart: with the folder "/work/app", "/work/app/plan.md" is inside and
// "/work/app2/plan.md" is not. A folder that does not exist resolves to an empty path and contains
// nothing.
bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString base = QFileInfo(folder).canonicalFilePath();
    return !base.isEmpty() && path.startsWith(base + QLatin1Char('/'));
}

// The plans folder of the chat's profile when it has a configuration folder of its own (the
// tool writes plans there); none for a profile on the inherited folder.
std::optional<QString> profilePlansFolder(const store::Ref<Chat> &chat)
{
    if (!chat)
        return std::nullopt;
    // The chat's own project comes first; the workspace's project is asked only when the chat has
    // none.
    store::Ref<Project> project = chat->project();
    if (!project && chat->workspace())
        project = chat->workspace()->project();
    const store::Ref<Profile> profile = project ? project->profile() : nullptr;
    const std::optional<QString> folder
        = profile ? profile_folders::ownClaudeFolder(profile->configDirPath()) : std::nullopt;
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/plans");
}

} // namespace

PlanModeController::PlanModeController(ChatSession &session)
    : m_session(session)
{
}

PlanModeController::~PlanModeController() = default;

void PlanModeController::log(const QString &text) const
{
    m_session.log(text);
}

std::optional<QString> PlanModeController::takeHiddenToolName()
{
    std::optional<QString> name = std::move(m_currentHiddenToolName);
    // Moving from an optional leaves it holding a moved-from string, so without the reset a second
    // take would still return a name.
    m_currentHiddenToolName.reset();
    return name;
}

void PlanModeController::appendText(const QString &text, bool newBlock)
{
    if (!m_planState.isActive)
        return;
    // The break goes only between blocks: a first block flagged as new starts the text without a
    // leading break.
    if (newBlock && !m_planState.accumulatedText.isEmpty())
        m_planState.accumulatedText += session_text::paragraphBreak();
    m_planState.accumulatedText += text;
    planDidChange();
}


// Only "EnterPlanMode" is taken while no plan is active. A false return leaves the hidden tool
// name as it was; a true return has recorded the name, even when the input could not be used and
// the state did not change.
bool PlanModeController::handlePlanTool(const QString &name, const QJsonObject &input)
{
    bool notify = false;
    if (name == QLatin1String("EnterPlanMode")) {
        m_planState.isActive = true;
        notify = true;
    } else if (!m_planState.isActive) {
        return false;
    } else if (name == QLatin1String("TaskCreate")) {
        PlanTask task;
        // The id is the task's position counted from 1: with two tasks in the list the new one
        // gets "3". TaskUpdate finds the task again by this text.
        task.id = QString::number(m_planState.tasks.size() + 1);
        task.subject = stringValue(input, "subject").value_or(QStringLiteral("Task"));
        task.description = stringValue(input, "description").value_or(QString());
        task.activeForm = stringValue(input, "activeForm");
        m_planState.tasks.append(task);
        notify = true;
    } else if (name == QLatin1String("TaskUpdate")) {
        // An unknown or missing id matches no task made by TaskCreate; the call then changes
        // nothing but is still hidden and announced.
        const QString taskId = stringValue(input, "taskId").value_or(QString());
        for (PlanTask &task : m_planState.tasks) {
            if (task.id != taskId)
                continue;
            // A status that enumFromRaw cannot parse leaves the task's old status in place.
            if (const auto status = stringValue(input, "status"))
                if (const auto parsed = enumFromRaw<PlanTask::Status>(*status))
                    task.status = *parsed;
            if (const auto subject = stringValue(input, "subject"))
                task.subject = *subject;
            if (const auto description = stringValue(input, "description"))
                task.description = *description;
            if (const auto activeForm = stringValue(input, "activeForm"))
                task.activeForm = *activeForm;
            // The two dependency lists are added to, whereas the fields above are replaced.
            if (const auto blocks = stringList(input, "addBlocks"))
                task.blocks += *blocks;
            if (const auto blockedBy = stringList(input, "addBlockedBy"))
                task.blockedBy += *blockedBy;
            break;
        }
        notify = true;
    } else if (name == QLatin1String("TaskList") || name == QLatin1String("TaskGet")
               || name == QLatin1String("ExitPlanMode")) {
        // These are hidden without touching the plan. The approval that "ExitPlanMode" needs is
        // set up separately, in handleExitPlanModeRequest.
        notify = false;
    } else if (name == QLatin1String("TodoWrite")) {
        const QJsonValue todos = input.value(QLatin1String("todos"));
        // One entry that is not an object rejects the whole list, and the tasks kept so far stay.
        // An empty array is valid and clears them.
        bool parsed = todos.isArray();
        if (parsed)
            for (const QJsonValue &entry : todos.toArray())
                parsed = parsed && entry.isObject();
        if (!parsed) {
            // Only the key names go to the log, not the values the tool passed.
            QStringList keys;
            for (const QString &key : input.keys())
                keys << QLatin1Char('"') + key + QLatin1Char('"');
            log(QStringLiteral(" TodoWrite: failed to parse todos, inputKeys=[")
                + keys.join(QStringLiteral(", ")) + QLatin1Char(']'));
            if (input.contains(QLatin1String("todos")))
                log(QStringLiteral(" TodoWrite: todos type=") + jsonTypeName(todos));
        } else {
            // Each accepted list replaces the previous one entirely, so this must come after the
            // check above.
            m_planState.tasks.clear();
            int number = 0;
            for (const QJsonValue &entry : todos.toArray()) {
                const QJsonObject todo = entry.toObject();
                ++number;
                PlanTask task;
                // The first of "content", "subject" and "text" that is a string wins, even if it
                // is empty; "Task" stands in only when none is.
                task.subject
                    = stringValue(todo, "content")
                          .value_or(
                              stringValue(todo, "subject")
                                  .value_or(stringValue(todo, "text").value_or(QStringLiteral("Task"))));
                const QString status = stringValue(todo, "status").value_or(QString());
                // A missing or unknown status counts as pending.
                task.status = status == QLatin1String("completed") ? PlanTask::Status::completed
                    : status == QLatin1String("in_progress")       ? PlanTask::Status::inProgress
                                                                   : PlanTask::Status::pending;
                task.activeForm = stringValue(todo, "activeForm");
                task.id = stringValue(todo, "id").value_or(QStringLiteral("todo-%1").arg(number));
                m_planState.tasks.append(task);
            }
            log(QStringLiteral(" TodoWrite parsed %1 tasks").arg(m_planState.tasks.size()));
            notify = true;
        }
    } else if (name == QLatin1String("Write")) {
        const QString content = stringValue(input, "content").value_or(QString());
        const QString path = stringValue(input, "file_path").value_or(QString());
        // Returning false leaves a write of any other file, or one without content, to the caller
        // as an ordinary tool.
        if (content.isEmpty() || !isPlanFile(path))
            return false;
        m_planState.planContent = content;
        m_planState.planFilePath = path;
        // The written file now is the plan, so the text streamed before it is dropped.
        m_planState.accumulatedText.clear();
        notify = true;
    } else if (name == QLatin1String("Edit")) {
        const QString path = stringValue(input, "file_path").value_or(QString());
        if (!isPlanFile(path))
            return false;
        m_planState.planFilePath = path;
        // Only the views are told here; notify stays false, so an edit posts no notification.
        planDidChange();
        // Paths are the tool's input: the log gets their size only.
        log(QStringLiteral(" Edit targeting plan file (%1 chars path), will read from disk at ExitPlanMode")
                .arg(path.size()));
    } else {
        return false;
    }
    if (notify)
        notifyPlanStateChanged();
    m_currentHiddenToolName = name;
    return true;
}

std::optional<QString> PlanModeController::readPlanFile(const QString &path)
{
    // Only a regular file inside the workspace or a plans folder, and not a large one.
    const QFileInfo info(path);
    // Resolves links and "..", so a link inside the workspace is judged by where it points. The
    // result is empty when the file does not exist.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    QStringList folders = m_session.registry().environment().planFolders;
    const std::optional<QString> profileFolder = profilePlansFolder(m_session.chat());
    // The home folder is a fallback for when neither the environment nor the profile names a plans
    // folder. This test has to precede the profile folder being added, and with a profile folder
    // alone the home folder is not allowed.
    if (folders.isEmpty() && !profileFolder)
        folders << AppPaths::home() + QStringLiteral("/.claude/plans");
    if (profileFolder)
        folders << *profileFolder;
    bool allowed = isInside(canonical, m_session.workingDirectory);
    for (const QString &folder : std::as_const(folders))
        allowed = allowed || isInside(canonical, folder);
    if (!allowed) {
        log(QStringLiteral(" plan file outside the workspace and plans folders (%1 chars path)")
                .arg(path.size()));
        return std::nullopt;
    }
    // Reads the resolved path that was checked, not the one given. The limit of 1024 * 1024 is
    // 1048576 bytes.
    const RegularFileRead read = readRegularFile(canonical, maxPlanFileBytes);
    if (!read.ok()) {
        log(QStringLiteral(" plan file not read (%1 chars path): %2").arg(path.size()).arg(read.reason));
        return std::nullopt;
    }
    return decodeUtf8(read.bytes);
}

// Settles the plan in order of preference: content already held, then the file on disk, then the
// plan in the request. If none gives text, the streamed text is left in place. The approval is
// asked for in every case.
void PlanModeController::handleExitPlanModeRequest(const AgentPermissionRequest &request)
{
    if (!m_planState.planContent && m_planState.planFilePath) {
        const QString given = *m_planState.planFilePath;
        // A relative path is taken from the working directory: "plans/a.md" in "/work/app" becomes
        // "/work/app/plans/a.md".
        const QString path = given.startsWith(QLatin1Char('/'))
            ? given
            : m_session.workingDirectory + QLatin1Char('/') + given;
        const std::optional<QString> text = readPlanFile(path);
        // An empty file counts as unread and leaves planContent unset, so the plan in the request
        // can still be used.
        if (!text || text->isEmpty()) {
            log(QStringLiteral(" Failed to read plan file from disk (%1 chars path)").arg(path.size()));
        } else {
            m_planState.planContent = *text;
            m_planState.accumulatedText.clear();
            log(QStringLiteral(" Read plan content from disk (%1 chars)").arg(session_text::length(*text)));
        }
    }
    // Without a plan file, the plan the tool passes with its request is the plan shown, not the
    // text it streamed while planning.
    const std::optional<QString> given = stringValue(request.toolInput, "plan");
    // Trimming serves only the test for blank text; the plan is stored with its spacing as given.
    if ((!m_planState.planContent || m_planState.planContent->isEmpty()) && given
        && !given->trimmed().isEmpty()) {
        m_planState.planContent = *given;
        m_planState.accumulatedText.clear();
        log(QStringLiteral(" Plan given with the request (%1 chars)").arg(session_text::length(*given)));
    }
    m_planState.isAwaitingApproval = true;
    // The id and the input are kept together because approve sends both back to the agent. They
    // are stored before the window is requested, so it can find them whenever the callback runs.
    m_pendingApprovalRequestId = request.requestId;
    m_pendingApprovalToolInput = request.toolInput;
    notifyPlanStateChanged();
    m_session.updateComposerStatus();
    if (SessionNotifier *notifier = m_session.registry().environment().notifier)
        notifier->notifyPermissionNeeded(m_session.m_chatName.peek(), m_session.chatId,
                                         QStringLiteral("ExitPlanMode"));
    m_session.later([this](ChatSession &) { showApprovalWindow(); });
}

void PlanModeController::showApprovalWindow()
{
    // The member is emptied before close runs, so a call that comes back here during the close
    // finds no window to close again.
    if (auto old = std::move(m_approvalWindow))
        old->close();
    if (FloatingPromptPresenter *prompts = m_session.registry().environment().prompts)
        m_approvalWindow = prompts->presentPlanApproval(m_session);
}

void PlanModeController::closeApprovalWindow()
{
    if (auto window = std::move(m_approvalWindow))
        window->close();
}

// Taking clears the stored request before any answer is sent, so a second approve or reject gets
// nullopt and the agent is not answered twice. Both the plan and the broker's list are updated
// before either set of observers is told.
std::optional<PlanModeController::PendingApproval> PlanModeController::takePendingApproval()
{
    if (!m_pendingApprovalRequestId)
        return std::nullopt;
    PendingApproval pending { *m_pendingApprovalRequestId, m_pendingApprovalToolInput };
    m_pendingApprovalRequestId.reset();
    m_pendingApprovalToolInput.reset();
    PermissionBroker &permissions = m_session.m_permissions;
    permissions.eraseRequest(pending.requestId);
    planDidChange();
    permissions.requestsDidChange();
    return pending;
}

// Unlike reject, this keeps the plan and its tasks and only ends the waiting.
void PlanModeController::approve()
{
    log(QStringLiteral(" handlePlanApproval"));
    m_planState.isAwaitingApproval = false;
    notifyPlanStateChanged();
    const std::optional<PendingApproval> pending = takePendingApproval();
    // Without a waiting request no answer is sent and the activity state stays; only the flag
    // above has been cleared and announced.
    if (!pending)
        return;
    // The tool input received with the request goes back with the approval. Without an adapter
    // nothing is sent, but the steps below still run, as the request has already been taken.
    if (AgentAdapter *adapter = m_session.adapter())
        adapter->respondToPermission(pending->requestId, PermissionDecision::allow(), pending->toolInput);
    m_session.setActivityState(ChatActivityState::processing);
    m_session.m_transcript.showThinkingIndicator();
    m_session.updateComposerStatus();
    m_session.later([this](ChatSession &) { closeApprovalWindow(); });
    m_session.announceMessagesChanged();
}

void PlanModeController::reject()
{
    log(QStringLiteral(" handlePlanRejection"));
    // Drops the plan even when no request waits. The request id and input are held outside the
    // plan state, so they are still there to be taken below.
    m_planState.reset();
    notifyPlanStateChanged();
    const std::optional<PendingApproval> pending = takePendingApproval();
    if (!pending)
        return;
    if (AgentAdapter *adapter = m_session.adapter())
        adapter->respondToPermission(pending->requestId,
                                     PermissionDecision::deny(QStringLiteral("User rejected the plan")), std::nullopt);
    m_session.updateComposerStatus();
    m_session.later([this](ChatSession &) { closeApprovalWindow(); });
    m_session.announceReady();
}

void PlanModeController::edit(const std::function<void(PlanState &)> &edit)
{
    // The parameter hides the method of the same name, so this calls the caller's function and
    // does not recurse. An empty function would throw std::bad_function_call.
    edit(m_planState);
    notifyPlanStateChanged();
}

// Touches only the plan state: a stored approval request and an open window stay, and have
// clearPendingApproval and closeApprovalWindow for that.
void PlanModeController::resetIfActive(bool announce)
{
    if (!m_planState.isActive)
        return;
    m_planState.reset();
    if (announce)
        notifyPlanStateChanged();
}

// Sends no answer and leaves isAwaitingApproval and the broker's pending list alone, unlike
// takePendingApproval.
void PlanModeController::clearPendingApproval()
{
    m_pendingApprovalRequestId.reset();
    m_pendingApprovalToolInput.reset();
}

void PlanModeController::notifyPlanStateChanged()
{
    planDidChange();
    // Logs flags and a count, not the plan's text.
    log(QStringLiteral(" notifyPlanStateChanged: isActive=%1, tasks=%2, hasContent=%3, hasAccumulatedText=%4")
            .arg(session_text::boolText(m_planState.isActive))
            .arg(m_planState.tasks.size())
            .arg(session_text::boolText(m_planState.planContent.has_value()),
                 session_text::boolText(!m_planState.accumulatedText.isEmpty())));
    // Captures nothing and works on the session it is handed. The notification carries only the
    // chat id, so a receiver has to read the plan state itself. The environment's centre is
    // preferred, with the shared one used when none is set.
    m_session.later([](ChatSession &session) {
        NotificationCenter *centre = session.registry().environment().notificationCenter;
        (centre ? *centre : NotificationCenter::shared())
            .post(QString::fromLatin1(PlanState::didChangeNotification),
                  QVariantMap {
                      { QString::fromLatin1(PlanState::chatIdKey), QVariant::fromValue(session.chatId) } });
    });
}

} // namespace corvane
