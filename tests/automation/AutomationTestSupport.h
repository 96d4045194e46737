/*
 * Fixture for automation tests: it builds a small saved object graph on a store driven by a manual
 * clock, then lets each test add gates and runs to it. SetUp opens the container first, since
 * context() dereferences it, and the helpers attach new objects to the project, workspace and chat
 * made there.
 */
#pragma once

#include "TestSupport.h"

#include "model/AutomationFlow.h"
#include "model/AutomationIteration.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/GateResult.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/QualityGate.h"
#include "model/Workspace.h"
#include "platform/Clock.h"

#include <QDir>
#include <QUrl>

#include <memory>

namespace corvane::test {

// A real store in the test's application-support folder, a project folder on disk with one
// workspace and a chat, and a manual clock.
class AutomationStoreTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        open();
        QDir().mkpath(projectPath());
        project = context().insert(
            store::make<Project>(QStringLiteral("Demo"), QUrl::fromLocalFile(projectPath()), 0));
        workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("main"), m_clock.now(),
                                           m_clock.now(), 0, WorkspacePlanStatus::inProgress, std::nullopt,
                                           false, std::nullopt, std::nullopt);
        context().insert(workspace);
        workspace->setProject(project);
        chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Coordinator"), m_clock.now(), 0,
                                 std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(chat);
        chat->setWorkspace(workspace);
        context().save();
    }
    // Releases the object references from chat up to project before the container that holds their
    // store, and runs the base teardown last.
    void TearDown() override
    {
        chat.reset();
        workspace.reset();
        project.reset();
        m_container.reset();
        CorvaneTest::TearDown();
    }

    // The container receives a pointer to m_clock, not a copy, so moving the clock in a test
    // affects the store too. Calling this again replaces the container, but project, workspace and
    // chat still refer to objects inserted through the earlier one.
    void open()
    {
        store::ContainerOptions options;
        options.clock = &m_clock;
        m_container = openModelContainer(options).container;
    }
    store::ModelContext &context() { return m_container->mainContext(); }
    QString projectPath() const { return tempPath(QStringLiteral("project")); }

    // Inserts the gate and links it to the project without saving; a test that needs it persisted
    // must call context().save().
    store::Ref<QualityGate> addGate(const QString &name, const QString &command, qint64 order,
                                    bool required = true, qint64 timeoutSeconds = 0,
                                    const QString &feedback = QStringLiteral("{name} failed"))
    {
        auto gate
            = store::make<QualityGate>(name, command, 0, timeoutSeconds, required, order, feedback, true);
        context().insert(gate);
        gate->setProject(project);
        return gate;
    }

    // The one status argument fills both status parameters of create(). The start time is taken
    // from m_clock, so set the clock before calling. Like addGate, this does not save.
    store::Ref<AutomationRun> makeRun(AutomationRunStatus status = AutomationRunStatus::implementing)
    {
        auto run
            = AutomationRun::create(workspace, std::nullopt, chat->id(), QStringLiteral("Flow"),
                                    QStringLiteral("prompt"), WorkspaceCreationMode::simple, status, status);
        context().insert(run);
        run->setStartedAt(m_clock.now());
        return run;
    }

    // Declared before m_container so that it is destroyed after it, as the container was given its
    // address.
    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    store::Ref<Chat> chat;
};

} // namespace corvane::test
