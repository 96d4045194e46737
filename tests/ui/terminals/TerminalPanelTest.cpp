#include "ui/terminals/TerminalPanelViewController.h"

#include "ProcessTable.h"
#include "TestSupport.h"
#include "model/TerminalSession.h"
#include "platform/Clock.h"
#include "services/ProcessIdentity.h"
#include "ui/terminals/TerminalDisplayAccess.h"
#include "ui/terminals/TerminalProcesses.h"
#include "ui/terminals/TerminalSessionRowView.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

namespace corvane {
namespace {

using test::processEnded;
using test::waitUntil;

// Panels whose shells are /bin/sh with a private home, so no login profile of the machine runs.
class TerminalPanelTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(tempPath(QStringLiteral("work")));
    }

    TerminalViewController::EnvironmentSource environment()
    {
        QProcessEnvironment inherited;
        inherited.insert(QStringLiteral("HOME"), homePath());
        inherited.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        inherited.insert(QStringLiteral("NOT_FOR_THE_SHELL"), QStringLiteral("1"));
        inherited.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("/claude"));
        inherited.insert(QStringLiteral("ANTHROPIC_API_KEY"), kSecret);
        return [inherited] {
            return TerminalEnvironment(inherited,
                                       { QStringLiteral("/nowhere"), QStringLiteral("u"), QString() });
        };
    }

    std::unique_ptr<TerminalPanelViewController> makePanel()
    {
        auto panel = std::make_unique<TerminalPanelViewController>(tempPath(QStringLiteral("work")), &clock,
                                                                   environment());
        panel->widget()->resize(800, 300);
        return panel;
    }

    static qint64 shellOf(TerminalViewController *terminal)
    {
        qint64 pid = 0;
        waitUntil([&] {
            pid = terminal->shellPid().value_or(0);
            return pid > 1;
        });
        return pid;
    }

    QStringList names(const TerminalPanelViewController &panel) const
    {
        QStringList list;
        for (const auto &session : panel.sessions())
            list << session->name;
        return list;
    }

    QString activeName(const TerminalPanelViewController &panel) const
    {
        for (const auto &session : panel.sessions()) {
            if (panel.activeSessionId() == session->id)
                return session->name;
        }
        return {};
    }

    QString fileText(const QString &relative)
    {
        QFile file(tempPath(QStringLiteral("work/") + relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QByteArray procFile(qint64 pid, const char *name)
    {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    inline static const QString kSecret = QStringLiteral("sk-ant-never-on-argv");
    ManualClock clock;
};

TEST_F(TerminalPanelTest, TheShellGetsItsVariablesWithNoValueOnItsCommandLine)
{
    auto panel = makePanel();
    panel->addSession();
    TerminalViewController *terminal = panel->controller(*panel->activeSessionId());
    const qint64 shell = shellOf(terminal);
    // env replaces itself with the shell, but its command line was readable by every process
    // until then: no value may be on it.
    for (const QString &argument : terminal->startArguments()) {
        EXPECT_FALSE(argument.contains(QLatin1Char('='))) << argument.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return procFile(shell, "cmdline").startsWith("/bin/sh"); }));
    EXPECT_FALSE(procFile(shell, "cmdline").contains(kSecret.toUtf8()));
    EXPECT_TRUE(procFile(shell, "environ").split('\0').contains("ANTHROPIC_API_KEY=" + kSecret.toUtf8()));
}

TEST_F(TerminalPanelTest, TheShellGetsExactlyTheBuiltEnvironmentInTheWorkspaceFolder)
{
    auto panel = makePanel();
    panel->addSession();
    TerminalViewController *terminal = panel->controller(*panel->activeSessionId());
    shellOf(terminal);
    terminal->runCommand(QStringLiteral("pwd > where.txt; (echo; env) > env.txt; echo done >> where.txt"));
    ASSERT_TRUE(
        waitUntil([&] { return fileText(QStringLiteral("where.txt")).contains(QStringLiteral("done")); }));
    EXPECT_TRUE(fileText(QStringLiteral("where.txt")).startsWith(tempPath(QStringLiteral("work"))));
    const auto namesOf = [](const QString &text) {
        QSet<QString> names;
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names.insert(line.section(QLatin1Char('='), 0, 0));
        return names;
    };
    const QString seen = fileText(QStringLiteral("env.txt"));
    // The machine's login profile may add variables and change PATH; nothing else may come in.
    QProcess profile;
    profile.start(QStringLiteral("/usr/bin/env"),
                  { QStringLiteral("-i"), QStringLiteral("HOME=") + homePath(), QStringLiteral("/bin/sh"),
                    QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("env") });
    ASSERT_TRUE(profile.waitForFinished());
    QSet<QString> allowed = namesOf(QString::fromUtf8(profile.readAllStandardOutput()));
    allowed
        += { QStringLiteral("PWD"), QStringLiteral("OLDPWD"), QStringLiteral("SHLVL"), QStringLiteral("_") };
    const QStringList built = environment()().workspaceTerminal();
    for (const QString &entry : built) {
        allowed.insert(entry.section(QLatin1Char('='), 0, 0));
        if (!entry.startsWith(QLatin1String("PATH="))) {
            EXPECT_TRUE(seen.contains(QLatin1Char('\n') + entry + QLatin1Char('\n'))) << entry.toStdString();
        }
    }
    EXPECT_FALSE(seen.contains(QStringLiteral("NOT_FOR_THE_SHELL")));
    EXPECT_TRUE((namesOf(seen) - allowed).isEmpty())
        << QStringList((namesOf(seen) - allowed).values()).join(' ').toStdString();
}

// A login profile that sets PATH anew (as Debian's /etc/profile does) does not hide the tools
// installed in a user folder: the shell gets the tool folders after the profile, through its
// environment, and goes on as an interactive shell.
TEST_F(TerminalPanelTest, TheToolFoldersFollowALoginProfileThatResetsPath)
{
    QFile profile(homePath() + QStringLiteral("/.profile"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("PATH=\"/usr/bin:/bin\"\nexport PATH\n");
    profile.close();
    const QString bin = homePath() + QStringLiteral("/.npm-global/bin");
    QDir().mkpath(bin);
    QFile tool(bin + QStringLiteral("/claude"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho tool\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const TerminalViewController::EnvironmentSource base = environment();
    TerminalPanelViewController panel(tempPath(QStringLiteral("work")), &clock, [base, bin] {
        TerminalEnvironment built = base();
        built.setToolFolders({ bin });
        return built;
    });
    panel.widget()->resize(800, 300);
    TerminalViewController *terminal = panel.controller(panel.addSession());
    const qint64 shell = shellOf(terminal);
    terminal->runCommand(
        QStringLiteral("command -v claude > which.txt; case $- in *i*) echo i;; esac >> which.txt; "
                       "echo \"[$CORVANE_TOOL_FOLDERS]\" >> which.txt"));
    ASSERT_TRUE(
        waitUntil([&] { return fileText(QStringLiteral("which.txt")).count(QLatin1Char('\n')) >= 3; }));
    EXPECT_EQ(fileText(QStringLiteral("which.txt")), bin + QStringLiteral("/claude\ni\n[]\n"));
    for (const QString &argument : terminal->startArguments())
        EXPECT_FALSE(argument.contains(bin)) << argument.toStdString();
    EXPECT_FALSE(procFile(shell, "cmdline").contains(bin.toUtf8()));
}

// A workspace's terminals run the tools as its project's profile, as its chats do: a profile on a
// folder of its own gets that folder and loses the inherited key; one on the inherited folder, or
// none, keeps what the application inherited. What a shell prints is what a tool started there gets.
TEST_F(TerminalPanelTest, ShellsGetTheProjectProfilesFolders)
{
    const QString work = tempPath(QStringLiteral("profiles/W\u00f6rk 'q'"));
    struct Case {
        const char *name;
        std::optional<AgentProfile> profile;
        QString printed;
    };
    AgentProfile own;
    own.name = QStringLiteral("Work");
    own.configDirPath = work;
    own.codexHomeDir = work + QStringLiteral("/codex");
    AgentProfile inherited;
    inherited.name = QStringLiteral("Main");
    inherited.isDefault = true;
    inherited.configDirPath = QStringLiteral("/claude/");
    const std::vector<Case> cases {
        { "a profile of its own", own, "[" + work + "][none][" + work + "/codex]" },
        { "the inherited folder", inherited, "[/claude][" + kSecret + "][]" },
        { "no profile", std::nullopt, "[/claude][" + kSecret + "][]" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = makePanel();
        panel->setProfile(c.profile);
        TerminalViewController *terminal = panel->controller(panel->addSession());
        shellOf(terminal);
        QFile::remove(tempPath(QStringLiteral("work/profile.txt")));
        terminal->runCommand(QStringLiteral(
            "echo \"[$CLAUDE_CONFIG_DIR][${ANTHROPIC_API_KEY:-none}][$CODEX_HOME]\" > profile.txt"));
        ASSERT_TRUE(waitUntil([&] { return fileText(QStringLiteral("profile.txt")).endsWith('\n'); }));
        EXPECT_EQ(fileText(QStringLiteral("profile.txt")), c.printed + QLatin1Char('\n'));
    }
}

TEST_F(TerminalPanelTest, NamesAndSelectsSessionsAsTheyAreAddedAndDeleted)
{
    auto panel = makePanel();
    for (int i = 0; i < 3; ++i)
        panel->addButton()->click();
    EXPECT_EQ(names(*panel), QStringList({ "Terminal 1", "Terminal 2", "Terminal 3" }));
    EXPECT_EQ(activeName(*panel), QStringLiteral("Terminal 3"));
    EXPECT_EQ(panel->listView()->currentIndex().row(), 2);
    panel->closeSession(panel->sessions()[0]->id);
    panel->addButton()->click();
    EXPECT_EQ(names(*panel), QStringList({ "Terminal 2", "Terminal 3", "Terminal 3" }));

    // Deleting a session: which one is active afterwards (A, B, C listed).
    const struct {
        int active;
        int deleted;
        QString expected;
    } cases[] = { { 1, 1, "C" }, { 2, 2, "B" }, { 0, 1, "A" }, { 0, 0, "B" } };
    for (const auto &c : cases) {
        panel->terminateAllSessions();
        for (const char *name : { "A", "B", "C" })
            panel->addSession(QString::fromLatin1(name));
        panel->selectSession(panel->sessions()[size_t(c.active)]->id);
        panel->closeSession(panel->sessions()[size_t(c.deleted)]->id);
        EXPECT_EQ(activeName(*panel), c.expected) << c.active << " " << c.deleted;
        EXPECT_EQ(panel->listView()->currentIndex().data().toString(), c.expected);
    }
    panel->terminateAllSessions();
    panel->addSession(QStringLiteral("only"));
    panel->closeSession(panel->sessions()[0]->id);
    EXPECT_TRUE(panel->sessions().empty());
    EXPECT_FALSE(panel->activeSessionId());
    EXPECT_EQ(panel->listView()->model()->rowCount(), 0);
}

TEST_F(TerminalPanelTest, RenamesWithTrimmedTextAndIgnoresBlankNames)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    panel->renameSession(id, QStringLiteral("  build \n"));
    EXPECT_EQ(names(*panel), QStringList({ "build" }));
    panel->renameSession(id, QStringLiteral(" \t "));
    EXPECT_EQ(names(*panel), QStringList({ "build" }));
    EXPECT_EQ(panel->listView()->model()->index(0, 0).data().toString(), QStringLiteral("build"));
}

TEST_F(TerminalPanelTest, TheDividerKeepsTheListBetweenItsLimits)
{
    auto panel = makePanel();
    EXPECT_EQ(panel->listWidth(), 180);
    panel->dragDivider(-200);
    EXPECT_EQ(panel->listWidth(), 120);
    panel->dragDivider(1000);
    EXPECT_EQ(panel->listWidth(), 300);
}

TEST_F(TerminalPanelTest, AnActionRunsInItsOwnSessionAfterASwitch)
{
    auto panel = makePanel();
    const QUuid first = panel->addSession();
    panel->runCommandInNewSession(QStringLiteral("Run"), QStringLiteral("echo ran > action.txt"));
    const QUuid action = *panel->activeSessionId();
    EXPECT_EQ(activeName(*panel), QStringLiteral("Run"));
    shellOf(panel->controller(action));
    panel->selectSession(first);
    clock.advance(TerminalPanelViewController::commandDelayMs);
    EXPECT_TRUE(panel->controller(action)->isRunning());
    EXPECT_FALSE(panel->controller(first)->isRunning());
    EXPECT_TRUE(panel->sessions()[1]->isRunning);
    EXPECT_TRUE(panel->listView()->model()->index(1, 0).data(TerminalSessionRowView::RunningRole).toBool());
    EXPECT_TRUE(waitUntil([&] { return fileText(QStringLiteral("action.txt")) == QStringLiteral("ran\n"); }));
}

TEST_F(TerminalPanelTest, EndingASessionEndsAPipelineAndForcesWhatIgnoresSigterm)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    const qint64 shell = shellOf(terminal);
    terminal->runCommand(QStringLiteral("sh -c 'trap \"\" TERM HUP; sleep 1000' | cat"));
    QList<qint64> descendants;
    ASSERT_TRUE(waitUntil([&] {
        descendants = TerminalViewController::descendantPIDs(shell);
        return descendants.size() >= 3; // sh, cat, and sh's sleep
    }));
    panel->terminateSession(id);
    EXPECT_EQ(panel->sessions().size(), 1u);
    // The shell and cat end at once; what ignores SIGTERM and the hang-up is still there.
    ASSERT_TRUE(waitUntil([&] {
        int alive = 0;
        for (const qint64 pid : descendants)
            alive += processEnded(pid) ? 0 : 1;
        return alive == int(descendants.size()) - 1 && processEnded(shell);
    }));
    clock.advance(TerminalPanelViewController::closeDelayMs);
    EXPECT_TRUE(panel->sessions().empty());
    EXPECT_FALSE(panel->activeSessionId());
    clock.advance(TerminalViewController::forceKillDelayMs - TerminalPanelViewController::closeDelayMs);
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(descendants.cbegin(), descendants.cend(),
                           [](qint64 pid) { return processEnded(pid); });
    }));
}

TEST_F(TerminalPanelTest, TerminatingAllSessionsLeavesNoProcess)
{
    auto panel = makePanel();
    QList<qint64> pids;
    for (int i = 0; i < 2; ++i) {
        const QUuid id = panel->addSession();
        const qint64 shell = shellOf(panel->controller(id));
        panel->controller(id)->runCommand(QStringLiteral("sleep 1000"));
        ASSERT_TRUE(waitUntil([&] { return !TerminalViewController::descendantPIDs(shell).isEmpty(); }));
        pids << shell << TerminalViewController::descendantPIDs(shell);
    }
    panel->terminateAllSessions();
    EXPECT_TRUE(panel->sessions().empty());
    EXPECT_FALSE(panel->activeSessionId());
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
}

// The signals of /proc/<pid>/status lines with these names, or'ed.
quint64 signalMask(qint64 pid, std::initializer_list<const char *> names)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    quint64 mask = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        for (const char *name : names) {
            if (line.startsWith(name) && line.size() > qsizetype(qstrlen(name)) && line.at(qstrlen(name)) == ':')
                mask |= line.mid(int(qstrlen(name)) + 1).trimmed().toULongLong(nullptr, 16);
        }
    }
    return mask;
}

