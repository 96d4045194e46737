/*
 * Checks how lsof output becomes a list of listening ports grouped by project, how that list is
 * refreshed in the background, and how a listed process is stopped. The parser tests pass in
 * literal text. The service tests write a shell script that plays lsof, hand its path over in an
 * Environment and read the script's log to see what was asked. With a project set and listeners
 * found, a scan asks twice, first for sockets and then for working directories, and matches the
 * directories against the project scopes. Refreshes are asynchronous, so a test waits for
 * isLoading to turn false before it reads the ports or the error.
 */
#include "ProcessTable.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/Coro.h"
#include "services/PortService.h"
#include "services/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <unistd.h>

using namespace corvane;

namespace {

// Seven rows that should give four entries: process 4123 holds port 3000 twice and counts once,
// the "short" row has no NAME column, and the "bad" row has a process id that is not a number.
const char *kSockets = "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                       "node     4123 me   23u  IPv6 0xabc      0t0  TCP *:3000 (LISTEN)\n"
                       "node     4123 me   24u  IPv6 0xabd      0t0  TCP [::1]:3000 (LISTEN)\n"
                       "postgres  900 me    5u  IPv4 0xabe      0t0  TCP 127.0.0.1:5432 (LISTEN)\n"
                       "web      4200 me    7u  IPv4 0xabf      0t0  TCP 0.0.0.0:3000 (LISTEN)\n"
                       "ruby     4300 me    7u  IPv6 0xac0      0t0  TCP [::]:80 (LISTEN)\n"
                       "short    4400 me    7u  IPv4 0xac1      0t0  TCP\n"
                       "bad      x1   me    7u  IPv4 0xac2      0t0  TCP *:81 (LISTEN)\n";

} // namespace

TEST(PortServiceParse, SocketListTakesFirstLinePerProcessAndPort)
{
    // Empty text and a header with no rows both mean no listeners.
    EXPECT_TRUE(PortService::parseListeningSockets(QString()).isEmpty());
    EXPECT_TRUE(
        PortService::parseListeningSockets(QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE NODE NAME"))
            .isEmpty());

    const QList<PortInfo> ports = PortService::parseListeningSockets(QString::fromUtf8(kSockets));
    // Of the seven rows, one duplicate and two malformed ones drop out, and the rest keep the
    // order in which they were printed.
    ASSERT_EQ(ports.size(), 4);
    EXPECT_EQ(ports[0].processName, "node");
    EXPECT_EQ(ports[0].pid, 4123);
    EXPECT_EQ(ports[0].port, 3000);
    EXPECT_EQ(ports[0].address, "*"); // the IPv4 line came first; the IPv6 one is the same listener
    // The id joins process and port, which is what makes a second socket of the same process on
    // the same port a duplicate.
    EXPECT_EQ(ports[0].id, "4123:3000");
    EXPECT_EQ(ports[0].displayAddress(), "localhost");
    // Parsing sockets alone leaves these three unset; a full scan fills them in from the working
    // directory and the matching scope.
    EXPECT_FALSE(ports[0].workingDirectory || ports[0].projectName || ports[0].profileColorHex);
    EXPECT_EQ(ports[1].address, "127.0.0.1");
    EXPECT_EQ(ports[1].displayAddress(), "127.0.0.1");
    EXPECT_EQ(ports[2].id, "4200:3000"); // another process on the same port is its own entry
    EXPECT_EQ(ports[2].displayAddress(), "localhost");
    // The brackets around an IPv6 address are syntax and not part of the stored address, so
    // "[::]:80" gives "::" and port 80.
    EXPECT_EQ(ports[3].address, "::");
    EXPECT_EQ(ports[3].displayAddress(), "localhost");
}

TEST(PortServiceParse, AddressAndPort)
{
    struct Case {
        const char *name;
        // An empty value means the text must be refused as a whole, with no partial address or
        // port returned.
        std::optional<std::pair<QString, qint64>> expected;
    };
    // The refused forms are a bare number with no address, a closing bracket with no colon after
    // it, a bracket that is not closed, an empty port and a port that is not a number. The IPv6
    // rows show that colons inside the brackets must not be taken for the one before the port.
    const Case cases[] = {
        { "*:3000", std::make_pair(QStringLiteral("*"), 3000) },
        { "[::1]:8080", std::make_pair(QStringLiteral("::1"), 8080) },
        { "[::]:80", std::make_pair(QStringLiteral("::"), 80) },
        { "127.0.0.1:5432", std::make_pair(QStringLiteral("127.0.0.1"), 5432) },
        { "3000", std::nullopt },
        { "[::1]8080", std::nullopt },
        { "[::1", std::nullopt },
        { "127.0.0.1:", std::nullopt },
        { "127.0.0.1:x1", std::nullopt },
    };
    // The text is added to the failure message, since the line number would be the same for every
    // case.
    for (const Case &c : cases)
        EXPECT_EQ(PortService::parseAddressAndPort(QString::fromUtf8(c.name)), c.expected) << c.name;
}

// In this format a "p" line names the process and the "n" lines below it belong to that process. A
// "p" line without a usable number must end the previous process's block; otherwise "/ignored" and
// "/ignored2" would overwrite the directory of process 10.
TEST(PortServiceParse, WorkingDirectoriesFollowValidProcessLines)
{
    const auto map
        = PortService::parseWorkingDirectories(QStringLiteral("p10\nfcwd\nn/a\nn/b\npxx\nn/ignored\n"
                                                              "p\nn/ignored2\np20\nfcwd\nn/c d\n"));
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(10), "/b"); // a later name replaces the earlier one
    // The name runs to the end of the line, so a space in the path survives.
    EXPECT_EQ(map.value(20), "/c d");
}

