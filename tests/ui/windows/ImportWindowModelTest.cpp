/*
 * Checks the view model behind the import window without opening a window: how dates map to
 * groups, how the filters, search and selection act on one another, and what a partly failing
 * import reports. The tests that need a model write session files first and then call
 * loadedModel(), which lets the model discover them and waits for that to end. Dates are counted
 * from one fixed noon that the model also gets as its clock, so the results do not depend on the
 * day of the run. A file removed after loading leaves its session in the model, which is how a
 * failing import is produced.
 */
#include "WindowsTestSupport.h"

#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/Observation.h"
#include "ui/windows/ImportWindowViewModel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Noon, local time, so that "yesterday" and "a week ago" are plain days around it.
const QDateTime kNow(QDate(2026, 3, 18), QTime(12, 0), Qt::LocalTime);

class ImportWindowModelTest : public ImportWindowTestBase
{
protected:
    // The base fixture goes first, since loadedModel() relies on the project and container it
    // provides. kNow is in local time and is converted because the clock is set in UTC.
    void SetUp() override
    {
        ImportWindowTestBase::SetUp();
        m_manual = std::make_unique<ManualClock>(kNow.toUTC());
    }

    // Write the session files before calling this: the model is returned once its discovery is
    // over. The wait uses EXPECT because a gtest ASSERT cannot return from a function that yields
    // a value, so after a timeout the test still goes on with the model.
    std::unique_ptr<ImportWindowViewModel> loadedModel()
    {
        auto model = std::make_unique<ImportWindowViewModel>(m_project->id(), projectPath(), m_container);
        model->setClock(m_manual.get());
        model->loadSessions();
        EXPECT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        return model;
    }

    // Keeps the order of the sessions, so comparing the result checks both which sessions are
    // shown and how they are sorted.
    static QStringList prompts(const QList<ImportableSession> &sessions)
    {
        QStringList out;
        for (const auto &session : sessions)
            out << session.firstPrompt;
        return out;
    }

    // The model gets this as a raw pointer. The fixture holds the clock so that it outlives the
    // models, which are locals of the test bodies.
    std::unique_ptr<ManualClock> m_manual;
};

// Today and yesterday go by calendar day, the week by elapsed time. From noon on 18 March, 23:59
// yesterday is just 12 hours 1 minute back and still counts as yesterday. The two cases around the
// week's limit both fall on 11 March, at 13:00 and at 11:59, yet land in different groups. A date
// two days ahead is neither today nor yesterday and goes to the week.
TEST_F(ImportWindowModelTest, DateGroupsAroundAFixedNow)
{
    const QDate yesterday = kNow.date().addDays(-1);
    const struct {
        const char *name;
        QDateTime date;
        DateGroup group;
    } cases[] = {
        { "an hour ago", kNow.addSecs(-3600), DateGroup::today },
        { "first minute of today", QDateTime(kNow.date(), QTime(0, 0), Qt::LocalTime), DateGroup::today },
        { "late yesterday", QDateTime(yesterday, QTime(23, 59), Qt::LocalTime), DateGroup::yesterday },
        { "early yesterday", QDateTime(yesterday, QTime(0, 1), Qt::LocalTime), DateGroup::yesterday },
        { "three days ago", kNow.addDays(-3), DateGroup::thisWeek },
        { "6 days 23 hours ago", kNow.addDays(-6).addSecs(-23 * 3600), DateGroup::thisWeek },
        { "7 days 1 minute ago", kNow.addDays(-7).addSecs(-60), DateGroup::thisMonth },
        { "ten days ago", kNow.addDays(-10), DateGroup::thisMonth },
        { "two months ago", kNow.addMonths(-2), DateGroup::older },
        { "in two days", kNow.addDays(2), DateGroup::thisWeek },
    };
    for (const auto &c : cases)
        EXPECT_EQ(dateGroup(c.date, kNow), c.group) << c.name;
    EXPECT_EQ(rawValue(DateGroup::thisWeek), QStringLiteral("This Week"));
    EXPECT_EQ(rawValue(DateFilter::all), QStringLiteral("All"));
}

// Filters are cumulative while groups exclude one another: "late yesterday" passes the week and
// month filters but is listed in the yesterday group alone. The five sessions are dated so that
// each lands in a different group.
TEST_F(ImportWindowModelTest, DateFiltersAndGroupsKeepTheListsOrder)
{
    claudeSession("an hour ago", kNow.addSecs(-3600));
    claudeSession("late yesterday", QDateTime(kNow.date().addDays(-1), QTime(23, 30), Qt::LocalTime));
    claudeSession("almost a week", kNow.addDays(-6).addSecs(-23 * 3600));
    claudeSession("just over a week", kNow.addDays(-7).addSecs(-60));
    claudeSession("two months", kNow.addMonths(-2));
    auto model = loadedModel();
    ASSERT_EQ(model->sessions().size(), 5);

    const struct {
        DateFilter filter;
        QStringList shown;
    } cases[] = {
        { DateFilter::all,
          { "an hour ago", "late yesterday", "almost a week", "just over a week", "two months" } },
        { DateFilter::today, { "an hour ago" } },
        { DateFilter::thisWeek, { "an hour ago", "late yesterday", "almost a week" } },
        { DateFilter::thisMonth, { "an hour ago", "late yesterday", "almost a week", "just over a week" } },
    };
    for (const auto &c : cases) {
        model->setDateFilter(c.filter);
        EXPECT_EQ(prompts(model->filteredSessions()), c.shown) << rawValue(c.filter).toStdString();
    }

    model->setDateFilter(DateFilter::all);
    const auto groups = model->groupedSessions();
    // Stops here on a wrong count, as the indexing below would otherwise run past the end.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].first, DateGroup::today);
    EXPECT_EQ(groups[1].first, DateGroup::yesterday);
    EXPECT_EQ(groups[2].first, DateGroup::thisWeek);
    EXPECT_EQ(groups[3].first, DateGroup::thisMonth);
    EXPECT_EQ(prompts(groups[3].second), QStringList { "just over a week" });
    EXPECT_EQ(groups[4].first, DateGroup::older);

    // A filter that empties groups leaves no empty group behind.
    model->setDateFilter(DateFilter::today);
    ASSERT_EQ(model->groupedSessions().size(), 1u);
    EXPECT_EQ(model->groupedSessions()[0].first, DateGroup::today);
}

