// The activity feed: section titles and date texts, the page order, paging over a real store,
// the live patches and which notifications a feed hears, and a pick opening the chat.

#include "model/ModelTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "session/SessionManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/tools/PulseToolViewController.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

// Pins the day, the first weekday and the language, so the expected titles and date texts don't
// shift with the machine's clock or locale. A test that reads real records passes the current
// date, since those are dated back from today.
PulseCalendar fixedCalendar(const QDate &today, Qt::DayOfWeek first = Qt::Monday)
{
    PulseCalendar calendar;
    calendar.today = today;
    calendar.firstWeekday = first;
    calendar.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return calendar;
}

// Each call gets a fresh chat id unless one is passed, because the default argument is evaluated
// per call. Pass the same id to build several rows of one chat.
PulseEntry entry(const QString &chat, const QString &workspace, const QDate &day,
                 QUuid id = QUuid::createUuid())
{
    PulseEntry e;
    e.chatId = id;
    e.chatName = chat;
    e.workspaceName = workspace;
    e.date = day.startOfDay();
    return e;
}

// Flattens the model into one list, with headers marked by "# ", so a single comparison checks the
// order of rows and the place of section headers together.
QStringList rowTexts(const PulseFeedModel &model)
{
    QStringList texts;
    for (const PulseTableItem &item : model.flatItems())
        texts << (item.isEntry() ? item.entry.chatName : QStringLiteral("# ") + item.title);
    return texts;
}

// The weekday a week starts on decides where "This Week" and "Last Week" end, so some days are
// tried under both Monday and Sunday.
TEST(PulseCalendar, SectionTitlesAndDateTextsFollowTheFirstWeekday)
{
    // With Monday first this week starts on March 9 and last week covers March 2 to 8. With Sunday
    // first this week starts on March 8 and last week on March 1. So March 8 moves from "Last
    // Week" to "This Week", and March 1 from its month to "Last Week".
    const QDate wednesday(2026, 3, 11);
    // Relative titles win over the month: March 1 falls under "March 2026" only once it is older
    // than last week, although today is in the same month. The date text has its own rule: a
    // weekday name inside this week, month and day before it, and no year even for December 2025.
    const struct {
        QDate today;
        Qt::DayOfWeek first;
        QDate day;
        const char *title;
        const char *date;
    } cases[] = {
        { wednesday, Qt::Monday, wednesday, "Today", "Today" },
        { wednesday, Qt::Monday, wednesday.addDays(-1), "Yesterday", "Yesterday" },
        { wednesday, Qt::Monday, QDate(2026, 3, 9), "This Week", "Mon" },
        { wednesday, Qt::Monday, QDate(2026, 3, 8), "Last Week", "Mar 8" },
        { wednesday, Qt::Sunday, QDate(2026, 3, 8), "This Week", "Sun" },
        { wednesday, Qt::Monday, QDate(2026, 3, 2), "Last Week", "Mar 2" },
        { wednesday, Qt::Monday, QDate(2026, 3, 1), "March 2026", "Mar 1" },
        { wednesday, Qt::Sunday, QDate(2026, 3, 1), "Last Week", "Mar 1" },
        { wednesday, Qt::Monday, QDate(2025, 12, 24), "December 2025", "Dec 24" },
        // On the first day of the week yesterday stays "Yesterday".
        { QDate(2026, 3, 9), Qt::Monday, QDate(2026, 3, 8), "Yesterday", "Yesterday" },
    };
    for (const auto &c : cases) {
        const PulseCalendar calendar = fixedCalendar(c.today, c.first);
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString() + " first " + std::to_string(int(c.first)));
        EXPECT_EQ(calendar.sectionTitle(c.day), QString(c.title));
        EXPECT_EQ(calendar.dateText(c.day), QString(c.date));
    }
}

