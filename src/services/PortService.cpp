/*
 * Lists listening TCP ports by running lsof and parsing its text, then keeps those whose process,
 * or its parent, works inside a project folder. A refresh copies the scopes and the environment,
 * does the blocking work on a worker thread, and returns to the service to publish ports, start
 * times or an error. The loading flag spans the whole run and keeps refreshes from overlapping.
 * Stopping a process relies on the start times saved by the last successful refresh, and is
 * followed by a delayed refresh that shows the result.
 */
#include "services/PortService.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/ProcessIdentity.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace corvane {

namespace {

// The pattern refuses surrounding blanks, which toLongLong() would accept. The conversion can
// still fail after it: "99999999999999999999" is all digits but does not fit 64 bits.
std::optional<qint64> decimalInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Runs lsof to its end (on the refresh's worker thread); none when it cannot be started (with
// the reason in `error`). One that does not finish within the limit is ended with its process
// group and fails the refresh, so a hung lsof cannot stall every later one.
std::optional<QByteArray> runLsof(const QString &program, const QStringList &arguments,
                                  const PortService::Environment &environment, QString *error)
{
    ChildProcess process;
    // Only standard output is parsed, so lsof's warnings are dropped, and it gets no input to wait
    // for.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        if (error)
            *error = QStringLiteral("Could not run %1: %2").arg(program, process.errorString());
        return std::nullopt;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray output;
    // Reads while lsof runs, so the output is collected as it arrives and the time limit is
    // checked again on each pass.
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = environment.lsofTimeoutMs - elapsed.elapsed();
        if (left <= 0) {
            clog("Ports") << "lsof did not finish within" << environment.lsofTimeoutMs << "ms; stopping it";
            process.signalGroup(SIGTERM);
            if (!process.waitForFinished(environment.lsofKillGraceMs)) {
                process.signalGroup(SIGKILL);
                process.waitForFinished(-1);
            }
            // Thrown rather than returned as none, because callers treat the two differently: a
            // timeout fails the refresh in either lsof run, while a failed start of the second run
            // does not.
            throw PortService::LaunchError(
                QStringLiteral("%1 did not finish within %2 seconds and was stopped.")
                    .arg(QFileInfo(program).fileName())
                    .arg(double(environment.lsofTimeoutMs) / 1000.0));
        }
        // Waits for at most a second, or for the time left if that is shorter: with a limit of
        // 10000 ms and 9700 ms gone, 300 ms.
        process.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        output += process.readAllStandardOutput();
    }
    process.waitForFinished(-1);
    // Picks up what arrived between the last read in the loop and the exit. The exit status is not
    // consulted, since lsof also reports failure when it merely finds nothing.
    output += process.readAllStandardOutput();
    return output;
}

// Resolves symbolic links so that a project path and a working directory compare equal however
// they were reached. canonicalFilePath() is empty for a path that does not exist; the path is then
// used as given.
QString resolvedPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QString PortInfo::displayAddress() const
{
    if (address == QLatin1String("*") || address == QLatin1String("0.0.0.0")
        || address == QLatin1String("::"))
        return QStringLiteral("localhost");
    return address;
}

PortService::PortService(QObject *parent)
    : PortService(Environment {}, parent)
{
}

PortService::PortService(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_autoRefresh(
          this, [this] { refresh(); }, [this] { Q_EMIT refreshTaskChanged(); })
{
    // Filled in only when the caller gave none, so a test's fake stays in place.
    // fetchListeningPorts() calls parentPID without checking it, so an environment passed there
    // directly must have it set.
    if (!m_environment.parentPID)
        m_environment.parentPID = [](qint64 pid) { return ProcessIdentity::parentPID(pid); };
}

// Defined here because the header only declares TimerHandle, and unique_ptr needs the complete
// type to destroy it.
PortService::~PortService() = default;

Clock &PortService::clock() const
{
    return m_environment.clock ? *m_environment.clock : Clock::system();
}

void PortService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void PortService::setLastError(const std::optional<QString> &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}

// A call during a running refresh is dropped, not queued. Scopes set meanwhile take effect at the
// next refresh, as the running one has its own copy.
void PortService::refresh()
{
    if (m_isLoading)
        return;
    setLoading(true);
    setLastError(std::nullopt);
    runRefresh(QPointer<PortService>(this), m_projectScopes, m_environment);
}

// Static, with its arguments by value, because the service can be destroyed while the coroutine is
// suspended; only `self` tells whether it still exists.
QCoro::Task<> PortService::runRefresh(QPointer<PortService> self, QList<ProjectScope> scopes,
                                      Environment environment)
{
    struct Outcome {
        QList<PortInfo> ports;
        QHash<qint64, quint64> startTimes;
        std::optional<QString> error;
    };
    QFuture<Outcome> future = QtConcurrent::run([scopes, environment]() {
        Outcome outcome;
        try {
            const QList<PortInfo> unsorted = fetchListeningPorts(scopes, environment, &outcome.startTimes);
            // Sorting positions keeps equal ports in lsof's order without moving the records around.
            std::vector<qsizetype> order(size_t(unsorted.size()));
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = qsizetype(i);
            // Ports 8080, 3000, 8080 at positions 0, 1, 2 give the order 1, 0, 2.
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                return unsorted.at(a).port < unsorted.at(b).port;
            });
            for (qsizetype i : order)
                outcome.ports.append(unsorted.at(i));
        } catch (const LaunchError &error) {
            outcome.error = QString::fromStdString(error.what());
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (!self)
        co_return;
    if (outcome.error) {
        // The page shows no error (the list stays as it was); the console says why.
        clog("Ports") << "Listing the listening ports failed:" << *outcome.error;
        self->setLastError(outcome.error);
    } else {
        // Replaced even when the port list is unchanged, since PortInfo holds no start time and
        // equal records may belong to a new process. Doing it before portsChanged means a slot
        // that calls stopProcess() finds the matching times.
        self->m_startTimes = outcome.startTimes;
        if (self->m_ports != outcome.ports) {
            self->m_ports = outcome.ports;
            Q_EMIT self->portsChanged();
        }
    }
    // Comes last, so a refresh() called from a slot of the signals above is still ignored.
    self->setLoading(false);
}

void PortService::startAutoRefresh(double intervalSeconds)
{
    m_autoRefresh.start(clock(), intervalSeconds);
}

void PortService::stopAutoRefresh()
{
    m_autoRefresh.stop();
}

void PortService::refreshAfterDelay()
{
    QPointer<PortService> self(this);
    // A process needs a moment to exit after SIGTERM; listing at once could still show its port.
    m_delayedRefresh = clock().schedule(500, this, [self] {
        if (self)
            self->refresh();
    });
}

QCoro::Task<bool> PortService::stopProcess(PortInfo port)
{
    const qint64 pid = port.pid;
    const auto known = m_startTimes.constFind(pid);
    bool sent = false;
    // The page that asked may be gone when the signal has been sent.
    const QPointer<PortService> self(this);
    // Without a recorded start time the process cannot be told from a later one with the same pid,
    // so no signal is sent and the result is false.
    if (known != m_startTimes.constEnd()) {
        // Copied before the wait, because a refresh finishing meanwhile replaces m_startTimes and
        // would leave the iterator dangling.
        const quint64 startTime = *known;
        QFuture<bool> future = QtConcurrent::run(
            [pid, startTime] { return ProcessIdentity::signalIfSame(pid, startTime, SIGTERM); });
        sent = co_await future;
    }
    // Done whether or not a signal was sent, as a refusal suggests that the list is out of date.
    if (self)
        self->refreshAfterDelay();
    co_return sent;
}

// Works in two lsof runs: the first finds the sockets, the second the working directories of their
// processes and those processes' parents. Throws LaunchError if the first cannot start or either
// one times out.
QList<PortInfo> PortService::fetchListeningPorts(const QList<ProjectScope> &scopes,
                                                 const Environment &environment,
                                                 QHash<qint64, quint64> *startTimes)
{
    QString error;
    const auto socketOutput = runLsof(environment.lsofPath,
                                      { QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"),
                                        QStringLiteral("-n"), QStringLiteral("-P") },
                                      environment, &error);
    if (!socketOutput)
        throw LaunchError(error);
    const auto socketText = decodeUtf8(*socketOutput);
    const QList<PortInfo> sockets = socketText ? parseListeningSockets(*socketText) : QList<PortInfo> {};
    // Only the projects' processes are listed: with no project, none is.
    if (scopes.isEmpty())
        return {};
    if (startTimes) {
        for (const PortInfo &info : sockets) {
            // A process that has already gone gets no entry, and stopProcess() then leaves its pid
            // alone.
            if (auto start = ProcessIdentity::startTime(info.pid))
                startTimes->insert(info.pid, *start);
        }
    }
    const QList<ResolvedScope> resolved = resolveScopes(scopes);
    QSet<qint64> pids;
    QHash<qint64, qint64> parents;
    for (const PortInfo &info : sockets)
        pids.insert(info.pid);
    // Loops over a copy because parents are added to `pids` inside the loop; this also limits the
    // search to one generation.
    for (qint64 pid : QSet<qint64>(pids)) {
        if (auto parent = environment.parentPID(pid)) {
            parents.insert(pid, *parent);
            // Pid 1 is the init process, which adopts orphans, so its directory says nothing about
            // a project; 0 means there is no parent.
            if (*parent >= 2)
                pids.insert(*parent);
        }
    }

    QMap<qint64, QString> directories;
    if (!pids.isEmpty()) {
        QStringList list;
        for (qint64 pid : pids)
            list << QString::number(pid);
        // "-a" makes lsof require both conditions; without it, "-d" and "-p" would be alternatives
        // and match far more. "-Fn" asks for one field per line, the form
        // parseWorkingDirectories() reads.
        const auto output
            = runLsof(environment.lsofPath,
                      { QStringLiteral("-a"), QStringLiteral("-d"), QStringLiteral("cwd"),
                        QStringLiteral("-p"), list.join(QLatin1Char(',')), QStringLiteral("-Fn") },
                      environment, nullptr);
        if (output) {
            if (auto text = decodeUtf8(*output))
                directories = parseWorkingDirectories(*text);
        }
    }

    QList<PortInfo> kept;
    for (PortInfo info : sockets) {
        const auto own = directories.constFind(info.pid);
        if (own == directories.constEnd())
            continue;
        std::optional<Match> match = matchProject(*own, resolved);
        QString directory = *own;
        // The parent is tried only when the process's own directory matches no project, as with a
        // server that changed to "/" after being started from a shell in the project folder.
        if (!match) {
            const qint64 parent = parents.value(info.pid, 0);
            const auto parentDirectory = directories.constFind(parent);
            if (parent >= 2 && parentDirectory != directories.constEnd()) {
                match = matchProject(*parentDirectory, resolved);
                directory = *parentDirectory;
            }
        }
        if (!match)
            continue;
        // The directory that matched, so it may be the parent's rather than the process's own.
        info.workingDirectory = directory;
        info.projectName = match->name;
        info.profileColorHex = match->profileColorHex;
        kept.append(info);
    }
    return kept;
}

QList<PortInfo> PortService::parseListeningSockets(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    QList<PortInfo> result;
    if (lines.size() < 2)
        return result;
    QSet<QString> seen;
    // Starts at 1 to skip the heading. In "node 4242 user 23u IPv4 12345 0t0 TCP *:3000 (LISTEN)",
    // column 1 is the pid and column 8 the address with its port; shorter lines are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList columns = lines.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() < 9)
            continue;
        const auto pid = decimalInteger(columns.at(1));
        if (!pid)
            continue;
        const auto addressAndPort = parseAddressAndPort(columns.at(8));
        if (!addressAndPort)
            continue;
        PortInfo info;
        info.pid = *pid;
        info.port = addressAndPort->second;
        info.id = QStringLiteral("%1:%2").arg(info.pid).arg(info.port);
        // A process listening on one port over both IPv4 and IPv6 appears twice with the same id;
        // the first line wins and supplies the address.
        if (seen.contains(info.id))
            continue;
        seen.insert(info.id);
        info.processName = columns.at(0);
        info.address = addressAndPort->first;
        result.append(info);
    }
    return result;
}

// "[::1]:8080" gives "::1" and 8080, "*:3000" gives "*" and 3000. The port has to be a number, but
// its range is not checked.
std::optional<std::pair<QString, qint64>> PortService::parseAddressAndPort(const QString &name)
{
    QString address;
    QString port;
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        address = name.mid(1, close - 1);
        const QString rest = name.mid(close + 1);
        if (!rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = rest.mid(1);
    } else {
        // The last colon, so that an address containing colons without brackets stays whole.
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        address = name.left(colon);
        port = name.mid(colon + 1);
    }
    const auto number = decimalInteger(port);
    if (!number)
        return std::nullopt;
    return std::make_pair(address, *number);
}

QMap<qint64, QString> PortService::parseWorkingDirectories(const QString &output)
{
    QMap<qint64, QString> result;
    std::optional<qint64> current;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        // A "p" line opens a process and the "n" line after it carries the path: "p4242", "fcwd",
        // "n/work/app" maps 4242 to "/work/app". An unreadable pid clears `current`, so its path
        // is not credited to the previous process.
        if (line.startsWith(QLatin1Char('p')))
            current = decimalInteger(line.mid(1));
        else if (line.startsWith(QLatin1Char('n')) && current)
            result.insert(*current, line.mid(1));
    }
    return result;
}

// Done once per refresh, so the project paths are not looked up on disk again for each port.
QList<PortService::ResolvedScope> PortService::resolveScopes(const QList<ProjectScope> &scopes)
{
    QList<ResolvedScope> result;
    for (const ProjectScope &scope : scopes) {
        ResolvedScope r { scope.name, {}, scope.profileColorHex };
        for (const QUrl &url : scope.paths)
            r.paths << resolvedPath(url.toLocalFile());
        result << r;
    }
    return result;
}

std::optional<PortService::Match> PortService::matchProject(const QString &workingDirectory,
                                                            const QList<ResolvedScope> &scopes)
{
    const QString directory = resolvedPath(workingDirectory);
    // The first match in the order of the scopes wins, even if a later scope has a longer matching
    // path.
    for (const ResolvedScope &scope : scopes) {
        for (const QString &path : scope.paths) {
            // The closing slash keeps "/work/app" from claiming "/work/app2"; the root path
            // already ends in one and is left as it is.
            const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            if (directory == path || directory.startsWith(prefix))
                return Match { scope.name, scope.profileColorHex };
        }
    }
    return std::nullopt;
}

} // namespace corvane