class PortServiceTest : public test::CorvaneTest
{
protected:
    // A fake lsof printing `sockets` for the socket query and `cwds` for the directory query, and
    // logging each call.
    QString writeLsof(const QByteArray &sockets, const QByteArray &cwds)
    {
        // The script and its data files share one folder, and a second call in the same test would
        // replace them all.
        const QString dir = tempPath("bin");
        QDir().mkpath(dir);
        writeFile(dir + "/sockets.txt", sockets);
        writeFile(dir + "/cwds.txt", cwds);
        const QString script = dir + "/lsof";
        // The first argument decides the answer: "-iTCP" prints the socket file and anything else
        // prints the directory file, whichever process ids were asked for. The script exits with 1
        // even after printing, so the tests also show that a nonzero status does not throw the
        // output away.
        writeFile(script,
                  "#!/bin/sh\necho \"$*\" >> '" + dir.toUtf8()
                      + "/calls.log'\n"
                        "case \"$1\" in -iTCP) cat '"
                      + dir.toUtf8()
                      + "/sockets.txt';; "
                        "*) cat '"
                      + dir.toUtf8() + "/cwds.txt';; esac\nexit 1\n");
        // A newly written file is not executable, and the service could not start the script
        // without this.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    QStringList calls() const
    {
        // The log holds one line of arguments per run. It does not exist until the first run, so a
        // missing file reads as no calls.
        QFile f(tempPath("bin/calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Has to return void because ASSERT_TRUE returns from the function it stands in; a failed open
    // therefore ends this helper but not the calling test. The file is closed on return, so a
    // script is completely written before it is started.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Builds a project scope from plain paths, which the scope holds as file URLs. Leaving out the
    // color stands for a project whose profile has none.
    static PortService::ProjectScope scope(const QString &name, const QStringList &paths,
                                           std::optional<QString> color = std::nullopt)
    {
        PortService::ProjectScope s;
        s.name = name;
        for (const QString &p : paths)
            s.paths << QUrl::fromLocalFile(p);
        s.profileColorHex = color;
        return s;
    }
};

TEST_F(PortServiceTest, ProjectMatchIsByPrefixFirstScopeWinsAndResolvesLinks)
{
    const QString code = tempPath("code");
    QDir().mkpath(code + "/app/web");
    QDir().mkpath(code + "/app2");
    QDir().mkpath(code + "/b");
    ASSERT_TRUE(QFile::link(code + "/app", tempPath("link")));

    // The trailing slash is deliberate: the scope must match the same folders as it would without
    // one.
    const auto scopes = PortService::resolveScopes({ scope("A", { code + "/app/" }, "#0A84FF") });
    auto match = PortService::matchProject(code + "/app/web", scopes);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->name, "A");
    EXPECT_EQ(match->profileColorHex, "#0A84FF");
    // The scope's own folder counts as inside it, not only the folders below.
    EXPECT_TRUE(PortService::matchProject(code + "/app",
                                          PortService::resolveScopes({ scope("A", { code + "/app" }) })));
    // "app2" begins with the same characters as "app" but is a sibling, so the comparison has to
    // respect whole path components.
    EXPECT_FALSE(PortService::matchProject(code + "/app2", scopes));

    // A scope path that is a link to the directory matches it.
    EXPECT_TRUE(PortService::matchProject(code + "/app/web",
                                          PortService::resolveScopes({ scope("L", { tempPath("link") }) })));

    // Both scopes contain "code/b", and B fits it exactly, but A is listed first and wins. The
    // order of the scopes therefore decides, not the length of the match.
    const auto ordered = PortService::resolveScopes({ scope("A", { code }), scope("B", { code + "/b" }) });
    EXPECT_EQ(PortService::matchProject(code + "/b", ordered)->name, "A");
}

TEST_F(PortServiceTest, FetchAttributesByOwnThenParentDirectory)
{
    const QString code = tempPath("code");
    QDir().mkpath(code + "/app/web");
    QDir().mkpath(tempPath("elsewhere"));
    // One process for each way to be attributed or dropped: 101 works in the project, 102
    // elsewhere under a parent that works in it, 103 elsewhere under process 1, 104 has no
    // directory, and 105 works in /tmp with no known parent.
    const QByteArray sockets = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                               "own   101 me 3u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                               "child 102 me 3u IPv4 0x1 0t0 TCP *:3001 (LISTEN)\n"
                               "orph  103 me 3u IPv4 0x1 0t0 TCP *:3002 (LISTEN)\n"
                               "nocwd 104 me 3u IPv4 0x1 0t0 TCP *:3003 (LISTEN)\n"
                               "other 105 me 3u IPv4 0x1 0t0 TCP *:3004 (LISTEN)\n";
    // Process 900 has no socket of its own; it appears here because it is the parent of 102 and
    // 104. There is no block for 104.
    const QByteArray cwds = "p101\nfcwd\nn" + code.toUtf8()
        + "/app/web\n"
          "p102\nfcwd\nn"
        + tempPath("elsewhere").toUtf8()
        + "\n"
          "p103\nfcwd\nn"
        + tempPath("elsewhere").toUtf8()
        + "\n"
          "p105\nfcwd\nn/tmp\n"
          "p900\nfcwd\nn"
        + code.toUtf8() + "/app\n";
    PortService::Environment env;
    env.lsofPath = writeLsof(sockets, cwds);
    // Replaces the lookup of real parents, so the made-up process ids get a fixed family tree.
    env.parentPID = [](qint64 pid) -> std::optional<qint64> {
        switch (pid) {
        case 102:
        case 104:
            return 900; // its parent works in the project
        case 103:
            return 1;
        default:
            return std::nullopt;
        }
    };

    const QList<PortInfo> ports
        = PortService::fetchListeningPorts({ scope("App", { code + "/app" }, "#30D158") }, env);
    // Only 101 and 102 can be tied to the project; listeners that match no scope are left out of
    // the result instead of being listed without a name.
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].pid, 101);
    EXPECT_EQ(ports[0].workingDirectory, code + "/app/web");
    EXPECT_EQ(ports[0].projectName, "App");
    EXPECT_EQ(ports[0].profileColorHex, "#30D158");
    EXPECT_EQ(ports[1].pid, 102);
    EXPECT_EQ(ports[1].workingDirectory, code + "/app"); // the parent's directory
    // 104 printed no directory of its own, so its parent is not tried.

    const QStringList log = calls();
    // Parents are asked about together with the listeners, so a scan needs no third run to look
    // them up.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "-iTCP -sTCP:LISTEN -n -P");
    EXPECT_TRUE(log[1].startsWith("-a -d cwd -p ")) << log[1].toStdString();
    EXPECT_TRUE(log[1].endsWith(" -Fn"));
    // Split at spaces, the arguments are "-a", "-d", "cwd", "-p" and then the comma-separated
    // process ids, which puts the ids at index 4. They are compared as a set because their order
    // does not matter.
    const QStringList pids = log[1].section(' ', 4, 4).split(',');
    EXPECT_EQ(QSet<QString>(pids.begin(), pids.end()),
              (QSet<QString> { "101", "102", "103", "104", "105", "900" })); // parent 1 never joins
}

TEST_F(PortServiceTest, RefreshPublishesSortedPortsAndKeepsThemOnFailure)
{
    // The rows are out of order on purpose. The expected result is sorted by port, and on the
    // shared port 3000 process 10 comes before process 30.
    const QByteArray sockets = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                               "b 20 me 3u IPv4 0x1 0t0 TCP *:9000 (LISTEN)\n"
                               "a 10 me 3u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                               "c 30 me 3u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n";
    const QString app = tempPath("app");
    QDir().mkpath(app);
    const QByteArray cwds = "p10\nfcwd\nn" + app.toUtf8() + "\np20\nfcwd\nn" + app.toUtf8() + "\np30\nfcwd\nn"
        + app.toUtf8() + "\n";
    PortService::Environment env;
    env.lsofPath = writeLsof(sockets, cwds);
    // The environment keeps a pointer to the clock, so the clock is declared before the service
    // and outlives it.
    ManualClock clock;
    env.clock = &clock;
    PortService service(env);
    service.setProjectScopes({ scope("App", { app }) });
    QSignalSpy loading(&service, &PortService::isLoadingChanged);

    service.refresh();
    // Loading is set before refresh returns, which is what lets the next call see that a scan is
    // running.
    EXPECT_TRUE(service.isLoading());
    service.refresh(); // dropped while one runs
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    ASSERT_EQ(service.ports().size(), 3);
    EXPECT_EQ(service.ports()[0].id, "10:3000");
    EXPECT_EQ(service.ports()[1].id, "30:3000");
    EXPECT_EQ(service.ports()[2].id, "20:9000");
    EXPECT_EQ(calls().size(), 2); // the sockets, then their folders; the second refresh started none
    // One change to loading and one back; the dropped refresh must not announce anything.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(service.lastError());

    // With the program gone the next scan cannot start. That has to end loading and set an error
    // while the three ports of the last good scan stay listed.
    QFile::remove(env.lsofPath);
    service.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    ASSERT_TRUE(service.lastError());
    EXPECT_FALSE(service.lastError()->isEmpty());
    EXPECT_EQ(service.ports().size(), 3);
}

TEST_F(PortServiceTest, HangingLsofIsStoppedWithItsChildrenAndRefreshingGoesOn)
{
    const QString dir = tempPath("hang");
    QDir().mkpath(dir);
    const QString script = dir + "/lsof";
    // A working script kept in another folder, to be swapped in later. Its one process reports the
    // "hang" folder as its directory, so it matches the scope set further down.
    const QString answering = writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                        "a 10 me 3u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n",
                                        "p10\nfcwd\nn" + dir.toUtf8() + "\n");
    ManualClock clock;
    // The limit is short so that the test is; a loaded machine may stop the script before it has
    // named its processes, or even the next lsof, and that round then goes again with a longer one.
    bool counted = false;
    for (const int timeoutMs : { 300, 3000, 30000 }) {
        SCOPED_TRACE(timeoutMs);
        // The process ids of an earlier round must go too, or this round could check processes
        // that it did not start.
        QFile::remove(script);
        QFile::remove(dir + "/pids");
        // The script starts a child that sleeps, records its own id and the child's, and then
        // waits. The ids are written under another name and moved into place, so the file is
        // either missing or complete when the test reads it.
        writeFile(script, "#!/bin/sh\nsleep 600 &\necho $$ $! > '" + dir.toUtf8() + "/pids.part'\nmv '"
                              + dir.toUtf8() + "/pids.part' '" + dir.toUtf8() + "/pids'\nwait\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PortService::Environment env;
        env.lsofPath = script;
        env.lsofTimeoutMs = timeoutMs;
        env.lsofKillGraceMs = 200;
        env.clock = &clock;
        PortService service(env);
        // The message gives the limit in seconds: 300 ms reads as 0.3 and 3000 ms as 3.
        const QString stopped = QStringLiteral("lsof did not finish within %1 seconds and was stopped.")
                                    .arg(timeoutMs == 300 ? QStringLiteral("0.3") : QString::number(timeoutMs / 1000));
        service.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }, 20000 + timeoutMs));
        ASSERT_TRUE(service.lastError());
        EXPECT_EQ(*service.lastError(), stopped);
        QFile pids(dir + "/pids");
        // No file means the script was stopped before it had written the ids, so there is nothing
        // to check and the longer limit gets its turn.
        if (!pids.open(QIODevice::ReadOnly))
            continue;
        // Both the script and its sleeping child must end. Stopping the script alone would leave
        // the child running for ten minutes.
        for (const QByteArray &pid : pids.readAll().trimmed().split(' '))
            EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(pid.toLongLong()); })) << pid.constData();

        // The next refresh runs as usual.
        service.setProjectScopes({ scope("Hang", { dir }) });
        // QFile::copy does not overwrite an existing file, so the hanging script has to be removed
        // first. The copy still finds its data because it names those files by absolute path.
        QFile::remove(script);
        QFile::copy(answering, script);
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }, 20000 + timeoutMs));
        // The same message here means that the working script ran out of time too, which says
        // nothing about the service, so the round is repeated with a longer limit.
        if (service.lastError() == stopped)
            continue;
        EXPECT_FALSE(service.lastError());
        EXPECT_EQ(service.ports().size(), 1);
        counted = true;
        break;
    }
    // Without this the test would pass even if every round had been given up on the way.
    EXPECT_TRUE(counted);
}