TEST(PulseFeedModel, APageIsSortedGroupedAndContinuesTheLastSection)
{
    const QDate today(2026, 3, 11);
    const PulseCalendar calendar = fixedCalendar(today);
    // Deliberately out of order: the January entry sits between two of today's, and the beta
    // entries surround alpha. b1 comes before b2 in the same workspace on the same day, so their
    // order afterwards shows whether the sort is stable.
    QList<PulseEntry> page
        = { entry("b1", "beta", today), entry("old", "x", QDate(2026, 1, 5)), entry("a1", "alpha", today),
            entry("b2", "beta", today), entry("y", "z", today.addDays(-1)) };
    // The page is sorted before it reaches the model. The entries of a day have to be adjacent for
    // each section to appear under a single header.
    pulse::sortEntries(page);
    QStringList names;
    for (const auto &e : page)
        names << e.chatName;
    EXPECT_EQ(names, (QStringList { "a1", "b1", "b2", "y", "old" })); // equal days by workspace, stable

    PulseFeedModel model;
    model.appendEntries(page, calendar);
    // The next page starts in the month already shown: no second header; a new month gets one.
    model.appendEntries({ entry("older", "x", QDate(2026, 1, 2)), entry("oldest", "x", QDate(2025, 12, 1)) },
                        calendar);
    // Seven entries and four headers make eleven rows. January 2 joins January 5 although they
    // came in different pages, and December then opens its own section.
    EXPECT_EQ(rowTexts(model),
              (QStringList { "# Today", "a1", "b1", "b2", "# Yesterday", "y", "# January 2026", "old",
                             "older", "# December 2025", "oldest" }));
    // Headers are not counted here: five entries from the first page and two from the second.
    EXPECT_EQ(model.loadedEntries().size(), 7);
    EXPECT_EQ(model.lastSectionTitle(), QString("December 2025"));
    // Row 0 is the "Today" header and row 1 its first entry. Only the entry may be selected.
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsSelectable);
}

TEST(PulseFeedModel, ArchiveAndRenamePatchOnlyTheirChatsRows)
{
    // With one header for each day the rows are 0 "Today", 1 A, 2 B, 3 "Yesterday", 4 A. Chat a
    // therefore owns rows 1 and 4, but positions 0 and 2 in the list of loaded entries.
    const QDate today(2026, 3, 11);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    PulseFeedModel model;
    model.appendEntries(
        { entry("A", "w", today, a), entry("B", "w", today, b), entry("A", "w", today.addDays(-1), a) },
        fixedCalendar(today));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The result lists the rows that really changed. B is named too, but it was not archived
    // before either, so row 2 is left out.
    EXPECT_EQ(model.applyArchiveStates({ { a, true }, { b, false } }), (QList<int> { 1, 4 }));
    EXPECT_TRUE(model.item(1).entry.isArchived && model.item(4).entry.isArchived);
    EXPECT_FALSE(model.item(2).entry.isArchived);
    // The model answers from its rows and from its loaded entries, and the two use different
    // indexes. A patch has to reach both, or they would disagree about the same chat.
    EXPECT_TRUE(model.loadedEntries()[0].isArchived && model.loadedEntries()[2].isArchived);
    EXPECT_TRUE(model.applyArchiveStates({ { a, true } }).isEmpty()); // nothing changed: nothing redrawn
    // One signal for each of the two separate rows, and none from the repeated call.
    EXPECT_EQ(changed.count(), 2);

    EXPECT_EQ(model.applyRename(b, "B2", "w2"), (QList<int> { 2 }));
    EXPECT_EQ(model.item(2).entry.chatName, "B2");
    EXPECT_EQ(model.loadedEntries()[1].workspaceName, "w2");
    // No value changes here; the call still reports both rows of the chat, so a caller can have
    // them redrawn for state kept outside the entry.
    EXPECT_EQ(model.reloadRows(a), (QList<int> { 1, 4 }));
    EXPECT_EQ(rowTexts(model), (QStringList { "# Today", "A", "B2", "# Yesterday", "A" })); // nothing moved
}

