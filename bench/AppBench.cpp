// Cold start to the first window over a store of 100,000 messages in 1,000 chats, and the
// activity backfill of those chats.

#include "app/AppDelegate.h"
#include "app/LaunchMigrations.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "session/SessionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace corvane;

namespace {

constexpr int kChats = 1000;
constexpr int kMessagesPerChat = 100;

// A store of the given size without activity days, made once and copied for every run.
const QString &templateStore()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        AppPaths::setApplicationSupportOverride(dir.path());
        auto container = openModelContainer().container;
        auto &context = container->mainContext();
        auto project = store::make<Project>(QStringLiteral("Bench"), QUrl::fromLocalFile(dir.path()), 0);
        project->setId(QUuid::createUuid());
        context.insert(project);
        const QDateTime start = QDateTime::currentDateTime().addDays(-30);
        for (int c = 0; c < kChats; ++c) {
            auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("W%1").arg(c), start,
                                                    start, c, WorkspacePlanStatus::backlog, std::nullopt,
                                                    false, std::nullopt, std::nullopt);
            context.insert(workspace);
            workspace->setProject(project);
            auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat %1").arg(c), start, 0,
                                          std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
            context.insert(chat);
            chat->setProject(project);
            chat->setWorkspace(workspace);
            for (int m = 0; m < kMessagesPerChat; ++m) {
                auto message = store::make<Message>(
                    QUuid::createUuid(), MessageRole::assistant,
                    QStringLiteral("A reply of ordinary length, line %1.").arg(m), MessageContentType::text,
                    std::nullopt, start.addSecs(qint64(m) * 3600 * 6), std::nullopt, true);
                context.insert(message);
                message->setChat(chat);
            }
        }
        context.save();
        const QString file = container->storePath();
        container.reset();
        AppPaths::setApplicationSupportOverride({});
        return file;
    }();
    return path;
}

// A copy of the template store in a fresh support folder (the application's default place).
void copyStoreInto(const QTemporaryDir &dir)
{
    AppPaths::setApplicationSupportOverride(dir.path());
    QFile::copy(templateStore(), modelStoreConfiguration().storePath());
}

// The real start-up, minus the services that live on after the run (the archive sweep's day
// timer and the desktop bus).
class BenchServices : public AppServices
{
public:
    void startArchiveCleanup(const std::shared_ptr<store::ModelContainer> &) override { }
    void startNotifications(AppDelegate &) override { }
    void startActivityBackfill(const std::shared_ptr<store::ModelContainer> &container) override
    {
        running = true;
        corvane::startActivityBackfill(container, [this](BackfillResult) { running = false; });
    }
    void tellUser(const QString &, const QString &) override { }
    bool running = false;
};

void coldStartToFirstWindow(benchmark::State &state)
{
    templateStore();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        copyStoreInto(dir);
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        defaults.set(QString::fromLatin1(onboardingKeys::hasCompleted), true);
        UserDefaults::setStandard(&defaults);
        BenchServices services;
        state.ResumeTiming();
        {
            AppDelegate delegate(&services);
            QElapsedTimer timer;
            timer.start();
            if (delegate.applicationDidFinishLaunching() != 0)
                state.SkipWithError("start-up failed");
            QCoreApplication::processEvents(); // the window's first show
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            state.PauseTiming();
            while (services.running)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        SessionManager::shared().setModelContainer(nullptr);
        UserDefaults::setStandard(nullptr);
        AppPaths::setApplicationSupportOverride({});
        state.ResumeTiming();
    }
}
BENCHMARK(coldStartToFirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void backfillThousandChats(benchmark::State &state)
{
    templateStore();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        copyStoreInto(dir);
        auto container = openModelContainer().container;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const BackfillResult result = backfillChatActivityDays(container);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        if (result.chats != kChats)
            state.SkipWithError("not every chat was filled");
        container.reset();
        AppPaths::setApplicationSupportOverride({});
        state.ResumeTiming();
    }
}
BENCHMARK(backfillThousandChats)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