TEST_F(PortServiceTest, AutoRefreshRunsOneLoopOnTheClock)
{
    PortService::Environment env;
    // With a header and no rows there is nothing to look up directories for, so each refresh makes
    // exactly one call and the log counts refreshes.
    env.lsofPath = writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n", "");
    ManualClock clock;
    env.clock = &clock;
    PortService service(env);
    service.stopAutoRefresh(); // nothing to stop
    EXPECT_FALSE(service.hasRefreshTask());

    service.startAutoRefresh(15.0);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    service.startAutoRefresh(15.0); // replaces the first loop
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    // Each start scans at once, which gives two calls. The single pending timer shows that the
    // second start cancelled the first loop instead of running beside it.
    EXPECT_EQ(calls().size(), 2);
    EXPECT_EQ(clock.pendingTimers(), 1);

    // 15,000 ms is exactly one interval of 15 seconds, so one more scan is due.
    clock.advance(15'000);
    ASSERT_TRUE(test::waitUntil([&] { return calls().size() == 3 && !service.isLoading(); }));
    service.stopAutoRefresh();
    EXPECT_FALSE(service.hasRefreshTask());
    // Four intervals pass after the stop; a loop that was still alive would have added to the log.
    clock.advance(60'000);
    test::processEvents();
    EXPECT_EQ(calls().size(), 3);
}

TEST_F(PortServiceTest, StopSignalsOnlyTheListedProcess)
{
    // The listener works in a project's folder.
    const QString work = tempPath("work");
    QDir().mkpath(work);
    QProcess sleeper;
    sleeper.setWorkingDirectory(work);
    // A real process is needed because the stop sends a real signal; the fake lsof then reports it
    // as the listener on port 4000.
    sleeper.start("/bin/sleep", { "30" });
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    PortService::Environment env;
    env.lsofPath = writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                             "sleep "
                                 + QByteArray::number(pid) + " me 3u IPv4 0x1 0t0 TCP *:4000 (LISTEN)\n",
                             "p" + QByteArray::number(pid) + "\nfcwd\nn" + work.toUtf8() + "\n");
    ManualClock clock;
    env.clock = &clock;
    PortService service(env);
    service.setProjectScopes({ scope("Work", { work }) });

    PortInfo unknown;
    unknown.pid = pid + 100000;
    EXPECT_FALSE(runBlocking(service.stopProcess(unknown), 5000)); // never listed: never signalled

    service.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    ASSERT_EQ(service.ports().size(), 1);
    EXPECT_TRUE(runBlocking(service.stopProcess(service.ports()[0]), 5000));
    // The event loop may already have seen the exit.
    EXPECT_TRUE(sleeper.state() == QProcess::NotRunning || sleeper.waitForFinished(5000));
    // Qt reports a process ended by a signal as a crash, so this rules out that the sleep simply
    // ran to its end.
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
    // Counted before the clock moves: the rescan waits on the manual clock and cannot start until
    // the 500 ms are advanced.
    const int before = int(calls().size());
    clock.advance(500);
    // The rescan after the stop: the sockets, then their folders.
    ASSERT_TRUE(test::waitUntil([&] { return calls().size() == before + 2 && !service.isLoading(); }));
}

TEST_F(PortServiceTest, AServiceGoneBeforeTheStopLandsIsLeftAlone)
{
    // The listener works in a project's folder.
    const QString work = tempPath("work");
    QDir().mkpath(work);
    QProcess sleeper;
    sleeper.setWorkingDirectory(work);
    sleeper.start("/bin/sleep", { "30" });
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    PortService::Environment env;
    env.lsofPath = writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                             "sleep "
                                 + QByteArray::number(pid) + " me 3u IPv4 0x1 0t0 TCP *:4000 (LISTEN)\n",
                             "p" + QByteArray::number(pid) + "\nfcwd\nn" + work.toUtf8() + "\n");
    // Held by pointer so that the test can destroy the service while a stop is still under way.
    auto service = std::make_unique<PortService>(env);
    service->setProjectScopes({ scope("Work", { work }) });
    service->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !service->isLoading(); }));
    ASSERT_EQ(service->ports().size(), 1);
    // The page closes while the signal is being sent: nothing is rescheduled on the gone service.
    service->stopProcess(service->ports()[0]);
    service.reset();
    // The signal must still arrive although the service is gone. The wait is far shorter than the
    // 30 seconds of sleep, so a normal exit cannot satisfy it.
    EXPECT_TRUE(sleeper.state() == QProcess::NotRunning || sleeper.waitForFinished(5000));
    // Gives leftover callbacks time to run, since one that still used the destroyed service would
    // show up here.
    test::processEvents(200);
}