// Runs a real feed on the test store with one project and one workspace. A test first saves its
// records, then calls makeFeed() and waitForPage(), and only then looks at the model.
class PulseFeedTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        ModelStoreTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        windowState = std::make_unique<WindowStateModel>();
        auto project
            = store::make<Project>(QStringLiteral("alpha"), QUrl::fromLocalFile(tempPath("alpha")), 0);
        project->setId(QUuid::createUuid());
        context().insert(project);
        workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("main"),
                                           QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                           0, WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                           std::nullopt);
        context().insert(workspace);
        // Both objects are in the context before they are linked. addChat() keeps the same order:
        // insert first, then set the relationships.
        workspace->setProject(project);
        // The local variable hides the member of the same name, hence the explicit this.
        this->project = project;
    }
    void TearDown() override
    {
        // The feed goes first: it holds a raw pointer to the window state and was built on the
        // container of the base fixture, so both must outlive it.
        feed.reset();
        windowState.reset();
        ModelStoreTest::TearDown();
    }
    // Inserts without saving. The caller saves once the chat and its activity days are complete.
    store::Ref<Chat> addChat(const QString &name)
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), name, QDateTime::currentDateTime(), 0,
                                      std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        return chat;
    }
    // `count` days of one chat going back from today; every `orphanEvery`-th has no chat.
    store::Ref<Chat> addDays(int count, int orphanEvery = 0, bool sameDay = false)
    {
        // The chat is created even for a count of zero, so the caller gets a valid chat while the
        // feed has no records to show.
        auto chat = addChat(QStringLiteral("Busy"));
        for (int i = 0; i < count; ++i) {
            const QDate day = sameDay ? QDate::currentDate() : QDate::currentDate().addDays(-i);
            // With orphanEvery 10 the records 9, 19, 29 and so on have no chat: 10 in the first
            // hundred and 25 in 250.
            const bool orphan = orphanEvery > 0 && i % orphanEvery == orphanEvery - 1;
            context().insert(
                ChatActivityDay::create(QUuid::createUuid(), day.startOfDay(), orphan ? nullptr : chat));
        }
        // The feed is given the container and not this context, so the records are saved before a
        // feed is made to read them.
        context().save();
        return chat;
    }
    // The fixture owns the feed. A second call destroys the previous one, so a pointer returned
    // earlier must not be used after it.
    PulseToolViewController *makeFeed()
    {
        feed = std::make_unique<PulseToolViewController>(m_container, windowState.get());
        feed->setCalendar(fixedCalendar(QDate::currentDate()));
        feed->resize(700, 500);
        // The counter runs on across feeds and is not reset here. Tests note its value before an
        // action and compare with that, not with zero.
        QObject::connect(feed.get(), &PulseToolViewController::pageApplied, [this] { ++applied; });
        return feed.get();
    }
    // A worker that is done before it is awaited lands its page at once: a page was started when it is
    // still loading or has landed since.
    bool pageStartedSince(int appliedBefore) const
    {
        return feed->isLoadingMore() || applied > appliedBefore;
    }
    // Returns at once when no page is being read. A failed assertion leaves only this helper, and
    // the calling test goes on to its own checks.
    void waitForPage()
    {
        ASSERT_TRUE(waitUntil([&] { return !feed->isLoadingMore(); }));
    }
    int applied = 0;
    int entryCount() const { return int(feed->model()->loadedEntries().size()); }

    std::unique_ptr<WindowStateModel> windowState;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    std::unique_ptr<PulseToolViewController> feed;
};

