#pragma once

#include "platform/store/Record.h"
#include "services/RepeatingRefresh.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Chat;
class Clock;
class TimerHandle;

// One embedded terminal as the terminals overview lists it.
struct TerminalInfo {
    QUuid id;
    QString name;
    QUrl workingDirectory;
    bool isRunning = false; // its shell has at least one descendant process
    QDateTime createdAt;
    QUuid chatId; // new for every entry on every refresh; names no chat
    QString chatName; // the workspace name, else "Workspace"
    std::optional<QString> projectName;
    std::optional<QUuid> workspaceId;
    std::optional<QString> workspaceName;
    std::optional<QString> profileColorHex;
};

// What the registry reads of one workspace's terminal panel (main thread).
class TerminalPanelView
{
public:
    struct Terminal {
        QUuid id;
        QString name;
        QUrl workingDirectory;
        QDateTime createdAt;
        // The shell's process id; none without a terminal controller, view or shell process.
        std::optional<qint64> shellPid;
    };
    virtual ~TerminalPanelView() = default;
    virtual QList<Terminal> terminals() const = 0; // in panel order
    // Kills the shell's children, ends the shell and closes the terminal's tab.
    virtual void terminateSession(const QUuid &terminalId) = 0;
};

// What the registry reads of the session registry; the shell connects it to SessionManager.
class TerminalRegistrySource
{
public:
    virtual ~TerminalRegistrySource() = default;
    virtual std::map<QUuid, std::shared_ptr<TerminalPanelView>> workspaceTerminals() const = 0;
    // The chat record of every live session (null when a session has none).
    virtual std::vector<store::Ref<Chat>> sessionChats() const = 0;
    virtual std::shared_ptr<TerminalPanelView> existingTerminalPanel(const QUuid &workspaceId) const = 0;
};

// The flat list of the embedded terminals of all workspaces, labelled with their workspace,
// project and profile colour, and whether a command runs in each. The terminals overview owns one.
// Main thread; the process-table walk runs on a worker thread.
class TerminalService : public QObject
{
    Q_OBJECT
public:
    explicit TerminalService(TerminalRegistrySource &source, Clock *clock = nullptr,
                             QObject *parent = nullptr);
    ~TerminalService() override;

    const QList<TerminalInfo> &terminals() const { return m_terminals; }
    bool isLoading() const { return m_isLoading; }
    bool hasRefreshTask() const { return m_autoRefresh.isRunning(); }

    void refresh();
    void startAutoRefresh(double intervalSeconds);
    void stopAutoRefresh();
    void stopTerminal(const TerminalInfo &terminal);

    QCoro::Task<QList<TerminalInfo>> collectTerminals();

Q_SIGNALS:
    void terminalsChanged();
    void isLoadingChanged();
    void refreshTaskChanged();

private:
    static QCoro::Task<> runRefresh(QPointer<TerminalService> self);
    Clock &clock() const;
    void setLoading(bool loading);

    TerminalRegistrySource &m_source;
    Clock *m_clock;
    QList<TerminalInfo> m_terminals;
    bool m_isLoading = false;
    RepeatingRefresh m_autoRefresh;
    std::vector<std::unique_ptr<TimerHandle>> m_delayedRefreshes;
};

} // namespace corvane
