#include "library/Frontmatter.h"
#include "library/SkillsService.h"
#include "model/ModelContainer.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

QString skillText(int i)
{
    return QStringLiteral(
               "---\nname: command-%1\ndescription: Does thing %1\nargument-hint: <arg>\n"
               "allowed-tools: [Read, Grep, Bash(git add:*, x)]\n---\n\n# command-%1\n\nBody of %1.\n")
        .arg(i);
}

// A home folder with N command files and a store that already holds them (the steady state of
// every reload: each record updated in place).
struct CommandLibrary {
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;

    explicit CommandLibrary(benchmark::State &state)
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString commands = home + QStringLiteral("/.claude/commands");
        QDir().mkpath(commands);
        for (int i = 0; i < state.range(0); ++i) {
            QFile file(commands + QStringLiteral("/command-%1.md").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                state.SkipWithError("cannot write fixtures");
            file.write(skillText(i).toUtf8());
        }
        AppPaths::setHomeOverride(home);
        store::StoreConfiguration configuration;
        configuration.name = QStringLiteral("Bench");
        configuration.folder = dir.path();
        container = store::ModelContainer::open(modelSchema(), configuration);
        SkillsService::syncSkills(container->mainContext(), {});
    }
    ~CommandLibrary()
    {
        container.reset();
        AppPaths::setHomeOverride({});
    }
};

// One mirror pass as a reload runs it: on the main context, which keeps its records between passes.
void BM_SkillsMirrorPass(benchmark::State &state)
{
    CommandLibrary library(state);
    store::ModelContext &context = library.container->mainContext();
    for (auto _ : state)
        SkillsService::syncSkills(context, {});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkillsMirrorPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The part of a reload the main thread does: the folders read elsewhere, their records taken in.
void BM_SkillsMirrorOnTheMainThread(benchmark::State &state)
{
    CommandLibrary library(state);
    store::ModelContext &context = library.container->mainContext();
    const SkillsService::Found found = SkillsService::scanSkills({});
    for (auto _ : state)
        SkillsService::mirrorSkills(context, found);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkillsMirrorOnTheMainThread)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same pass on a new context each time, which reads every record from the store first.
void BM_SkillsMirrorPassOnNewContext(benchmark::State &state)
{
    CommandLibrary library(state);
    for (auto _ : state) {
        auto context = library.container->newContext();
        SkillsService::syncSkills(*context, {});
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkillsMirrorPassOnNewContext)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ParseFrontmatter(benchmark::State &state)
{
    const QString text = skillText(7) + QString(QStringLiteral("More body text.\n")).repeated(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFrontmatter(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseFrontmatter);

} // namespace
