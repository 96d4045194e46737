/*
 * Checks the housekeeping part of the project overview: outdated npm packages, disk usage and
 * processes still running in a project folder. The parsers are tested on fixed text, then the view
 * model runs real or scripted programs found through PATH, which is replaced for a limited scope.
 * The process tests start real processes and then repeat the rules on a made-up /proc tree.
 * Results are read from two places, the values on the project and the details on the view model,
 * after the project was loaded and the view model went idle.
 */
#include "OverviewTestSupport.h"

#include "services/ProcessIdentity.h"
#include "ui/overview/LingeringProcesses.h"
#include "ui/overview/OverviewRules.h"

#include "ProcessTable.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

TEST(NpmOutdated, OutputTable)
{
    // Input that is not a JSON object gives an empty report, not an error. An entry counts only
    // with current and latest both as strings, so the one without current and the one whose latest
    // is the number 2 drop out. The last case fixes the order by character code: @ (64), B (66), b
    // (98).
    const struct {
        const char *output;
        QStringList names;
    } cases[] = {
        { "", {} },
        { "{}", {} },
        { "garbage", {} },
        { "[1,2]", {} },
        { R"({"missing":{"wanted":"1","latest":"2"}})", {} },
        { R"({"number":{"current":"1","latest":2}})", {} },
        { R"({"b":{"current":"1","latest":"2"},"B":{"current":"1","latest":"3"},"@s/a":{"current":"0","latest":"1"}})",
          { "@s/a", "B", "b" } },
    };
    for (const auto &c : cases) {
        const DependencyReport report = overview::parseNpmOutdated(c.output);
        QStringList names;
        for (const auto &d : report.details)
            names << d.name;
        EXPECT_EQ(names, c.names) << c.output;
        EXPECT_EQ(report.outdatedCount, c.names.size());
        EXPECT_EQ(report.packageManager, "npm");
    }
}

TEST(DiskUsage, OutputTable)
{
    EXPECT_EQ(overview::parseDiskUsage("4.0K\t/some path\n"), "4.0K");
    EXPECT_EQ(overview::parseDiskUsage(" 1.2G \t/x"), "1.2G");
    EXPECT_EQ(overview::parseDiskUsage(""), std::nullopt);
    EXPECT_EQ(overview::parseDiskUsage("\xff\xfe\t/x"), std::nullopt);
}

TEST_F(OverviewTest, DependencyCheckWithAFakeNpm)
{
    const QString folder = tempPath("with spaces/app");
    QDir().mkpath(folder);
    auto project = addProject(folder);
    vm->setCommandTimeouts(1500, 5000);
    vm->load(project);
    waitIdle();

    // No package.json: nothing runs and no report.
    runBlocking(vm->checkDependencies(), 30000);
    EXPECT_FALSE(vm->hygieneDetails()->dependencyReport);
    // An empty file is enough, since only its presence decides whether npm runs. The temporary
    // QFile closes it at the end of this statement.
    QFile(folder + "/package.json").open(QIODevice::WriteOnly);

    const struct {
        const char *name;
        QByteArray script; // empty: no npm on PATH
        std::optional<qint64> count;
    } cases[] = {
        { "prints nothing", "exit 1\n", 0 },
        { "empty object", "echo '{}'\n", 0 },
        { "garbage", "echo 'npm ERR! something'\n", 0 },
        { "two outdated, run in the project folder",
          "[ -f package.json ] || exit 1\n"
          "echo '{\"a\":{\"current\":\"1\",\"latest\":\"2\"},\"b\":{\"current\":\"1\",\"latest\":\"3\"}}'\n",
          2 },
        { "hangs", "exec /bin/sleep 60\n", std::nullopt },
        { "missing", QByteArray(), std::nullopt },
    };
    for (const auto &c : cases) {
        const QString bin = c.script.isEmpty() ? tempPath("empty-bin") : fakeProgram("npm", c.script);
        QDir().mkpath(bin);
        // PATH holds this one folder only, so the scripts use shell builtins and absolute paths.
        // In the hanging script, exec puts sleep in the place of the shell, so ending that one
        // process leaves no sleep behind.
        ScopedEnv path("PATH", bin.toUtf8());
        // A value no case expects, so a check that left the old count alone would fail, also where
        // the result must be no value.
        project->setHygieneOutdatedDepsCount(99);
        runBlocking(vm->checkDependencies(), 30000);
        EXPECT_EQ(project->hygieneOutdatedDepsCount(), c.count) << c.name;
        EXPECT_EQ(vm->hygieneDetails()->dependencyReport.has_value(), c.count.has_value()) << c.name;
        EXPECT_FALSE(vm->isCheckingDependencies());
        QFile::remove(bin + "/npm");
    }
    // A report survives a later hygiene scan.
    fakeProgram("npm", "echo '{\"a\":{\"current\":\"1\",\"latest\":\"2\"}}'\n");
    {
        ScopedEnv path("PATH", tempPath("bin").toUtf8());
        runBlocking(vm->checkDependencies(), 30000);
    }
    const auto report = vm->hygieneDetails()->dependencyReport;
    ASSERT_TRUE(report);
    runBlocking(vm->loadHygiene(), 30000);
    EXPECT_EQ(vm->hygieneDetails()->dependencyReport, report);
}

