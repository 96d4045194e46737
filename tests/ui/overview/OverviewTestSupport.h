/*
 * Gives the overview tests a view model on a hand-driven clock, a notification center of its own
 * and a fresh model container, above a fixture that makes git repositories. A test inserts models
 * through context(), starts a load on vm and calls waitIdle() before it reads results. gateGit()
 * has to come before the load it is meant to hold, and openGate() lets the held listings go on.
 */
#pragma once

#include "GitRepoFixture.h"

#include "git/GitService.h"
#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "ui/design/DesignTokens.h"
#include "ui/overview/ProjectOverviewViewModel.h"

#include <QDir>
#include <QFile>
#include <QFutureInterface>

#include <qcoro/qcorofuture.h>

namespace corvane::test {

// A git runner whose listings wait until the test opens the gate.
class GatedGitService : public GitService
{
public:
    GatedGitService(const QUrl &folder, QFutureInterface<void> gate)
        : GitService(folder)
        , m_gate(std::move(gate))
    {
    }
    QCoro::Task<QList<GitStash>> listStashes() override { return gated(this); }

private:
    // The coroutine keeps `self` as a bare pointer, so the service has to outlive a listing that
    // is still suspended at the gate.
    static QCoro::Task<QList<GitStash>> gated(GatedGitService *self)
    {
        // Copies of a QFutureInterface share one state, so this future finishes when the fixture
        // reports its own copy finished.
        QFuture<void> gate = self->m_gate.future();
        co_await gate;
        auto stashes = self->GitService::listStashes();
        co_return co_await std::move(stashes);
    }
    QFutureInterface<void> m_gate;
};

class OverviewTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        // This pointer is set on the class, not on an object, so it would outlast the fixture's
        // center; TearDown() clears it.
        WorkspaceArchiveService::setNotificationCenter(&center);
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        container->mainContext().setAutosaveEnabled(false);
        vm = std::make_unique<ProjectOverviewViewModel>();
        vm->setClock(&clock);
        vm->setNotificationCenter(&center);
        vm->setModelContainer(container);
        QObject::connect(vm.get(), &ProjectOverviewViewModel::hygieneScanStarted, [this] { ++scans; });
    }
    void TearDown() override
    {
        // The gate opens first so that suspended listings can run on. The view model then goes
        // before the container it was given, and the repository fixture goes last.
        openGate();
        vm.reset();
        WorkspaceArchiveService::setNotificationCenter(nullptr);
        container.reset();
        GitRepoTest::TearDown();
    }
    store::ModelContext &context() { return container->mainContext(); }

    store::Ref<Project> addProject(const QString &folder, const QString &name = QStringLiteral("P"))
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(folder), 0);
        context().insert(project);
        return project;
    }
    // A repository with one commit on main.
    QString makeCommittedRepo(const QString &name)
    {
        const QString repo = makeRepo(name);
        commitFile(repo, QStringLiteral("README"), "hello\n");
        return repo;
    }
    bool idle() const
    {
        return !vm->isLoadingGit() && !vm->isLoadingHygiene() && !vm->isCheckingDependencies()
            && !vm->isLoadingDiskUsage();
    }
    // Waits for the loads started so far (the memory scan has no flag: a turn more covers it).
    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([this] { return idle(); }, 30000));
        // Loads started during this turn are caught by the second wait. A failed ASSERT leaves
        // this helper but not the calling test.
        processEvents(30);
        ASSERT_TRUE(waitUntil([this] { return idle(); }, 30000));
    }
    // Scans wait on the gate from now on, for projects loaded afterwards.
    void gateGit()
    {
        // A finished interface would let listings straight through, so a new one is made for each
        // gating.
        m_gate = QFutureInterface<void>();
        m_gate.reportStarted();
        m_gated = true;
        vm->setGitServiceFactory([this](const QUrl &folder) { return std::make_shared<GatedGitService>(folder, m_gate); });
    }
    void openGate()
    {
        // The flag turns a second call, such as TearDown's after a test's own, into a no-op.
        if (m_gated) {
            m_gate.reportFinished();
            m_gated = false;
        }
    }
    // A program on a folder of its own that the test puts first on PATH.
    QString fakeProgram(const QString &name, const QByteArray &script)
    {
        // Programs made in one test share this folder, so one PATH entry covers them.
        const QString dir = tempPath(QStringLiteral("bin"));
        QDir().mkpath(dir);
        QFile file(dir + '/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return dir;
    }

    ManualClock clock;
    NotificationCenter center;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<ProjectOverviewViewModel> vm;
    int scans = 0;

private:
    QFutureInterface<void> m_gate;
    bool m_gated = false;
};

// Puts `value` in an environment variable for the scope.
class ScopedEnv
{
public:
    // qgetenv() gives an empty array both for an unset and for an empty variable; m_had tells them
    // apart when restoring.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Not copied: the name must live as long as the scope, as a literal does.
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace corvane::test