// Signals a process has pending.
quint64 pendingSignals(qint64 pid)
{
    return signalMask(pid, { "SigPnd", "ShdPnd" });
}

// Holds the terminals' worker thread until released (or destroyed).
class HeldWorker
{
public:
    HeldWorker()
    {
        terminalProcessWorker().start([this] {
            m_holding.release();
            m_release.acquire();
        });
        m_holding.acquire();
    }
    ~HeldWorker() { release(); }
    void release()
    {
        if (!m_released)
            m_release.release();
        m_released = true;
    }

private:
    QSemaphore m_holding;
    QSemaphore m_release;
    bool m_released = false;
};

TEST_F(TerminalPanelTest, EndingAllSessionsReadsAndSignalsOnTheWorkerBeforeTheWidgetsGo)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    const QPointer<TerminalViewController> terminal = panel->controller(id);
    const qint64 shell = shellOf(terminal);
    // A job that catches SIGTERM, stopped: a SIGTERM sent to it stays pending where it can be seen.
    terminal->runCommand(QStringLiteral("sh -c 'trap \"exit 3\" TERM; while :; do sleep 1; done'"));
    const quint64 term = quint64(1) << (SIGTERM - 1);
    qint64 job = 0;
    // The job shows before it runs its trap: it counts once it catches SIGTERM.
    ASSERT_TRUE(waitUntil([&] {
        for (const qint64 pid : TerminalViewController::descendantPIDs(shell)) {
            if (ProcessIdentity::parentPID(pid) == shell)
                job = pid;
        }
        return job > 1 && procFile(job, "cmdline").startsWith(QByteArrayLiteral("sh\0-c\0trap"))
            && (signalMask(job, { "SigCgt" }) & term) != 0;
    }));
    ASSERT_EQ(::kill(pid_t(job), SIGSTOP), 0);
    const QList<qint64> pids = QList<qint64> { shell, job } + TerminalViewController::descendantPIDs(job);

    HeldWorker worker;
    panel->terminateAllSessions();
    EXPECT_TRUE(panel->sessions().empty());
    // Nothing was read or sent on this thread, and the terminal keeps its pty until it has been.
    EXPECT_EQ(pendingSignals(job) & term, 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(terminal);
    EXPECT_FALSE(processEnded(shell));

    worker.release();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !terminal;
    }));
    clock.advance(TerminalViewController::forceKillDelayMs);
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
}

