// The Skills tool with 1,000 skills: publishing the list and building the grid, repainting it, and
// opening a skill whose SKILL.md is 1 MiB. All on the main thread, as the page runs them.

#include "StretchMeter.h"

#include "library/SkillsService.h"
#include "model/ModelContainer.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownStyler.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A home folder with `count` skill folders (SKILL.md and one page each), mirrored into a store, and
// the page over it, shown at a window's size with its first scan done.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<InspectorViewModel> inspector;
    std::unique_ptr<SkillsOverviewToolView> view;

    explicit Fixture(int count, qint64 bigBytes = 0)
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        for (int i = 0; i < count; ++i) {
            const QString folder
                = home + QStringLiteral("/.claude/skills/skill-%1").arg(i, 4, 10, QLatin1Char('0'));
            write(folder + QStringLiteral("/SKILL.md"),
                  QStringLiteral(
                      "---\nname: skill-%1\ndescription: Does thing number %1 for the project\n---\n\n"
                      "# Skill %1\n\nBody.\n")
                      .arg(i)
                      .toUtf8());
            write(folder + QStringLiteral("/reference.md"), "ref");
        }
        if (bigBytes > 0) {
            QByteArray body = "---\nname: big\ndescription: A large skill\n---\n\n";
            const QByteArray line
                = "- a list item with **bold** text, `code` and a [link](https://example.com)\n";
            int n = 0;
            while (body.size() < bigBytes) {
                if (n++ % 40 == 0)
                    body += "\n## Section " + QByteArray::number(n) + "\n\n";
                body += line;
            }
            write(home + QStringLiteral("/.claude/skills/big/SKILL.md"), body.left(bigBytes));
        }
        AppPaths::setHomeOverride(home);
        store::StoreConfiguration configuration;
        configuration.name = QStringLiteral("Bench");
        configuration.folder = dir.path();
        store::ContainerOptions options;
        options.clock = &clock;
        container = store::ModelContainer::open(modelSchema(), configuration, options);
        inspector = std::make_unique<InspectorViewModel>(clock);
        view = std::make_unique<SkillsOverviewToolView>(nullptr, QList<QUrl>(), container, inspector.get());
        view->resize(1000, 800);
        view->show();
        while (view->model()->isLoading() || view->model()->cards().empty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }
    ~Fixture()
    {
        view.reset();
        inspector.reset();
        container.reset();
        AppPaths::setHomeOverride({});
    }
    store::Ref<Skill> named(const QString &name) const
    {
        for (const SkillCardData &card : view->model()->cards())
            if (card.name == name)
                return card.skill;
        return nullptr;
    }
};

// What a published list costs: each card's data read once (file counts included), the rows handed
// to the grid, laid out and painted.
void BM_SkillsPublishAndBuildGrid(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    SkillsGridView *grid = fixture.view->grid();
    for (auto _ : state) {
        std::vector<SkillCardData> cards;
        cards.reserve(fixture.view->model()->cards().size());
        for (const SkillCardData &card : fixture.view->model()->cards())
            cards.push_back(SkillCardData::of(card.skill));
        grid->setCards(std::move(cards));
        grid->doItemsLayout();
        grid->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkillsPublishAndBuildGrid)->Arg(1000)->Unit(benchmark::kMillisecond);

// A repaint of the shown cards: it reads the published data only. The skills folder is moved away
// first, so a repaint that went to the disk would show other counts (checked after the loop).
void BM_SkillsGridRepaint(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    SkillsGridView *grid = fixture.view->grid();
    const QString skills = AppPaths::home() + QStringLiteral("/.claude/skills");
    QDir().rename(skills, skills + QStringLiteral("-away"));
    for (auto _ : state)
        grid->viewport()->repaint();
    const auto &cards = grid->cardModel()->cards();
    if (cards.empty() || cards.front().fileCount != 2)
        state.SkipWithError("a repaint changed what the cards show");
}
BENCHMARK(BM_SkillsGridRepaint)->Arg(1000)->Unit(benchmark::kMillisecond);

// Opening a skill whose SKILL.md is 1 MiB: the body read and split, the inspector loaded, and the
// editor showing it, until the window is idle again.
void BM_SkillsOpenLargeSkill(benchmark::State &state)
{
    Fixture fixture(1, state.range(0));
    const store::Ref<Skill> big = fixture.named(QStringLiteral("big"));
    if (!big) {
        state.SkipWithError("no large skill");
        return;
    }
    SkillsPageModel *model = fixture.view->model();
    for (auto _ : state) {
        model->setNavState(SkillsNavState::skillDetail(big));
        QApplication::processEvents();
        state.PauseTiming();
        if (fixture.view->detailView()->editor()->text().size() < state.range(0) / 2)
            state.SkipWithError("the body did not reach the editor");
        model->setNavState(SkillsNavState::grid());
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkillsOpenLargeSkill)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same open, until the idle styling has reached the end of the text: the whole styling cost,
// and the longest stretch of the idle steps.
void BM_SkillsOpenLargeSkillFullyStyled(benchmark::State &state)
{
    Fixture fixture(1, state.range(0));
    const store::Ref<Skill> big = fixture.named(QStringLiteral("big"));
    if (!big) {
        state.SkipWithError("no large skill");
        return;
    }
    SkillsPageModel *model = fixture.view->model();
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        model->setNavState(SkillsNavState::skillDetail(big));
        QApplication::processEvents();
        bench::StretchMeter meter;
        const QTextDocument *document = fixture.view->detailView()->editor()->textView()->document();
        const auto *styler = document->findChild<transcript::MarkdownStyler *>();
        while (styler && styler->isStylingPending())
            QApplication::processEvents();
        state.PauseTiming();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        if (!styler)
            state.SkipWithError("the editor has no styler");
        model->setNavState(SkillsNavState::grid());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_SkillsOpenLargeSkillFullyStyled)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The page model's part of opening the large skill alone (read, split, inspector), without the
// editor's layout.
void BM_SkillsOpenLargeSkillModelOnly(benchmark::State &state)
{
    Fixture fixture(1, state.range(0));
    const store::Ref<Skill> big = fixture.named(QStringLiteral("big"));
    if (!big) {
        state.SkipWithError("no large skill");
        return;
    }
    SkillsPageModel *model = fixture.view->model();
    for (auto _ : state) {
        model->setNavState(SkillsNavState::skillDetail(big));
        state.PauseTiming();
        model->setNavState(SkillsNavState::grid());
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkillsOpenLargeSkillModelOnly)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// For comparison: the same text in a bare rich-text editor, without the markdown styling.
void BM_PlainTextEditOneMiB(benchmark::State &state)
{
    QByteArray body;
    const QByteArray line = "- a list item with **bold** text, `code` and a [link](https://example.com)\n";
    while (body.size() < state.range(0))
        body += line;
    const QString text = QString::fromUtf8(body.left(state.range(0)));
    QTextEdit edit;
    edit.resize(1000, 800);
    edit.show();
    for (auto _ : state) {
        edit.setPlainText(text);
        QApplication::processEvents();
        state.PauseTiming();
        edit.clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainTextEditOneMiB)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace
