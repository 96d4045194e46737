#pragma once

#include "services/TerminalService.h"
#include "session/WorkspaceServices.h"
#include "ui/terminals/TerminalProcesses.h"
#include "ui/terminals/TerminalViewController.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QListView;
class QToolButton;
class QWidget;

namespace corvane {

class Clock;
class TerminalEndings;
class TerminalSession;
class TerminalSessionListModel;
class TerminalSessionRowView;
class TimerHandle;

// The terminal area of one workspace: the list of its terminal sessions with a "+" button, a
// divider that sets the list's width, and the active session's terminal. Nothing of it is stored.
// Main thread.
class TerminalPanelViewController
    : public QObject
    , public WorkspaceTerminalPanel
    , public TerminalPanelView
{
    Q_OBJECT
public:
    static constexpr int defaultListWidth = 180;
    static constexpr int minListWidth = 120;
    static constexpr int maxListWidth = 300;
    static constexpr qint64 commandDelayMs = 500;
    static constexpr qint64 closeDelayMs = 300;

    explicit TerminalPanelViewController(QString workingDirectory, Clock *clock = nullptr,
                                         TerminalViewController::EnvironmentSource environment = {},
                                         QObject *parent = nullptr);
    ~TerminalPanelViewController() override;

    // WorkspaceTerminalPanel
    void terminateAllSessions() override;
    void terminateAllSessionsBeforeQuit() override;
    QWidget *widget() override;
    void showActiveTerminal() override { restoreActiveSession(); }
    void addSessionIfEmpty() override;
    // Terminals added from now on start their shells for this profile.
    void setProfile(const std::optional<AgentProfile> &profile) override { m_profile = profile; }
    void runAction(const QString &name, const QString &script) override
    {
        runCommandInNewSession(name, script);
    }

    // TerminalPanelView
    QList<Terminal> terminals() const override;
    void terminateSession(const QUuid &terminalId) override;

    const std::vector<std::shared_ptr<TerminalSession>> &sessions() const { return m_sessions; }
    TerminalViewController *controller(const QUuid &sessionId) const;
    std::optional<QUuid> activeSessionId() const { return m_activeSessionId; }
    const QString &workingDirectory() const { return m_workingDirectory; }

    QUuid addSession(const std::optional<QString> &name = std::nullopt);
    void selectSession(const QUuid &sessionId);
    void renameSession(const QUuid &sessionId, const QString &text);
    // By value: the id given is often the one of the session it removes.
    void closeSession(QUuid sessionId);
    void restoreActiveSession();
    void runCommandInNewSession(const QString &name, const QString &command);

    int listWidth() const { return m_listWidth; }
    // A drag of the divider by `dx` logical pixels.
    void dragDivider(int dx);

    QListView *listView() const { return m_listView; }
    QToolButton *addButton() const { return m_addButton; }
    QWidget *terminalPane() const { return m_terminalPane; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &clock() const;
    void buildView();
    void applyColors();
    void reloadList();
    void selectActiveRow();
    qsizetype indexOf(const QUuid &sessionId) const;
    void detachController(TerminalViewController *controller);
    void endControllers(const std::vector<TerminalViewController *> &controllers);
    void clearSessions();
    void closeTab(const QUuid &sessionId);
    void removeLastSession(const QUuid &sessionId);
    void setRunning(TerminalViewController *controller, bool running);
    void schedule(qint64 delayMs, std::function<void()> callback);

    QString m_workingDirectory;
    Clock *m_clock;
    TerminalViewController::EnvironmentSource m_environment;
    std::optional<AgentProfile> m_profile;
    std::vector<std::shared_ptr<TerminalSession>> m_sessions;
    std::map<QUuid, TerminalViewController *> m_controllers;
    std::optional<QUuid> m_activeSessionId;
    int m_listWidth = defaultListWidth;

    QPointer<QWidget> m_view;
    QWidget *m_listPane = nullptr;
    QToolButton *m_addButton = nullptr;
    QListView *m_listView = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_terminalPane = nullptr;
    TerminalSessionListModel *m_model = nullptr;
    TerminalSessionRowView *m_rows = nullptr;
    bool m_reloading = false;
    std::vector<std::unique_ptr<TimerHandle>> m_timers;

    // Ends terminals for the panel and outlives it until they have ended.
    TerminalEndings *m_endings = nullptr;
};

} // namespace corvane