// The panel goes right after the request (an archived workspace's panel is released at once),
// before the worker has listed anything: every job ends all the same, those that ignore the
// hang-up and SIGTERM or run under nohup too, and nothing else is signalled.
TEST_F(TerminalPanelTest, JobsEndThoughThePanelIsReleasedRightAfterEndingAllSessions)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    const qint64 shell = shellOf(terminal);
    terminal->runCommand(QStringLiteral(
        "(trap '' HUP TERM; exec sleep 4331) & nohup sleep 4332 >/dev/null 2>&1 & sleep 4333 &"));
    QList<qint64> jobs;
    ASSERT_TRUE(waitUntil([&] {
        jobs.clear();
        for (const qint64 pid : TerminalViewController::descendantPIDs(shell)) {
            if (procFile(pid, "cmdline").startsWith("sleep"))
                jobs << pid;
        }
        return jobs.size() == 3;
    }));
    QProcess bystander;
    bystander.start(QStringLiteral("sleep"), { QStringLiteral("4330") });
    ASSERT_TRUE(bystander.waitForStarted());

    {
        HeldWorker worker;
        panel->terminateAllSessions();
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    const QList<qint64> all = QList<qint64> { shell } + jobs;
    ASSERT_TRUE(waitUntil([&] { return processEnded(shell); }));
    clock.advance(TerminalViewController::forceKillDelayMs);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(all.cbegin(), all.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
    for (const qint64 pid : all) {
        if (!processEnded(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    EXPECT_EQ(bystander.state(), QProcess::Running);
    bystander.kill();
    bystander.waitForFinished();
}

TEST_F(TerminalPanelTest, EndingAPanelHangsUpEachShellOnlyOnceThePreviousOneHasEnded)
{
    auto panel = makePanel();
    QList<qint64> shells;
    QList<QPointer<TerminalViewController>> terminals;
    QList<qint64> pids;
    for (int i = 0; i < 2; ++i) {
        const QUuid id = panel->addSession();
        terminals << panel->controller(id);
        const qint64 shell = shellOf(terminals.last());
        // The shell catches the hang-up and ignores SIGTERM; a child runs beside it.
        terminals.last()->terminalView()->sendText(
            QStringLiteral("trap 'exit' HUP; trap '' TERM; sleep 1000 &\n"));
        ASSERT_TRUE(waitUntil([&] { return !TerminalViewController::descendantPIDs(shell).isEmpty(); }));
        shells << shell;
        pids << shell << TerminalViewController::descendantPIDs(shell);
    }
    // Stopped, a shell keeps a caught signal pending where it can be seen; only SIGKILL ends it.
    for (const qint64 shell : shells) {
        ASSERT_EQ(::kill(pid_t(shell), SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return procFile(shell, "stat").contains(") T "); }));
    }
    const quint64 hup = quint64(1) << (SIGHUP - 1);
    const auto hungUp = [&](int i) { return (pendingSignals(shells[i]) & hup) != 0; };

    panel->terminateAllSessions();
    // The first shell hung up is forced to end; only then is the other hung up.
    int first = -1;
    ASSERT_TRUE(waitUntil([&] {
        if (hungUp(0) || hungUp(1)) {
            EXPECT_FALSE(hungUp(0) && hungUp(1)) << "both shells were hung up at once";
            first = hungUp(0) ? 0 : 1;
            return true;
        }
        return false;
    }));
    EXPECT_FALSE(processEnded(shells[first]));
    clock.advance(TerminalViewController::forceKillDelayMs);
    ASSERT_TRUE(waitUntil([&] { return hungUp(1 - first); }));
    EXPECT_TRUE(processEnded(shells[first]));
    EXPECT_FALSE(terminals[first]);
    EXPECT_TRUE(terminals[1 - first]);
    clock.advance(TerminalViewController::forceKillDelayMs);
    EXPECT_TRUE(waitUntil([&] {
        return !terminals[1 - first]
            && std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
}

TEST_F(TerminalPanelTest, EndingBeforeQuitLeavesNothingWithoutTheEventLoopsDelayedSteps)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    const qint64 shell = shellOf(terminal);
    // The shell and its pipeline ignore SIGTERM and the hang-up: only SIGKILL ends them.
    terminal->terminalView()->sendText(
        QStringLiteral("trap '' HUP TERM; sh -c 'trap \"\" TERM HUP; sleep 1000' | cat\n"));
    QList<qint64> descendants;
    ASSERT_TRUE(waitUntil([&] {
        descendants = TerminalViewController::descendantPIDs(shell);
        return descendants.size() >= 3;
    }));
    panel->terminateAllSessionsBeforeQuit();
    EXPECT_TRUE(panel->sessions().empty());
    // The clock never moves: no delayed step ends anything here.
    const QList<qint64> pids = QList<qint64> { shell } + descendants;
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
}

TEST_F(TerminalPanelTest, AShellThatEndsByItselfStartsAgainUntilItKeepsEndingAtOnce)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    QSignalSpy started(terminal, &TerminalViewController::shellStarted);
    QSignalSpy ended(terminal, &TerminalViewController::shellEnded);
    const auto exitShell = [&](int endsBefore) {
        shellOf(terminal);
        terminal->terminalView()->sendText(QStringLiteral("exit\n"));
        return waitUntil([&] { return ended.count() > endsBefore; });
    };
    // The first shell starts after the view's first frame, in a turn of its own.
    EXPECT_FALSE(terminal->shellPid());
    shellOf(terminal);
    EXPECT_EQ(started.count(), 1);
    // A shell that lived a while restarts every time.
    for (int i = 0; i < 4; ++i) {
        clock.advance(TerminalViewController::quickExitMs + 1);
        ASSERT_TRUE(exitShell(i));
        clock.advance(TerminalViewController::restartDelayMs);
        EXPECT_EQ(started.count(), 1 + i + 1);
    }
    // Three quick ends in a row: no fourth start, and the terminal says so.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(exitShell(4 + i));
        clock.advance(TerminalViewController::restartDelayMs);
    }
    EXPECT_EQ(started.count(), 1 + 4 + 2);
    EXPECT_TRUE(terminal->hasGivenUpRestarting());
    EXPECT_FALSE(terminal->view()->findChild<QWidget *>(QStringLiteral("terminalNotice"))->isHidden());
}

// What the terminal shows, earlier lines included.
QString screenText(TerminalViewController *terminal)
{
    QTermWidget *view = terminal->terminalView();
    view->setSelectionStart(0, 0);
    view->setSelectionEnd(view->historyLinesCount() + view->screenLinesCount() - 1,
                          view->screenColumnsCount() - 1);
    const QString text = view->selectedText(true);
    return text;
}

QWidget *displayOf(TerminalViewController *terminal)
{
    return terminalDisplay(terminal->terminalView());
}

TEST_F(TerminalPanelTest, AShellStartedAgainShowsInTheSameTerminalBelowItsEarlierText)
{
    auto panel = makePanel();
    panel->widget()->show();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    QSignalSpy started(terminal, &TerminalViewController::shellStarted);
    QSignalSpy ended(terminal, &TerminalViewController::shellEnded);
    const qint64 first = shellOf(terminal);
    ASSERT_TRUE(displayOf(terminal));
    terminal->terminalView()->sendText(QStringLiteral("echo earlier-$((6*7))\n"));
    ASSERT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("earlier-42")); }));

    clock.advance(TerminalViewController::quickExitMs + 1);
    terminal->terminalView()->sendText(QStringLiteral("exit\n"));
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    clock.advance(TerminalViewController::restartDelayMs);
    ASSERT_EQ(started.count(), 2);
    qint64 second = 0;
    ASSERT_TRUE(waitUntil([&] {
        second = terminal->shellPid().value_or(0);
        return second > 1 && second != first;
    }));
    EXPECT_TRUE(displayOf(terminal)->isVisible());
    EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("earlier-42")));
    // What is typed reaches the new shell and shows below.
    terminal->terminalView()->sendText(QStringLiteral("echo later-$((6*7))\n"));
    EXPECT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("later-42")); }));
    EXPECT_TRUE(displayOf(terminal)->isVisible());
}