TEST(ProcessIdentity, RefusesInitOurselvesAndAReusedPid)
{
    const auto own = ProcessIdentity::startTime(::getpid());
    ASSERT_TRUE(own);
    // Signal 0 only checks whether a process could be signalled and delivers nothing, so the test
    // program survives even if one of these refusals fails.
    EXPECT_FALSE(ProcessIdentity::signalIfSame(::getpid(), *own, 0));
    EXPECT_FALSE(ProcessIdentity::signalIfSame(1, ProcessIdentity::startTime(1).value_or(0), 0));
    // For kill, process id 0 means the caller's whole process group, so it must not get through as
    // an ordinary id.
    EXPECT_FALSE(ProcessIdentity::signalIfSame(0, 0, 0));

    QProcess sleeper;
    sleeper.start("/bin/sleep", { "30" });
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    const auto start = ProcessIdentity::startTime(pid);
    ASSERT_TRUE(start);
    // A start time that is off by one stands for a process id that was given to another process in
    // the meantime. The sleeper must live through this call, because the checks below need it
    // running.
    EXPECT_FALSE(ProcessIdentity::signalIfSame(pid, *start + 1, SIGTERM)); // a different process now
    EXPECT_EQ(ProcessIdentity::parentPID(pid), qint64(::getpid()));
    EXPECT_TRUE(ProcessIdentity::descendantPIDs(::getpid()).contains(pid));
    EXPECT_TRUE(ProcessIdentity::signalIfSame(pid, *start, SIGTERM));
    EXPECT_TRUE(sleeper.waitForFinished(5000));

    // The process name is "a) b) c", so it ends at the last closing parenthesis, not the first.
    // Counted from there, the state comes first, the parent id 7 second and the start time 12345
    // is field 22 of the whole line.
    const auto parsed
        = ProcessIdentity::parseStat("42 (a) b) c) S 7 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 12345 0 0");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parentPid, 7);
    EXPECT_EQ(parsed->startTime, 12345u);
}