TEST_F(OverviewTest, DiskUsageWithRealDu)
{
    const QString folder = tempPath("disk usage");
    QDir().mkpath(folder);
    QFile file(folder + "/data");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300 * 1024, 'x'));
    file.close();
    auto project = addProject(folder);
    vm->load(project);
    waitIdle();
    runBlocking(vm->loadDiskUsage(), 30000);
    ASSERT_TRUE(project->hygieneDiskUsage());
    // Only the unit is compared, as file systems count blocks and folders differently: 300 KiB of
    // data may come out as 300K or 304K, but stays under 1M.
    EXPECT_TRUE(project->hygieneDiskUsage()->endsWith('K')) << project->hygieneDiskUsage()->toStdString();
    EXPECT_FALSE(vm->isLoadingDiskUsage());

    // Without du: no disk usage.
    const QString empty = tempPath("empty-bin");
    QDir().mkpath(empty);
    ScopedEnv path("PATH", empty.toUtf8());
    runBlocking(vm->loadDiskUsage(), 30000);
    EXPECT_EQ(project->hygieneDiskUsage(), std::nullopt);
}

namespace {

// A process that is not ours: started through a shell that exits at once, so it lives on as the
// child of the system's reaper. Killed when the test ends.
struct ForeignProcess {
    qint64 pid = 0;
    ForeignProcess(const QString &folder, const QString &command)
    {
        QProcess shell;
        shell.setWorkingDirectory(folder);
        // The command's own exec replaces the background shell, so $! is the pid of the program
        // itself. The redirections keep its output away from the pipe, which must carry nothing
        // but that number.
        shell.start("/bin/sh", { "-c", command + " >/dev/null 2>&1 </dev/null & echo $!" });
        if (shell.waitForFinished())
            pid = shell.readAllStandardOutput().trimmed().toLongLong();
        if (pid > 0)
            startTime = ProcessIdentity::startTime(pid).value_or(0);
    }
    ~ForeignProcess()
    {
        // Only the process started here, never another that took its pid.
        if (pid > 0 && startTime > 0)
            ProcessIdentity::signalIfSame(pid, startTime, SIGKILL);
    }
    // Read right after the start and paired with pid, since pids are reused. Zero means unknown,
    // and the destructor then sends no signal.
    quint64 startTime = 0;
    // Gone, or ended and waiting to be reaped.
    bool ended() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or parentheses, so the search runs from
        // the end. In "42 (a) b) Z 1" the state Z stands two characters after the last one. Text
        // without any, such as an empty read, counts as ended.
        const int close = text.lastIndexOf(')');
        return close < 0 || text.mid(close + 2, 1) == "Z";
    }
};

} // namespace