TEST_F(TerminalPanelTest, AShellEndedByItsOwnerIsNotStartedAgain)
{
    auto panel = makePanel();
    const QUuid id = panel->addSession();
    TerminalViewController *terminal = panel->controller(id);
    QSignalSpy started(terminal, &TerminalViewController::shellStarted);
    QSignalSpy ended(terminal, &TerminalViewController::shellEnded);
    shellOf(terminal);
    // This shell outlives the owner's signals and then ends by itself.
    terminal->terminalView()->sendText(QStringLiteral("trap '' HUP TERM; echo > trapped.txt\n"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(tempPath(QStringLiteral("work/trapped.txt"))); }));
    terminal->killChildProcesses();
    terminal->terminateShell();
    terminal->terminalView()->sendText(QStringLiteral("exit\n"));
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    clock.advance(10 * TerminalViewController::restartDelayMs);
    EXPECT_EQ(started.count(), 1); // the first start only
}

// kill -9 or the out-of-memory killer: the terminal itself reports no end of such a shell.
TEST_F(TerminalPanelTest, AShellKilledBySigkillEndsAndStartsAgainAsAfterExit)
{
    auto panel = makePanel();
    panel->widget()->show();
    panel->runCommandInNewSession(QStringLiteral("Run"), QStringLiteral("echo earlier-$((6*7))"));
    const QUuid id = *panel->activeSessionId();
    TerminalViewController *terminal = panel->controller(id);
    QSignalSpy started(terminal, &TerminalViewController::shellStarted);
    QSignalSpy ended(terminal, &TerminalViewController::shellEnded);
    const qint64 first = shellOf(terminal);
    clock.advance(TerminalPanelViewController::commandDelayMs);
    ASSERT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("earlier-42")); }));
    ASSERT_TRUE(panel->sessions()[0]->isRunning);

    clock.advance(TerminalViewController::quickExitMs + 1);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 10000)) << "the killed shell was not noticed";
    EXPECT_FALSE(terminal->isRunning());
    EXPECT_FALSE(panel->sessions()[0]->isRunning);
    EXPECT_FALSE(panel->listView()->model()->index(0, 0).data(TerminalSessionRowView::RunningRole).toBool());

    clock.advance(TerminalViewController::restartDelayMs);
    ASSERT_EQ(started.count(), 2);
    qint64 second = 0;
    ASSERT_TRUE(waitUntil([&] {
        second = terminal->shellPid().value_or(0);
        return second > 1 && second != first;
    }));
    // What is typed reaches the new shell; its own end is noticed once, as an exit's is.
    terminal->terminalView()->sendText(QStringLiteral("echo later-$((6*7))\n"));
    EXPECT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("later-42")); }));
    EXPECT_TRUE(displayOf(terminal)->isVisible());
    QSignalSpy reported(terminal->terminalView(), &QTermWidget::finished);
    clock.advance(TerminalViewController::quickExitMs + 1);
    terminal->terminalView()->sendText(QStringLiteral("exit\n"));
    ASSERT_TRUE(waitUntil([&] { return ended.count() >= 2 && reported.count() == 1; }));
    EXPECT_EQ(ended.count(), 2);
    clock.advance(TerminalViewController::restartDelayMs);
    EXPECT_EQ(started.count(), 3);
}