TEST(ProcessIdentity, ParsesStatLinesAndListsDescendantsFromOneTable)
{
    // The fields that follow the parent id, with 777 in the place of the start time; each case
    // puts its own beginning in front.
    const QByteArray tail = " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 777 0 0\n";
    // A parent of 0 is a valid value, and a missing final newline does no harm. Too few fields, a
    // name without parentheses, a parent that is not a number and an empty line must all give no
    // result.
    const struct {
        QByteArray line;
        bool parsed;
        qint64 parent;
        char state;
    } cases[] = {
        { "42 (a) b) c) S 7" + tail, true, 7, 'S' },
        { "43 (zombie) Z 0" + tail, true, 0, 'Z' },
        { "44 (x y) R 12" + tail.chopped(1), true, 12, 'R' },
        { "45 (short) S 7 1 1", false, 0, 0 },
        { "46 no-name S 7" + tail, false, 0, 0 },
        { "47 (sh) S x" + tail, false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto stat = ProcessIdentity::parseStat(c.line);
        ASSERT_EQ(stat.has_value(), c.parsed);
        if (!stat)
            continue;
        EXPECT_EQ(stat->parentPid, c.parent);
        EXPECT_EQ(stat->state, c.state);
        EXPECT_EQ(stat->startTime, 777u);
    }

    // 10 → 11 → 12 and 10 → 13; 20 unrelated; 30 claims to be its own parent, read amid changes.
    const std::vector<ProcessIdentity::Entry> table { { 10, { 1, 1, 'S' } },  { 11, { 10, 2, 'S' } },
                                                      { 12, { 11, 3, 'S' } }, { 13, { 10, 4, 'S' } },
                                                      { 20, { 1, 5, 'S' } },  { 30, { 30, 6, 'S' } } };
    // The order is level by level: the children 11 and 13 first, then the grandchild 12.
    EXPECT_EQ(ProcessIdentity::descendantPIDs(table, 10), QList<qint64>({ 11, 13, 12 }));
    EXPECT_EQ(ProcessIdentity::descendantPIDs(table, 12), QList<qint64>());
    // An entry that is its own parent must neither be listed as its own descendant nor keep the
    // search going round in circles.
    EXPECT_EQ(ProcessIdentity::descendantPIDs(table, 30), QList<qint64>());
}

TEST_F(PortServiceTest, WithNoProjectAScanListsNothing)
{
    PortService::Environment env;
    env.lsofPath = writeLsof(kSockets, "");
    ManualClock clock;
    env.clock = &clock;
    // The sockets contain four usable listeners, but with no scope none of them can belong to a
    // project. That is an empty result, not an error.
    EXPECT_TRUE(PortService::fetchListeningPorts({}, env).isEmpty());
    PortService service(env);
    service.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    EXPECT_FALSE(service.lastError());
    EXPECT_TRUE(service.ports().isEmpty());
}
