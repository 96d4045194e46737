#pragma once

#include "services/RepeatingRefresh.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvane {

class Clock;
class TimerHandle;

// One listening TCP port of a local process.
struct PortInfo {
    QString id; // "<pid>:<port>"
    qint64 port = 0;
    qint64 pid = 0;
    QString processName;
    QString address; // "*", an IPv4 address or an IPv6 address without brackets
    std::optional<QString> workingDirectory;
    std::optional<QString> projectName;
    std::optional<QString> profileColorHex;

    // "localhost" for the wildcard addresses.
    QString displayAddress() const;
    bool operator==(const PortInfo &) const = default;
};

// The listening TCP ports of local processes, attributed to the user's projects by the working
// directory of the listening process (or of its parent). The listening-ports tool owns one per page.
// Its fields live on the main thread; `lsof` and the /proc reads run on a worker thread.
class PortService : public QObject
{
    Q_OBJECT
public:
    struct ProjectScope {
        QString name;
        QList<QUrl> paths; // project folder first, then its worktrees
        std::optional<QString> profileColorHex;
        bool operator==(const ProjectScope &) const = default;
    };
    struct ResolvedScope {
        QString name;
        QStringList paths;
        std::optional<QString> profileColorHex;
    };
    struct Match {
        QString name;
        std::optional<QString> profileColorHex;
    };
    // How the system is read; tests point these at fakes.
    struct Environment {
        QString lsofPath = QStringLiteral("/usr/bin/lsof");
        std::function<std::optional<qint64>(qint64)> parentPID; // default: /proc/<pid>/stat
        Clock *clock = nullptr; // default: the system clock
        // An lsof that runs longer is ended (SIGTERM, then SIGKILL after the grace) and fails the refresh.
        int lsofTimeoutMs = 10000;
        int lsofKillGraceMs = 1000;
    };
    class LaunchError : public std::runtime_error
    {
    public:
        explicit LaunchError(const QString &description)
            : std::runtime_error(description.toStdString())
        {
        }
    };

    explicit PortService(QObject *parent = nullptr);
    PortService(Environment environment, QObject *parent = nullptr);
    ~PortService() override;

    const QList<PortInfo> &ports() const { return m_ports; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const QList<ProjectScope> &projectScopes() const { return m_projectScopes; }
    void setProjectScopes(const QList<ProjectScope> &scopes) { m_projectScopes = scopes; }
    bool hasRefreshTask() const { return m_autoRefresh.isRunning(); }

    void refresh();
    void startAutoRefresh(double intervalSeconds);
    void stopAutoRefresh();
    void refreshAfterDelay();

    // Sends SIGTERM to the port's process if it is still the process that was listed, then
    // refreshes after the short delay. Returns whether the signal was sent.
    QCoro::Task<bool> stopProcess(PortInfo port);

    // The steps of a refresh, public for tests. `fetchListeningPorts` blocks: call it off the main thread.
    static QList<PortInfo> fetchListeningPorts(const QList<ProjectScope> &scopes,
                                               const Environment &environment,
                                               QHash<qint64, quint64> *startTimes = nullptr);
    static QList<PortInfo> parseListeningSockets(const QString &output);
    static std::optional<std::pair<QString, qint64>> parseAddressAndPort(const QString &name);
    static QMap<qint64, QString> parseWorkingDirectories(const QString &output);
    static QList<ResolvedScope> resolveScopes(const QList<ProjectScope> &scopes);
    static std::optional<Match> matchProject(const QString &workingDirectory,
                                             const QList<ResolvedScope> &scopes);

Q_SIGNALS:
    void portsChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void refreshTaskChanged();

private:
    static QCoro::Task<> runRefresh(QPointer<PortService> self, QList<ProjectScope> scopes,
                                    Environment environment);
    Clock &clock() const;
    void setLoading(bool loading);
    void setLastError(const std::optional<QString> &error);

    Environment m_environment;
    QList<PortInfo> m_ports;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    QList<ProjectScope> m_projectScopes;
    RepeatingRefresh m_autoRefresh;
    std::unique_ptr<TimerHandle> m_delayedRefresh;
    QHash<qint64, quint64> m_startTimes; // of the listed processes, for a safe stop
};

} // namespace corvane