TEST_F(OverviewTest, LingeringProcessesFromProc)
{
    const QString folder = tempPath("busy \"folder\" -\u00e9");
    QDir().mkpath(folder);
    writeFile(folder, "held.txt", "held\n");
    // One process works in the folder, another holds a top-level file open from elsewhere.
    ForeignProcess inFolder(folder, "exec /bin/sleep 600");
    // The path is relative to the parent folder, where tail works, so only the open file ties this
    // process to the folder.
    ForeignProcess holder(tempPath(), "exec /usr/bin/tail -f 'busy \"folder\" -\u00e9/held.txt'");
    ASSERT_GT(inFolder.pid, 0);
    ASSERT_GT(holder.pid, 0);
    // Our own children there are ours (agents, terminals, git): never listed.
    QProcess ownChild;
    ownChild.setWorkingDirectory(folder);
    ownChild.start("/bin/sh", { "-c", "/bin/sleep 600" });
    QProcess ended;
    ended.setWorkingDirectory(folder);
    ended.start("/bin/cat", QStringList());
    ASSERT_TRUE(ownChild.waitForStarted() && ended.waitForStarted());
    // Kept now because QProcess reports 0 once the process has finished.
    const qint64 endedPid = ended.processId();
    ended.kill();
    ended.waitForFinished();
    // Our own process holds a file there too.
    QFile own(folder + "/held.txt");
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));

    QList<ZombieProcess> found;
    QList<qint64> pids;
    // Repeated because a fresh process may not yet have run its exec or opened the file when the
    // first scan looks.
    ASSERT_TRUE(waitUntil([&] {
        found = runBlocking(ProjectOverviewViewModel::findZombieProcesses(folder), 10000);
        pids.clear();
        for (const ZombieProcess &p : found)
            pids << p.id;
        return pids.contains(inFolder.pid) && pids.contains(holder.pid);
    }));
    // The shell and its sleep (a grandchild) alike.
    EXPECT_EQ(found.size(), 2);
    EXPECT_FALSE(pids.contains(ownChild.processId()));
    EXPECT_FALSE(pids.contains(QCoreApplication::applicationPid()));
    EXPECT_FALSE(pids.contains(endedPid));
    for (const ZombieProcess &p : found) {
        EXPECT_GT(p.startTime, 0u);
        EXPECT_EQ(p.name, p.command);
    }

    // Stopping goes only to the process that was listed, then scans again after a second.
    auto project = addProject(folder);
    vm->load(project);
    waitIdle();
    ASSERT_TRUE(vm->hygieneDetails());
    EXPECT_EQ(project->hygieneZombieCount(), 2);
    const int before = scans;
    auto stop = vm->stopLingeringProcess(inFolder.pid);
    // Both conditions matter: the clock moves only by hand, so advancing it before the rescan's
    // timer exists would leave that timer waiting for ever.
    ASSERT_TRUE(waitUntil([&] { return inFolder.ended() && clock.pendingTimers() > 0; }));
    EXPECT_EQ(scans, before) << "the rescan waits for the clock";
    clock.advance(1000);
    EXPECT_TRUE(runBlocking(std::move(stop), 30000));
    EXPECT_EQ(scans, before + 1);
    EXPECT_EQ(project->hygieneZombieCount(), 1);
    ownChild.kill();
    ownChild.waitForFinished();
}

TEST(LingeringProcesses, FakeProcessTable)
{
    QTemporaryDir dir;
    const QString proc = dir.path() + "/proc";
    const QString folder = dir.path() + "/project";
    QDir().mkpath(folder);
    const auto process
        = [&](int pid, const QString &comm, const QString &cwd, bool withStat = true, int parent = 1) {
              const QString base = proc + '/' + QString::number(pid);
              QDir().mkpath(base + "/fd");
              QFile::link(cwd, base + "/cwd");
              QFile c(base + "/comm");
              c.open(QIODevice::WriteOnly);
              c.write(comm.toUtf8() + '\n');
              if (withStat) {
                  QFile s(base + "/stat");
                  s.open(QIODevice::WriteOnly);
                  // The start time is the 22nd field of a stat line, which is where 4242 stands;
                  // the parent is the 4th.
                  s.write(QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0")
                              .arg(pid)
                              .arg(comm)
                              .arg(parent)
                              .toUtf8());
              }
              return base;
          };
    // Compared with the listed process 10, 11 differs only by its name, 13 lacks stat and so a
    // start time, 14 works two levels down and 15 belongs to another user.
    process(10, "editor", folder);
    process(11, "corvane", folder);
    process(12, "mdsworker", folder + "/sub");
    process(13, "gone", folder, false);
    process(14, "deep", folder + "/a/b");
    const QString other = process(15, "other user", folder);
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 12345, 12345), 0);
    process(16, "own", folder);
    // Our agent, its tool and our terminal's shell; and a process whose parent is gone.
    process(20, "claude", folder, true, 16);
    process(21, "node", folder, true, 20);
    process(22, "bash", folder, true, 16);
    process(23, "orphan", folder, true, 99);
    // With 16 as our own pid, 21 is left out through the chain 21, 20, 16. The chain of 23 ends at
    // 99, which is not in the table, so it never reaches us and 23 is listed.
    const QList<ZombieProcess> found = overview::findLingeringProcesses(folder, 16, proc);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).id, 10);
    EXPECT_EQ(found.at(0).name, "editor");
    EXPECT_EQ(found.at(0).startTime, 4242u);
    EXPECT_EQ(found.at(1).id, 23);
}
