// Cold start to the first window over a store of 100,000 messages in 1,000 chats, and the
// activity backfill of those chats.

#include "StartupStore.h"
#include "app/AppDelegate.h"
#include "app/LaunchMigrations.h"
#include "model/ModelContainer.h"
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

// A store of the given size without activity days, made once and copied for every run.
const QString &templateStore()
{
    static QTemporaryDir dir;
    static const QString path = bench::writeStartupStore(dir.path());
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
        if (result.chats != bench::kStartupStoreChats)
            state.SkipWithError("not every chat was filled");
        container.reset();
        AppPaths::setApplicationSupportOverride({});
        state.ResumeTiming();
    }
}
BENCHMARK(backfillThousandChats)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
