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
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvane::test {

inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every item of the home trash by the path it came from, with its content, read the way a file
// manager restores it: through the info files.
inline QMap<QString, QByteArray> trashedItems(const QString &dataHome)
{
    QMap<QString, QByteArray> items;
    const QDir info(dataHome + "/Trash/info");
    for (const QFileInfo &entry : info.entryInfoList({ "*.trashinfo" }, QDir::Files | QDir::Hidden)) {
        const QString name = entry.fileName().chopped(int(qstrlen(".trashinfo")));
        for (const QByteArray &line : contentOf(entry.filePath()).split('\n')) {
            if (line.startsWith("Path="))
                items.insert(QUrl::fromPercentEncoding(line.mid(5)),
                             contentOf(dataHome + "/Trash/files/" + name));
        }
    }
    return items;
}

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