TEST_F(ImportWindowModelTest, SearchModelsAndSelection)
{
    claudeSession("Fix the LOGIN bug", kNow.addSecs(-60), "claude-sonnet");
    claudeSession("add tests", kNow.addSecs(-120), "claude-opus");
    claudeSession("refactor (.*) parser", kNow.addSecs(-180));
    auto model = loadedModel();

    // Matching ignores case and takes the text literally: read as a pattern, "(.*)" would match
    // all three prompts instead of the third one.
    const struct {
        QString search;
        QStringList shown;
    } searches[] = {
        { "", { "Fix the LOGIN bug", "add tests", "refactor (.*) parser" } },
        { "login", { "Fix the LOGIN bug" } },
        { "ADD", { "add tests" } },
        { "(.*)", { "refactor (.*) parser" } },
        { "answer", {} }, // only the first prompt is searched
        { " add", {} }, // used as typed
    };
    for (const auto &c : searches) {
        model->setSearchText(c.search);
        EXPECT_EQ(prompts(model->filteredSessions()), c.shown) << c.search.toStdString();
    }
    model->setSearchText({});

    // The names come sorted, not in session order, where claude-sonnet would be first. The third
    // session was written without a model and adds no entry.
    EXPECT_EQ(model->availableModels(), (QStringList { "claude-opus", "claude-sonnet" }));
    model->setModelFilter(QStringLiteral("claude-opus"));
    EXPECT_EQ(prompts(model->filteredSessions()), QStringList { "add tests" });
    model->setSearchText(QStringLiteral("fix"));
    EXPECT_EQ(model->availableModels().size(), 2); // of every session, shown or not
    model->setModelFilter(std::nullopt);

    // Select all takes exactly what is shown; hidden selections leave.
    const QString hidden = model->sessions().at(2).id;
    model->toggleSelection(hidden);
    model->selectAll();
    EXPECT_EQ(model->selectedIds(), QSet<QString> { model->sessions().at(0).id });
    model->toggleSelection(model->sessions().at(0).id);
    EXPECT_TRUE(model->selectedIds().isEmpty());

    // Nothing selected: nothing starts.
    model->importSelected();
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->errorMessage());
}

// Covers a run with mixed results: the failure in the middle must not stop the third import, and
// the error text and the result are both delivered.
TEST_F(ImportWindowModelTest, ThreeSelectedWithTheSecondFailing)
{
    const QString first = claudeSession("first", kNow.addSecs(-60));
    const QString second = claudeSession("second", kNow.addSecs(-120));
    const QString third = claudeSession("third", kNow.addSecs(-180));
    auto model = loadedModel();
    model->setSearchText(QStringLiteral("third"));
    model->setSelectedIds({ first, second, third }); // a hidden selection is imported too
    // Removed after loading, so the session is still listed and selected but its import finds no
    // file.
    QFile::remove(pathOf(second));

    std::vector<std::pair<int, int>> progress;
    // Progress is collected as it changes, because polling could miss a quick step. The callback
    // skips the empty value that importProgress() has outside a run.
    const auto accesses = store::trackAccess([&] { model->importProgress(); });
    const auto token = store::observe(accesses, [&] {
        if (const auto &now = model->importProgress())
            progress.emplace_back(now->current, now->total);
    });
    std::optional<ImportWindowResult> result;
    QObject::connect(model.get(), &ImportWindowViewModel::onImport,
                     [&](const ImportWindowResult &outcome) { result = outcome; });
    model->importSelected();
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }, 10000));

    // The first number is the position in the run, not the count of successes: the failing second
    // session is reported as 2 of 3 as well.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    EXPECT_FALSE(model->importProgress());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Failed to import 1 session(s)"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failures, 1);
    ASSERT_EQ(result->workspaceIds.size(), 2u);
    QStringList names;
    // A workspace is named after the session's first prompt. The selection is a set without order,
    // yet the ids come back in the order of the session list.
    for (const QUuid &id : result->workspaceIds) {
        const auto workspace = context().fetchFirst(Workspace::Keys::id == id);
        ASSERT_TRUE(workspace);
        names << workspace->name();
    }
    EXPECT_EQ(names, (QStringList { "first", "third" }));
}

} // namespace
