// The Ports page: scopes and counts, the browser address, the page's states over a stand-in lsof,
// the stop confirmation against a real process, and the rescans when scopes change or it leaves.

#include "model/ModelTestSupport.h"

#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "services/PortService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/PortOverviewToolView.h"
#include "ui/tools/ToolPageParts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

// Builds a port record without running a scan. The id joins pid and port, so port(3000, 10) gets
// "10:3000", and the process name is fixed to "node", which the expected help and confirmation
// texts rely on.
PortInfo port(qint64 number, qint64 pid, std::optional<QString> project = std::nullopt,
              const QString &address = QStringLiteral("*"))
{
    PortInfo info;
    info.port = number;
    info.pid = pid;
    info.id = QStringLiteral("%1:%2").arg(pid).arg(number);
    info.processName = QStringLiteral("node");
    info.address = address;
    info.projectName = std::move(project);
    return info;
}

// Records the URLs handed to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name, so renaming it means changing the string given
    // to setUrlHandler as well.
    void open(const QUrl &url) { opened << url; }
};

// Owns the two models and the page built on them. Tests fill the store, save, and then call
// makePage, which loads the sidebar's projects before the page exists.
class PortsPageTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        ModelStoreTest::SetUp();
        // Without animations, values such as the opacity of a row's buttons can be checked right
        // after the event that changes them.
        design::Timing::setAnimationsEnabled(false);
        windowState = std::make_unique<WindowStateModel>();
        sidebar = std::make_unique<SidebarViewModel>(m_container);
    }
    void TearDown() override
    {
        // The page goes first because it was given plain pointers to both models; the sidebar goes
        // before the base class tears down the store it was built on.
        page.reset();
        sidebar.reset();
        windowState.reset();
        ModelStoreTest::TearDown();
    }

    // Also creates the folder on disk, because a test may start a real process in it. The order
    // decides where the project comes in the sidebar's list.
    store::Ref<Project> addProject(const QString &name, qint64 order)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), order);
        project->setId(QUuid::createUuid());
        context().insert(project);
        QDir().mkpath(tempPath(name));
        return project;
    }
    // No worktree means the workspace lives in the project's own folder; the worktree flag passed
    // to the record follows from whether a path is given. The workspace is unsaved until the
    // caller saves.
    store::Ref<Workspace> addWorkspace(const store::Ref<Project> &project, std::optional<QString> worktree)
    {
        auto workspace = store::make<Workspace>(
            QUuid::createUuid(), QStringLiteral("w"), QDateTime::currentDateTimeUtc(),
            QDateTime::currentDateTimeUtc(), 0, WorkspacePlanStatus::backlog, std::nullopt,
            worktree.has_value(), worktree, std::nullopt);
        context().insert(workspace);
        workspace->setProject(project);
        return workspace;
    }

    // A stand-in lsof answering the socket query with `sockets` and the folder query with `cwds`;
    // each call appends a line to calls.log.
    QString writeLsof(const QString &sockets, const QString &cwds)
    {
        const QString path = tempPath(QStringLiteral("lsof"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Both texts must be empty or end in a newline, because the closing EOF follows them
        // directly and the shell accepts it only on a line of its own. The quoted 'EOF' stops the
        // shell from expanding their contents, and passing the three strings in one arg call keeps
        // a percent sign in one from being taken as a placeholder.
        file.write(
            QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\ncase \"$1\" in\n-iTCP) cat <<'EOF'\n%2EOF\n;;\n"
                           "*) cat <<'EOF'\n%3EOF\n;;\nesac\n")
                .arg(tempPath(QStringLiteral("calls.log")), sockets, cwds)
                .toUtf8());
        file.close();
        // The file is started as a program, so it needs the execute bit.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Counts socket queries, leaving out the folder query, so the number stands for scans. A log
    // that does not exist yet means no scan has run.
    int lsofCalls() const
    {
        QFile log(tempPath(QStringLiteral("calls.log")));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count("-iTCP"));
    }
    // Returns a plain pointer to a page the fixture owns; calling it again would destroy the
    // earlier one. Tests reach the service through the page.
    PortOverviewToolView *makePage(const QString &lsof)
    {
        PortService::Environment environment;
        environment.lsofPath = lsof;
        // The service runs on the test's clock, so periodic scans come when a test advances it and
        // not after real seconds.
        environment.clock = &m_clock;
        sidebar->loadProjects();
        page = std::make_unique<PortOverviewToolView>(windowState.get(), sidebar.get(),
                                                      new PortService(environment));
        page->resize(700, 500);
        return page.get();
    }

    // Declared in dependency order: members are destroyed in reverse, so the page would still go
    // before the models if TearDown did not run.
    std::unique_ptr<WindowStateModel> windowState;
    std::unique_ptr<SidebarViewModel> sidebar;
    std::unique_ptr<PortOverviewToolView> page;
};