// The screen's lines, without the blank ones below the last text.
QStringList screenLines(TerminalViewController *terminal)
{
    QStringList lines = screenText(terminal).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A shell killed while its line editor had the terminal raw, and one that exits: the next shell
// starts on a sane terminal, on a line of its own below a line saying so, and shows what is typed.
TEST_F(TerminalPanelTest, ANewShellStartsOnASaneTerminalBelowALineSayingSo)
{
    for (const bool killedRaw : { true, false }) {
        SCOPED_TRACE(killedRaw ? "killed in raw mode" : "exit");
        auto panel = makePanel();
        panel->widget()->show();
        TerminalViewController *terminal = panel->controller(panel->addSession());
        QSignalSpy started(terminal, &TerminalViewController::shellStarted);
        QSignalSpy ended(terminal, &TerminalViewController::shellEnded);
        const qint64 first = shellOf(terminal);
        const int tty = terminal->terminalView()->getPtySlaveFd();
        ASSERT_GE(tty, 0);
        const auto editsLines = [tty] {
            struct termios modes {};
            return ::tcgetattr(tty, &modes) == 0 && (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON);
        };
        QString prompt; // "$" or "#"
        ASSERT_TRUE(waitUntil([&] {
            const QStringList lines = screenLines(terminal);
            prompt = lines.value(0);
            return lines.size() == 1 && !prompt.isEmpty();
        }));
        ASSERT_TRUE(editsLines());
        clock.advance(TerminalViewController::quickExitMs + 1);
        QString above; // the line above the notice
        if (killedRaw) {
            // As a line editor leaves it while it reads a line; then the shell's prompt again.
            terminal->terminalView()->sendText(QStringLiteral("stty raw -echo\n"));
            ASSERT_TRUE(waitUntil([&] { return !editsLines() && screenLines(terminal).size() == 2; }));
            ASSERT_EQ(screenLines(terminal).last(), prompt);
            ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
            above = prompt;
        } else {
            terminal->terminalView()->sendText(QStringLiteral("exit\n"));
            above = prompt + QStringLiteral(" exit");
        }
        ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
        clock.advance(TerminalViewController::restartDelayMs);
        ASSERT_EQ(started.count(), 2);
        ASSERT_TRUE(waitUntil([&] { return terminal->shellPid().value_or(first) != first; }));
        QStringList lines;
        ASSERT_TRUE(waitUntil([&] {
            lines = screenLines(terminal);
            return lines.size() > 2 && lines.last() == prompt;
        })) << lines.join(QLatin1Char('|')).toStdString();

        // Typed into the terminal's screen, as a user types.
        QWidget *display = displayOf(terminal);
        QTest::keyClicks(display, QStringLiteral("echo typed-$((6*7))"));
        QTest::keyClick(display, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] {
            return (lines = screenLines(terminal)).contains(QStringLiteral("typed-42"));
        })) << lines.join(QLatin1Char('|')).toStdString();
        const qsizetype notice = lines.indexOf(TerminalViewController::restartNotice());
        ASSERT_GT(notice, 0) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines[notice - 1], above);
        ASSERT_LT(notice + 2, lines.size());
        EXPECT_EQ(lines[notice + 1], prompt + QStringLiteral(" echo typed-$((6*7))"));
        EXPECT_EQ(lines[notice + 2], QStringLiteral("typed-42"));
        EXPECT_TRUE(editsLines());
    }
}

TEST_F(TerminalPanelTest, RowsDeleteOnTheirButtonAndRenameWhenEditingEnds)
{
    auto panel = makePanel();
    panel->widget()->show();
    panel->addSession(QStringLiteral("A"));
    panel->addSession(QStringLiteral("B"));
    QListView *list = panel->listView();
    const QRect rowA = list->visualRect(list->model()->index(0, 0));
    // A click on the name selects; a click on the delete button deletes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowA.center());
    EXPECT_EQ(activeName(*panel), QStringLiteral("A"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      TerminalSessionRowView::deleteButtonRect(rowA).center());
    EXPECT_EQ(names(*panel), QStringList({ "B" }));
    EXPECT_EQ(activeName(*panel), QStringLiteral("B"));

    const QModelIndex rowB = list->model()->index(0, 0);
    list->edit(rowB);
    auto *field = list->findChild<QLineEdit *>(QStringLiteral("terminalNameEditor"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("B"));
    field->setText(QStringLiteral("  server  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return names(*panel) == QStringList({ "server" }); }));
}

} // namespace
} // namespace corvane