// A full page can't tell whether more records follow, so only a page of fewer than a hundred
// records ends the paging.
TEST_F(PulseFeedTest, PagesOfAHundredUntilAShortOne)
{
    // 100 records need a second, empty page before the feed is complete, while 0 records are
    // complete after the first. 250 records take three pages of 100, 100 and 50. With every tenth
    // record an orphan the first page shows 90 entries, yet it still counts as full.
    const struct {
        int records;
        int orphanEvery;
        int firstPageEntries;
        bool completeAfterFirst;
        int pagesToComplete;
        int entries;
    } cases[] = {
        { 0, 0, 0, true, 1, 0 },        { 100, 0, 100, false, 2, 100 }, { 101, 0, 100, false, 2, 101 },
        { 250, 0, 100, false, 3, 250 }, { 250, 10, 90, false, 3, 225 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, orphans every " + std::to_string(c.orphanEvery));
        // The cases share one store, so the days of the previous case are removed first. Their
        // chats stay, but the feed lists days, and a chat without any adds no row.
        for (const auto &day : context().fetch<ChatActivityDay>())
            context().remove(day);
        context().save();
        addDays(c.records, c.orphanEvery);
        const int before = applied;
        PulseToolViewController *view = makeFeed();
        EXPECT_TRUE(pageStartedSince(before));
        waitForPage();
        EXPECT_EQ(entryCount(), c.firstPageEntries);
        // Progress is counted in records read, not in entries shown. Counting the 90 visible
        // entries of the orphan case would make a full page look short and end the paging early.
        EXPECT_EQ(view->loadedRowCount(), std::min(c.records, 100)); // skipped records count too
        EXPECT_EQ(view->allRowsLoaded(), c.completeAfterFirst);
        int pages = 1;
        while (!view->allRowsLoaded()) {
            view->loadNextPage();
            waitForPage();
            ++pages;
        }
        EXPECT_EQ(pages, c.pagesToComplete);
        EXPECT_EQ(entryCount(), c.entries);
        EXPECT_EQ(view->loadedRowCount(), c.records);
        view->loadNextPage(); // complete: nothing more
        EXPECT_FALSE(view->isLoadingMore());
    }
}

TEST_F(PulseFeedTest, ScrollingNearTheEndLoadsTheNextPageAndReloadDropsAPageInFlight)
{
    // All 150 records fall on today, so one header covers both pages and the row count is always
    // the entries plus one.
    addDays(150, 0, true);
    PulseToolViewController *view = makeFeed();
    view->show();
    waitForPage();
    ASSERT_EQ(entryCount(), 100);
    QScrollBar *bar = view->tableView()->verticalScrollBar();
    // The table lays its rows out in a later turn; until then the bar has no range to scroll.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    EXPECT_FALSE(view->isLoadingMore()); // far from the end
    // Taken before the scroll, because the page may already have landed by the time the next line
    // looks.
    const int before = applied;
    bar->setValue(bar->maximum());
    EXPECT_TRUE(pageStartedSince(before));
    waitForPage();
    EXPECT_EQ(entryCount(), 150);
    // One day for every record: the second page continued the section.
    EXPECT_EQ(view->model()->rowCount(), 151);

    // A reload while a page reads: only the new first page lands.
    view->reload();
    // The second call comes while the page of the first may still be read. If both landed, the
    // feed would hold more than the 100 entries expected below.
    view->reload();
    waitForPage();
    // One more turn of the event loop gives a dropped page the chance to show up before the count
    // is checked.
    processEvents();
    EXPECT_EQ(entryCount(), 100);
    EXPECT_EQ(view->model()->rowCount(), 101);
}

TEST_F(PulseFeedTest, LiveUpdatesPatchLoadedRowsWhileShownAndStopWhenHidden)
{
    // Three days of one chat and one of another make the four entries. The second chat lets the
    // test tell a patch of one chat from a patch of every row.
    auto chat = addDays(3);
    auto other = addChat(QStringLiteral("Quiet"));
    context().insert(ChatActivityDay::create(QUuid::createUuid(), QDate::currentDate().startOfDay(), other));
    context().save();
    PulseToolViewController *view = makeFeed();
    view->show();
    waitForPage();
    ASSERT_EQ(entryCount(), 4);
    NotificationCenter &center = NotificationCenter::shared();
    // The notification carries the id and not the new name, which is why the name is saved to the
    // store before posting.
    const QVariantMap info { { QStringLiteral("chatId"), chat->id() } };

    chat->setName(QStringLiteral("Renamed"));
    context().save();
    center.post(QString::fromLatin1(SessionManager::chatDidRename), info);
    // The patch may arrive in a later turn, so the test waits for it. Exactly three entries must
    // match: all days of the chat and not the one of the other.
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(view->model()->loadedEntries().begin(), view->model()->loadedEntries().end(),
                             [](const PulseEntry &e) { return e.chatName == "Renamed"; })
            == 3;
    }));

    chat->setStatusRaw(QStringLiteral("archived"));
    context().save();
    // Posted without any info, so the feed has to find out by itself which of its loaded chats
    // changed state.
    center.post(QString::fromLatin1(SessionManager::chatArchiveStateDidChange));
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(view->model()->loadedEntries().begin(), view->model()->loadedEntries().end(),
                             [](const PulseEntry &e) { return e.isArchived; })
            == 3;
    }));
    EXPECT_EQ(view->status(view->model()->loadedEntries()[0]), PulseChatStatus::archived);

    // A notification without a usable chat id is ignored; a backfill reloads.
    center.post(QString::fromLatin1(SessionManager::chatDidRename),
                { { QStringLiteral("chatId"), QStringLiteral("x") } });
    const int before = applied;
    center.post(QString::fromLatin1(SessionManager::chatActivityDaysDidBackfill));
    EXPECT_TRUE(pageStartedSince(before));
    waitForPage();
    // Still four and not eight: the reload replaces the loaded entries instead of adding to them.
    EXPECT_EQ(entryCount(), 4);

    // Hidden: nothing reaches it.
    view->hide();
    // The center is shared, so a hidden feed would go on hearing every post unless it stopped
    // observing.
    EXPECT_FALSE(view->isObserving());
    other->setName(QStringLiteral("Never shown"));
    context().save();
    center.post(QString::fromLatin1(SessionManager::chatDidRename),
                { { QStringLiteral("chatId"), other->id() } });
    center.post(QString::fromLatin1(SessionManager::chatActivityDaysDidBackfill));
    // There is no change to wait for, so the event loop simply runs for a while. Checking at once
    // would pass even if an update were still on its way.
    processEvents(200);
    EXPECT_FALSE(view->isLoadingMore());
    for (const PulseEntry &e : view->model()->loadedEntries())
        EXPECT_NE(e.chatName, "Never shown");
}

TEST_F(PulseFeedTest, AClickOrAKeyOnAnEntryOpensItsChatAndAHeaderDoesNothing)
{
    // Two days of one chat give the rows 0 "Today", 1 entry, 2 "Yesterday", 3 entry, which are the
    // indexes used below.
    auto chat = addDays(2);
    PulseToolViewController *view = makeFeed();
    view->show();
    waitForPage();
    QSignalSpy opened(view, &PulseToolViewController::restoreAndNavigateToChat);
    QListView *table = view->tableView();
    // visualRect() answers in viewport coordinates, so the clicks are sent to the viewport and not
    // to the table itself.
    const QRect header = table->visualRect(view->model()->index(0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(opened.count(), 0);
    const QRect row = table->visualRect(view->model()->index(1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUuid(), chat->id());
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty()); // picked, then let go
    // A keyboard pick.
    table->setFocus();
    // Row 3 is the second day of the same chat. Making it current is enough to open the chat, and
    // the count includes the earlier click.
    table->setCurrentIndex(view->model()->index(3));
    EXPECT_EQ(opened.count(), 2);
}

} // namespace
} // namespace corvane::test