TEST_F(PortsPageTest, ScopesTakeTheProjectFolderThenEveryOtherWorkingFolder)
{
    auto alpha = addProject(QStringLiteral("alpha"), 0);
    auto beta = addProject(QStringLiteral("beta"), 1);
    auto profile
        = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"), QStringLiteral("/p"),
                               std::nullopt, QStringLiteral("#FF9500"), 0, QDateTime::currentDateTimeUtc(),
                               std::nullopt, std::nullopt, false, std::nullopt);
    // Only beta gets a profile, so alpha covers the case without a colour.
    context().insert(profile);
    beta->setProfile(profile);
    addWorkspace(alpha, std::nullopt); // the project's own folder: no path
    addWorkspace(alpha, QStringLiteral("/wt/one"));
    addWorkspace(alpha, QStringLiteral("sub/two")); // relative to the project
    addWorkspace(alpha, QStringLiteral("/wt/one")); // equal folders are all kept
    auto archived = addWorkspace(beta, QStringLiteral("/wt/three"));
    archived->setArchivedAt(QDateTime::currentDateTimeUtc()); // any status counts
    context().save();
    sidebar->loadProjects();

    const auto scopes = PortOverviewToolView::projectScopes(sidebar->projects());
    ASSERT_EQ(scopes.size(), 2);
    EXPECT_EQ(scopes[0].name, "alpha");
    // The project folder comes first and once, then the worktrees in the order they were added.
    // "sub/two" is resolved against the project's folder.
    EXPECT_EQ(scopes[0].paths,
              (QList<QUrl> { alpha->path(), QUrl::fromLocalFile("/wt/one"),
                             QUrl::fromLocalFile(tempPath("alpha") + "/sub/two"),
                             QUrl::fromLocalFile("/wt/one") }));
    EXPECT_FALSE(scopes[0].profileColorHex);
    EXPECT_EQ(scopes[1].paths, (QList<QUrl> { beta->path(), QUrl::fromLocalFile("/wt/three") }));
    EXPECT_EQ(scopes[1].profileColorHex, QString("#FF9500"));
    EXPECT_TRUE(PortOverviewToolView::projectScopes({}).isEmpty());
}

