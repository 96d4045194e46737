#pragma once

#include "GitRepoFixture.h"

#include "agent/ToolLocator.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Coro.h"
#include "services/AppSettings.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {

// An inspector over real repositories, a real store and a manual clock; the title tool is the
// fake `claude` playing a scenario the test writes.
class InspectorTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { fixturesDir() + "/bin" };
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        locator = std::make_unique<ToolLocator>(configuration);
        AppSettings::shared().setFetchAndRefreshServerStatus(false);
        makeViewModel();
    }
    void TearDown() override
    {
        vm.reset();
        container.reset();
        qunsetenv("FAKE_AGENT_SCENARIO");
        GitRepoTest::TearDown();
    }
    void makeViewModel()
    {
        vm = std::make_unique<InspectorViewModel>(clock);
        InlineRunOptions options;
        options.locator = locator.get();
        options.killGraceMs = 500;
        vm->setTitleRunOptions(options);
    }
    store::ModelContext &context() { return container->mainContext(); }
    store::Ref<Workspace> workspaceAt(const QString &folder, const QString &name = QStringLiteral("w"))
    {
        auto project = context().insert(store::make<Project>(name, QUrl::fromLocalFile(folder), 0));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto workspace = context().insert(store::make<Workspace>(QUuid::createUuid(), name, now, now, 0,
                                                                 WorkspacePlanStatus::backlog, std::nullopt, false,
                                                                 std::nullopt, std::nullopt));
        workspace->setProject(project);
        return workspace;
    }
    void refreshNow() { runBlocking(vm->refreshAndWait(), 30000); }
    template<typename T> T run(QCoro::Task<T> task) { return runBlocking(std::move(task), 30000); }
    void titleScenario(const QJsonObject &scenario)
    {
        const QString path = tempPath("scenario.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(scenario).toJson());
        qputenv("FAKE_AGENT_SCENARIO", QFile::encodeName(path));
    }
    QStringList paths() const
    {
        QStringList result;
        for (const GitFileStatus &file : vm->modifiedFiles())
            result << file.path;
        return result;
    }

    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<ToolLocator> locator;
    std::unique_ptr<InspectorViewModel> vm;
};

} // namespace corvane::test
