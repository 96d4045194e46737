/*
 * Builds the terminal list in one pass and announces it by signal. refresh() raises the loading
 * flag and queues runRefresh(), which awaits collectTerminals(), stores the result, emits and
 * lowers the flag. The collection reads panels and chats first, then hands a copy of the shell
 * process ids to a worker thread, so the source is not used once the wait begins. stopTerminal()
 * ends one session through its panel and schedules a later refresh() so the list catches up.
 */
#include "services/TerminalService.h"

#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "services/ProcessIdentity.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace corvane {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TerminalService::TerminalService(TerminalRegistrySource &source, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_clock(clock)
    , m_autoRefresh(
          this, [this] { refresh(); }, [this] { Q_EMIT refreshTaskChanged(); })
{
}

// Defined here because the header only forward declares TimerHandle, and destroying a unique_ptr
// needs the complete type.
TerminalService::~TerminalService() = default;

Clock &TerminalService::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

void TerminalService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

QCoro::Task<QList<TerminalInfo>> TerminalService::collectTerminals()
{
    QList<TerminalInfo> list;
    QList<std::optional<qint64>> shells;
    for (const auto &[workspaceId, panel] : m_source.workspaceTerminals()) {
        if (!panel)
            continue;
        // Declared inside the loop so that a workspace without a matching chat gets no labels, not
        // those of the workspace before it.
        std::optional<QString> workspaceName, projectName, colorHex;
        for (const auto &chat : m_source.sessionChats()) {
            if (!chat)
                continue;
            const auto workspace = chat->workspace();
            if (!workspace || workspace->id() != workspaceId)
                continue;
            workspaceName = workspace->name();
            auto project = workspace->project();
            // The workspace's own project wins; the chat's project is used only when the workspace
            // has none.
            if (!project)
                project = chat->project();
            if (project) {
                projectName = project->name();
                if (const auto profile = project->profile())
                    colorHex = profile->colorHex();
            }
            // The first chat found in this workspace supplies the labels; later ones are ignored.
            break;
        }
        for (const TerminalPanelView::Terminal &terminal : panel->terminals()) {
            TerminalInfo info;
            info.id = terminal.id;
            info.name = terminal.name;
            info.workingDirectory = terminal.workingDirectory;
            info.createdAt = terminal.createdAt;
            info.chatId = QUuid::createUuid();
            info.chatName = workspaceName.value_or(QStringLiteral("Workspace"));
            info.projectName = projectName;
            info.workspaceId = workspaceId;
            info.workspaceName = workspaceName;
            info.profileColorHex = colorHex;
            list << info;
            // list and shells grow together, so index i means the same terminal in both. The flags
            // returned by the worker rely on this.
            shells << terminal.shellPid;
        }
    }

    // The process table is read once per refresh, off the main thread.
    QFuture<QList<bool>> running = QtConcurrent::run([shells] {
        const std::vector<ProcessIdentity::Entry> table = ProcessIdentity::snapshot();
        QList<bool> result;
        // A missing or non-positive pid yields false but still adds an entry, which keeps the
        // positions aligned. A shell sitting at its prompt with no child process also yields
        // false.
        for (const auto &pid : shells)
            result << (pid && *pid > 0 && !ProcessIdentity::descendantPIDs(table, *pid).isEmpty());
        return result;
    });
    // The service may be destroyed during this wait. The rest of this coroutine uses only its own
    // locals, and runRefresh() checks its guarded pointer again before storing anything.
    const QList<bool> flags = co_await running;
    for (qsizetype i = 0; i < list.size() && i < flags.size(); ++i)
        list[i].isRunning = flags.at(i);

    // Sorting must come after the flags are assigned, because they match by position. Equal
    // creation times keep their order: by workspace id, then by panel order.
    std::stable_sort(list.begin(), list.end(),
                     [](const TerminalInfo &a, const TerminalInfo &b) { return a.createdAt < b.createdAt; });
    co_return list;
}

void TerminalService::refresh()
{
    // A call made while a refresh is pending or running is dropped, not queued.
    if (m_isLoading)
        return;
    setLoading(true);
    // The collection starts from the event loop, so calls in a row find it pending.
    QPointer<TerminalService> self(this);
    QMetaObject::invokeMethod(
        this, [self] { runRefresh(self); }, Qt::QueuedConnection);
}

QCoro::Task<> TerminalService::runRefresh(QPointer<TerminalService> self)
{
    if (!self)
        co_return;
    auto task = self->collectTerminals();
    QList<TerminalInfo> list = co_await std::move(task);
    if (!self)
        co_return;
    // The list is stored before the signal, so handlers read the new one. Loading is still true
    // while they run, so a refresh() called directly from a handler does nothing.
    self->m_terminals = list;
    Q_EMIT self->terminalsChanged();
    self->setLoading(false);
}

void TerminalService::startAutoRefresh(double intervalSeconds)
{
    m_autoRefresh.start(clock(), intervalSeconds);
}

void TerminalService::stopAutoRefresh()
{
    m_autoRefresh.stop();
}

void TerminalService::stopTerminal(const TerminalInfo &terminal)
{
    const QString id = uuidText(terminal.id);
    qInfo().noquote()
        << QStringLiteral("[TerminalService] stopTerminal called for %1 (id: %2)").arg(terminal.name, id);
    std::shared_ptr<TerminalPanelView> panel;
    if (terminal.workspaceId)
        panel = m_source.existingTerminalPanel(*terminal.workspaceId);
    // A terminal without a workspace id ends up in the else branch too, as no panel is looked up
    // for it.
    if (panel) {
        qInfo().noquote()
            << QStringLiteral("[TerminalService] Found workspace panel, calling terminateSession(withId: %1)")
                   .arg(id);
        panel->terminateSession(terminal.id);
    } else {
        qInfo().noquote() << QStringLiteral(
                                 "[TerminalService] ERROR: No workspace terminal panel found for terminal ")
                + id;
    }
    QPointer<TerminalService> self(this);
    // Handles of timers that have fired are dropped here, so the vector does not grow with each
    // stop. The new refresh is scheduled whether or not a panel was found.
    std::erase_if(m_delayedRefreshes, [](const auto &timer) { return !timer->isActive(); });
    m_delayedRefreshes.push_back(clock().schedule(500, this, [self] {
        if (self)
            self->refresh();
    }));
}

} // namespace corvane