// Processes are counted by distinct pid and projects by distinct name. Ports 3000 and 3001 of pid
// 10 give 2, 1, 1; in the last case the port without a project adds to the first two counts only,
// giving 3, 3, 2.
TEST_F(PortsPageTest, MetricsCountPortsProcessesAndNamedProjects)
{
    using M = PortOverviewToolView::Metrics;
    const struct {
        QList<PortInfo> ports;
        M expected;
    } cases[] = {
        { {}, { 0, 0, 0 } },
        { { port(3000, 10, "a"), port(3001, 10, "a") }, { 2, 1, 1 } },
        { { port(3000, 10, "a"), port(4000, 11, "a") }, { 2, 2, 1 } },
        { { port(3000, 10, "a"), port(4000, 11, "b"), port(5000, 12) }, { 3, 3, 2 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortOverviewToolView::metrics(c.ports), c.expected) << c.ports.size();
}

TEST_F(PortsPageTest, BrowserAddressesAndHelpTexts)
{
    // Wildcard addresses cannot be opened as they stand, so they become localhost. A specific
    // address is kept, with IPv6 put in brackets so its colons are not read as the port separator.
    const struct {
        QString address;
        std::optional<QString> url;
    } cases[] = {
        { "*", "http://localhost:3000" },  { "0.0.0.0", "http://localhost:3000" },
        { "::", "http://localhost:3000" }, { "127.0.0.1", "http://127.0.0.1:3000" },
        { "::1", "http://[::1]:3000" },    { "bad host name", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto url = PortRowView::browserUrl(port(3000, 10, std::nullopt, c.address));
        // Turning the URL into optional text lets a missing URL be compared with nullopt, not with
        // an empty string.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url)
            << c.address.toStdString();
    }
    EXPECT_EQ(PortRowView::browserHelp(port(3000, 10)), "Open http://localhost:3000 in browser");
    EXPECT_EQ(PortRowView::confirmationTitle(port(3000, 10)), "Stop node on port 3000?");
    EXPECT_EQ(PortRowView::confirmationMessage(port(3000, 10)),
              "This will stop the node process that is running on port 3000. Any active connections will be "
              "closed.");
    // The first argument says a scan is running, the second that there are ports to show. Ports
    // win over a running scan, so a rescan does not blank the list.
    EXPECT_EQ(PortOverviewToolView::contentStateFor(true, false),
              PortOverviewToolView::ContentState::scanning);
    EXPECT_EQ(PortOverviewToolView::contentStateFor(true, true), PortOverviewToolView::ContentState::list);
    EXPECT_EQ(PortOverviewToolView::contentStateFor(false, false), PortOverviewToolView::ContentState::empty);

    // The globe hands the address to the desktop; one that makes no URL does nothing.
    UrlSink sink;
    // The handler is set for the whole process, so it is removed again before the sink goes out of
    // scope.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    // Declared before the rows, which hold a pointer to it, so it is destroyed after them.
    PortService service;
    PortRowView good(port(3000, 10), &service);
    good.browserButton()->click();
    PortRowView bad(port(3000, 10, std::nullopt, QStringLiteral("bad host")), &service);
    bad.browserButton()->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(sink.opened, (QList<QUrl> { QUrl("http://localhost:3000") }));
}

TEST_F(PortsPageTest, ThePageScansWhenShownListsAndCountsAndStopsWhenLeft)
{
    auto alpha = addProject(QStringLiteral("alpha"), 0);
    context().save();
    const QString cwd = tempPath("alpha") + "/server";
    QDir().mkpath(cwd);
    // Process 4242 works in a subfolder of alpha, so its two ports are listed under that project.
    // Process 4343 works in /elsewhere, which no project covers, so its port 9000 is dropped: two
    // ports, one process, one project.
    const QString lsof = writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                   "node 4242 me 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                                   "node 4242 me 24u IPv4 0x1 0t0 TCP 127.0.0.1:3001 (LISTEN)\n"
                                   "other 4343 me 3u IPv4 0x1 0t0 TCP *:9000 (LISTEN)\n",
                                   "p4242\nn" + cwd + "\np4343\nn/elsewhere\n");
    PortOverviewToolView *view = makePage(lsof);
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::empty); // not shown: no scan
    EXPECT_EQ(lsofCalls(), 0);
    view->show();
    // Showing the page starts a scan at once; with nothing listed yet it reads as scanning, and
    // the refresh button is disabled until the scan ends.
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::scanning);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->portService()->hasRefreshTask());
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    EXPECT_EQ(lsofCalls(), 1); // the automatic loop's first call found the scan running
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::list);
    ASSERT_EQ(view->rows().size(), 2);
    EXPECT_EQ(view->rows()[0]->port().port, 3000);
    EXPECT_EQ(view->rows()[0]->port().projectName, QString("alpha"));
    EXPECT_EQ(view->metricTexts(), (QStringList { "2 Open Ports", "1 Processes", "1 Projects Active" }));

    // A row keeps its state across scans; the hover shows its buttons.
    PortRowView *first = view->rows()[0];
    // A synthetic enter event makes the row hovered without depending on where the real pointer
    // is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(first, &enter);
    EXPECT_EQ(first->actionsOpacity(), 1.0);
    view->refreshButton()->click();
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::list); // a later scan keeps the list
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    // The same widget must serve the port after the rescan; a rebuilt row would lose its hover.
    EXPECT_EQ(view->rows()[0], first);
    EXPECT_TRUE(first->isHovered());

    // Every 15 seconds a scan; none once the page has left the screen.
    m_clock.advance(15000);
    // The third call follows one from showing the page and one from the refresh button.
    ASSERT_TRUE(waitUntil([&] { return lsofCalls() == 3 && !view->portService()->isLoading(); }));
    view->hide();
    EXPECT_FALSE(view->portService()->hasRefreshTask());
    // Covers two more intervals, and the events are then processed, so a scan still scheduled
    // would show up in the count.
    m_clock.advance(30000);
    processEvents();
    EXPECT_EQ(lsofCalls(), 3);
    Q_UNUSED(alpha)
}

TEST_F(PortsPageTest, NoPortsShowsTheEmptyStateWithoutCountsAndTheHeaderFollowsTheSidebar)
{
    addProject(QStringLiteral("alpha"), 0);
    context().save();
    // Only the heading line is returned, so the scan succeeds with nothing in it, unlike the
    // failure at the end of this test.
    PortOverviewToolView *view
        = makePage(writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n", ""));
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::empty);
    EXPECT_TRUE(view->metricTexts().isEmpty());
    EXPECT_TRUE(view->metricsRow()->isHidden());

    EXPECT_EQ(view->header()->visibleItems(),
              (QStringList { "toolSymbol", "toolTitle", "portsRefreshButton" }));
    // Collapsing the sidebar puts its button at the front of the header, leaving the other items
    // in order.
    windowState->setIsSidebarCollapsed(true);
    EXPECT_EQ(view->header()->visibleItems(),
              (QStringList { "toolSidebarButton", "toolSymbol", "toolTitle", "portsRefreshButton" }));
    QSignalSpy toggled(view, &PortOverviewToolView::toggleSidebar);
    view->header()->sidebarButton()->click();
    EXPECT_EQ(toggled.count(), 1);

    // lsof missing: the scan fails and the page stays empty.
    QFile::remove(tempPath("lsof"));
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    // The error is kept in the service while the page shows the same empty state as for a scan
    // that found nothing.
    EXPECT_TRUE(view->portService()->lastError());
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::empty);
}

TEST_F(PortsPageTest, AChangedScopeRescansButTheFirstValueDoesNot)
{
    auto alpha = addProject(QStringLiteral("alpha"), 0);
    context().save();
    PortOverviewToolView *view
        = makePage(writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n", ""));
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    // Lets a late reaction to the first scope value run before the scans are counted; a second
    // scan would make the count 2.
    processEvents();
    EXPECT_EQ(lsofCalls(), 1);
    ASSERT_EQ(view->portService()->projectScopes().size(), 1);

    // A workspace in the project's own folder changes nothing.
    addWorkspace(alpha, std::nullopt);
    context().save();
    processEvents();
    EXPECT_EQ(lsofCalls(), 1);
    // A worktree adds its folder and rescans.
    addWorkspace(alpha, QStringLiteral("/wt/feature"));
    // Saving is enough: the page learns of the new folder without loadProjects being called again.
    context().save();
    ASSERT_TRUE(waitUntil([&] { return lsofCalls() == 2 && !view->portService()->isLoading(); }));
    // The project's own folder and /wt/feature; the workspace without a worktree added no path.
    EXPECT_EQ(view->portService()->projectScopes()[0].paths.size(), 2);
}

TEST_F(PortsPageTest, StopAsksFirstAndSignalsOnlyTheListedProcess)
{
    addProject(QStringLiteral("alpha"), 0);
    context().save();
    QProcess sleeper;
    sleeper.setWorkingDirectory(tempPath("alpha"));
    sleeper.start(QStringLiteral("/bin/sleep"), { QStringLiteral("60") });
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString pid = QString::number(sleeper.processId());
    PortOverviewToolView *view
        = makePage(writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                             "sleep "
                                 + pid + " me 3u IPv4 0x1 0t0 TCP 127.0.0.1:4555 (LISTEN)\n",
                             "p" + pid + "\nn" + tempPath("alpha") + "\n"));
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading() && view->rows().size() == 1; }));
    PortRowView *row = view->rows()[0];

    // Opens the confirmation from the row, answers it by button text or with the Escape key, and
    // waits for it to close so the next round can open its own.
    const auto answer = [&](const QString &button) {
        row->stopButton()->click();
        ASSERT_TRUE(row->showsKillConfirm());
        QMessageBox *box = row->killConfirmation();
        EXPECT_EQ(box->text(), "Stop sleep on port 4555?");
        if (button == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    b->click();
        }
        EXPECT_TRUE(waitUntil([&] { return !row->showsKillConfirm(); }));
    };
    // Cancel and Escape send nothing.
    answer("Cancel");
    answer("escape");
    // Leaves time for a signal sent by mistake to take effect before the process is checked.
    processEvents(200);
    EXPECT_EQ(sleeper.state(), QProcess::Running);
    // "Stop Process" ends it.
    answer("Stop Process");
    // The wait is far shorter than the 60 seconds sleep was given, so it cannot simply have run
    // out.
    EXPECT_TRUE(sleeper.waitForFinished(5000));
    // Qt reports a process ended by a signal as CrashExit; a normal end would mean it was not
    // stopped by one.
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
}

TEST_F(PortsPageTest, WithNoProjectsEveryScanListsNothing)
{
    PortOverviewToolView *view
        = makePage(writeLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                             "node 4242 me 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                             "other 4343 me 3u IPv4 0x1 0t0 TCP *:9000 (LISTEN)\n",
                             "p4242\nn/srv\np4343\nn/elsewhere\n"));
    view->show();
    // Waiting for a logged call as well shows that lsof really ran, so the empty list is not just
    // that of a page that has yet to scan.
    ASSERT_TRUE(waitUntil([&] { return lsofCalls() >= 1 && !view->portService()->isLoading(); }));
    // Both processes have a working folder, but with no projects there is no scope for either to
    // fall into.
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_EQ(view->contentState(), PortOverviewToolView::ContentState::empty);
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->portService()->isLoading(); }));
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->metricsRow()->isHidden());
}

} // namespace
} // namespace corvane::test

#include "PortsPageTest.moc"
