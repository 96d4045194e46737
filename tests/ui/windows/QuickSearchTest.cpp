/*
 * Tests the quick search palette from its search model up to its window, on records the fixture
 * puts in a store. A test inserts its records, saves the context, starts a search on a
 * QuickSearchViewModel and waits with finish before it reads names. Searches run on their own
 * threads while the typing pause runs on m_clock, so tests get past the pause by advancing that
 * clock, and hold searches back by occupying the threads. View and window tests send keys to the
 * search field and look at what the view's signals or the controller's callback report.
 */
#include "model/ModelTestSupport.h"
#include "MainThreadWatch.h"
#include "ThreadPoolHeld.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/store/Observation.h"
#include "platform/Text.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/FloatingPanel.h"
#include "ui/windows/QuickSearchResultList.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QThreadPool>

using namespace corvane;
using namespace corvane::test;

namespace {

// The helpers insert records without saving them. A test that searches calls context().save() once
// its records are in and before its first search.
class QuickSearchTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because project() below needs the store context that comes from it.
        ModelStoreTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        m_alpha = project("Alpha");
        m_beta = project("Beta");
    }

    store::Ref<Project> project(const QString &name)
    {
        auto record = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0);
        context().insert(record);
        return record;
    }
    // A workspace updated `minutesAgo` before the clock's now, with `chats` chats.
    store::Ref<Workspace> workspace(const QString &name, const store::Ref<Project> &owner, int minutesAgo,
                                    int chats = 1, bool archived = false)
    {
        // Ten minutes ago is now minus 600 seconds. A smaller minutesAgo puts the workspace higher
        // in the results, which come newest first.
        const QDateTime at = m_clock.now().addSecs(-60 * minutesAgo);
        auto record
            = store::make<Workspace>(QUuid::createUuid(), name, at, at, 0, WorkspacePlanStatus::backlog,
                                     std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(record);
        record->setProject(owner);
        if (archived)
            record->setStatusRaw(QStringLiteral("archived"));
        // These chats stay unarchived even under an archived workspace. Pass 0 where a test makes
        // its own chats or needs none.
        for (int i = 0; i < chats; ++i)
            chat(name + " chat", record);
        return record;
    }
    store::Ref<Chat> chat(const QString &name, const store::Ref<Workspace> &owner, bool archived = false)
    {
        auto record = store::make<Chat>(QUuid::createUuid(), name, m_clock.now(), 0, std::nullopt,
                                        std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(record);
        record->setWorkspace(owner);
        if (archived)
            record->setStatusRaw(QStringLiteral("archived"));
        return record;
    }
    store::Ref<Message> message(const store::Ref<Chat> &owner, MessageRole role, const QString &content,
                                int minutesAgo, MessageContentType type = MessageContentType::text)
    {
        auto record = store::make<Message>(QUuid::createUuid(), role, content, type, std::nullopt,
                                           m_clock.now().addSecs(-60 * minutesAgo), std::nullopt, true);
        context().insert(record);
        record->setChat(owner);
        return record;
    }

    std::unique_ptr<QuickSearchViewModel> model()
    {
        auto made = std::make_unique<QuickSearchViewModel>(m_container);
        // Set before a caller can enter any text, so the typing pause follows m_clock from the
        // start.
        made->setClock(&m_clock);
        return made;
    }
    static void finish(QuickSearchViewModel &model)
    {
        // isSearching stays false during the typing pause, so a call made before the pause is over
        // returns at once with the old results. A failed ASSERT ends only this helper; the calling
        // test goes on.
        ASSERT_TRUE(waitUntil([&] { return !model.isSearching(); }, 10000));
    }
    static QStringList names(const QuickSearchViewModel &model)
    {
        // The prefix tells a workspace from a message with the same text, and the order of the
        // results is kept, so one comparison checks kind, text and order.
        QStringList out;
        for (const SearchResult &result : model.results())
            out << (result.kind == SearchResult::Kind::workspace ? "ws:" + result.workspace.workspaceName
                                                                 : "msg:" + result.message.snippet);
        return out;
    }

    store::Ref<Project> m_alpha;
    store::Ref<Project> m_beta;
};

TEST_F(QuickSearchTest, SearchesByFilterAndQuery)
{
    // Six matches, one more than the five workspaces a query gets under the all filter. The
    // workspaces filter returns all six.
    for (int i = 0; i < 6; ++i)
        workspace(QStringLiteral("Login %1").arg(i), m_alpha, 10 + i);
    // Updated last of all, so it would head the list if archived workspaces were let in.
    workspace(QStringLiteral("Login archived"), m_alpha, 1, 1, true);
    auto other = workspace(QStringLiteral("Payments"), m_beta, 30, 2);
    // Six logins, Payments and twelve fillers make 19 active workspaces, over the 15 listed for an
    // empty query.
    for (int i = 0; i < 12; ++i)
        workspace(QStringLiteral("Filler %1").arg(i), m_alpha, 100 + i);
    const auto talk = chat(QStringLiteral("Talk"), other);
    message(talk, MessageRole::user, QStringLiteral("The login page breaks"), 5);
    message(talk, MessageRole::assistant, QStringLiteral("Fixed the LOGIN form (.*)"), 4);
    // Matches by its text but must stay out for its type, as the next one must for its role and
    // the last for its archived chat. That leaves two hits for "login", the one from 4 minutes ago
    // ahead of the one from 5.
    message(talk, MessageRole::assistant, QStringLiteral("thinking about login"), 3,
            MessageContentType::thinking);
    message(talk, MessageRole::system, QStringLiteral("login system note"), 2);
    message(chat(QStringLiteral("Gone"), other, true), MessageRole::user, QStringLiteral("archived login"),
            1);
    context().save();

    // "beta" finds Payments through its project's name. "(.*)" is searched as plain text: read as
    // a pattern it would match everything. Blanks count as an empty query, which lists workspaces
    // under the all filter and nothing under the messages filter.
    const struct {
        QString query;
        SearchFilterMode mode;
        int workspaces;
        QStringList firstNames; // the first results, in order
        int messages;
    } cases[] = {
        { "", SearchFilterMode::all, 15, { "ws:Login 0", "ws:Login 1" }, 0 },
        { "   ", SearchFilterMode::all, 15, { "ws:Login 0" }, 0 },
        { "", SearchFilterMode::messages, 0, {}, 0 },
        { "  ", SearchFilterMode::messages, 0, {}, 0 },
        { "login", SearchFilterMode::all, 5, { "ws:Login 0" }, 2 },
        { "login", SearchFilterMode::workspaces, 6, { "ws:Login 0" }, 0 },
        { "LOGIN",
          SearchFilterMode::messages,
          0,
          { "msg:Fixed the LOGIN form (.*)", "msg:The login page breaks" },
          2 },
        { "beta", SearchFilterMode::all, 1, { "ws:Payments" }, 0 },
        { "(.*)", SearchFilterMode::all, 0, { "msg:Fixed the LOGIN form (.*)" }, 1 },
        { "archived", SearchFilterMode::all, 0, {}, 0 },
    };
    auto search = model();
    for (const auto &c : cases) {
        search->setFilterMode(c.mode);
        search->setSearchText(c.query);
        // Starts the search without the typing pause, so m_clock need not move here.
        search->performSearch();
        finish(*search);
        int workspaces = 0;
        int messages = 0;
        for (const SearchResult &result : search->results())
            (result.kind == SearchResult::Kind::workspace ? workspaces : messages)++;
        const std::string label = c.query.toStdString() + " / " + std::to_string(int(c.mode));
        EXPECT_EQ(workspaces, c.workspaces) << label;
        EXPECT_EQ(messages, c.messages) << label;
        // Only the leading results are compared by name; the rest of a long list is covered by the
        // counts above.
        EXPECT_EQ(names(*search).mid(0, c.firstNames.size()), c.firstNames) << label;
        EXPECT_EQ(search->selectedIndex(), 0);
    }
    // The ids tell the kinds apart.
    search->setSearchText(QStringLiteral("payments"));
    search->performSearch();
    finish(*search);
    ASSERT_EQ(search->results().size(), 1u);
    EXPECT_EQ(search->results().front().id(), "ws-" + other->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(search->results().front().workspace.projectName, QStringLiteral("Beta"));
    // Two chats from workspace(), then Talk and Gone: 2 + 1 + 1 = 4.
    EXPECT_EQ(search->results().front().workspace.chatCount, 4); // archived chats count too
}

TEST_F(QuickSearchTest, MessagesAreFoundAcrossPagesAndAcrossMoreThanAPageOfOneTime)
{
    // More than two pages of messages at one time, then more at earlier times, with a match at the
    // far end of each group.
    const auto talk = chat(QStringLiteral("Talk"), workspace(QStringLiteral("Space"), m_alpha, 1));
    const QDateTime same = m_clock.now().addSecs(-60);
    // message() steps in whole minutes, while these records need steps of one second.
    const auto add = [&](const QString &content, const QDateTime &at) {
        auto record = store::make<Message>(QUuid::createUuid(), MessageRole::user, content,
                                           MessageContentType::text, std::nullopt, at, std::nullopt, true);
        context().insert(record);
        record->setChat(talk);
    };
    // With 4500 messages at one time, the time alone cannot say where the next page begins. A
    // search that went on from the next earlier time after a page would skip the ties it had not
    // read yet.
    for (int i = 0; i < 4500; ++i)
        add(i == 4321 ? QStringLiteral("the needle in the tie") : QStringLiteral("hay %1").arg(i), same);
    // Going back a second at a time, i = 0 lies 1 second before the tie and i = 2499, the second
    // needle, 2500 seconds before it.
    for (int i = 0; i < 2500; ++i)
        add(i == 2499 ? QStringLiteral("the oldest needle") : QStringLiteral("straw %1").arg(i),
            same.addSecs(-1 - i));
    context().save();
    auto search = model();
    search->setFilterMode(SearchFilterMode::messages);
    search->setSearchText(QStringLiteral("needle"));
    search->performSearch();
    finish(*search);
    EXPECT_EQ(names(*search), (QStringList { "msg:the needle in the tie", "msg:the oldest needle" }));
}

TEST_F(QuickSearchTest, Snippets)
{
    const QString tail(300, QLatin1Char('x'));
    const QString longQuery(130, QLatin1Char('q'));
    // A match gets 120 characters of content, with dots where text was cut. At the start, "login "
    // is 6 characters and 114 of tail fill it up. At the end, the match begins at 301 and the cut
    // at 244, which leaves 57 characters before it; the dots move the range by 3, to 60 and 65.
    // Line feeds become spaces one for one, so positions hold. Without a match the first 120
    // characters come back with no dots and no range.
    const struct {
        const char *name;
        QString content;
        QString query;
        QString snippet;
        std::optional<std::pair<int, int>> range;
    } cases[] = {
        { "at the start", "login " + tail, "login", "login " + tail.left(114) + "...", std::make_pair(0, 5) },
        // Centred on the match, not moved back: shorter than the context near the end.
        { "at the end", tail + " login", "login", "..." + (tail + " login").mid(244),
          std::make_pair(3 + 57, 3 + 62) },
        { "short", "a login b", "login", "a login b", std::make_pair(2, 7) },
        { "line feeds", "one\nlogin\ntwo", "login", "one login two", std::make_pair(4, 9) },
        { "not found", "first\nline " + tail, "nothing", ("first line " + tail).left(120), std::nullopt },
        { "upper case", "The LOGIN", "login", "The LOGIN", std::make_pair(4, 9) },
    };
    for (const auto &c : cases) {
        const Snippet snippet = QuickSearchViewModel::makeSnippet(c.content, c.query);
        EXPECT_EQ(snippet.text, c.snippet) << c.name;
        // The second number is one past the match: "login" at 2 in "a login b" gives 2 and 7.
        EXPECT_EQ(snippet.matchRange, c.range) << c.name;
    }

    // A query longer than the window: the range stays within the snippet.
    const QString content = QString(200, QLatin1Char('a')) + longQuery + QString(200, QLatin1Char('z'));
    // The 130 characters of the query do not fit in 120, so only the order is checked: 0 <= first
    // <= second <= length of the text.
    const Snippet snippet = QuickSearchViewModel::makeSnippet(content, longQuery);
    ASSERT_TRUE(snippet.matchRange);
    EXPECT_GE(snippet.matchRange->first, 0);
    EXPECT_LE(snippet.matchRange->first, snippet.matchRange->second);
    EXPECT_LE(snippet.matchRange->second, snippet.text.size());
}

TEST_F(QuickSearchTest, TypingWaitsForAPauseAndTheNewestSearchWins)
{
    workspace(QStringLiteral("Login"), m_alpha, 1);
    workspace(QStringLiteral("Billing"), m_beta, 2);
    message(chat(QStringLiteral("Talk"), workspace(QStringLiteral("Talks"), m_alpha, 3)), MessageRole::user,
            QStringLiteral("about billing"), 1);
    context().save();
    auto search = model();
    search->performSearch();
    finish(*search);
    ASSERT_EQ(search->results().size(), 3u);

    int published = 0;
    std::vector<QStringList> shown;
    // trackAccess notes what results() reads, and observe calls back when that changes. A search
    // that lands therefore shows up as an entry in shown, even if a later one replaces it.
    const auto accesses = store::trackAccess([&] { search->results(); });
    const auto token = store::observe(accesses, [&] {
        ++published;
        shown.push_back(names(*search));
    });

    search->setSearchText(QStringLiteral("billing"));
    EXPECT_FALSE(search->isSearching());
    // One millisecond short of the pause nothing may start. The second text starts the count
    // again, so nearly two full pauses go by before the last millisecond sets off the search.
    m_clock.advance(QuickSearchViewModel::debounceMs - 1);
    EXPECT_FALSE(search->isSearching());
    search->setSearchText(QStringLiteral("bill")); // starts the pause again
    m_clock.advance(QuickSearchViewModel::debounceMs - 1);
    EXPECT_FALSE(search->isSearching());
    // The pause is over: the search runs (a quick one may already have landed).
    m_clock.advance(1);
    finish(*search);
    // One change and not two: "billing" was replaced before its pause ended, so it was never
    // searched.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(names(*search), (QStringList { "ws:Billing", "msg:about billing" }));

    // Two searches at once: only the newer one shows. Both search threads are held busy until
    // both are asked for, so the first cannot be done before the second starts.
    test::ThreadPoolHeld held(QuickSearchViewModel::searchThreads());
    ASSERT_TRUE(held.holding());
    // Drops the entry of the search above, so that shown holds only what the two competing
    // searches publish.
    shown.clear();
    search->setFilterMode(SearchFilterMode::workspaces); // searches "bill" at once
    search->setSearchText(QStringLiteral("login")); // only workspaces: at once as well
    held.release();
    finish(*search);
    EXPECT_EQ(shown, std::vector<QStringList> { { "ws:Login" } });
    EXPECT_EQ(names(*search), QStringList { "ws:Login" });

    // Selection moves without wrapping.
    search->setFilterMode(SearchFilterMode::all);
    // An empty text is searched without the pause: m_clock stands still here, yet the moves below
    // need all three workspaces back.
    search->setSearchText(QString());
    finish(*search);
    search->moveSelectionUp();
    EXPECT_EQ(search->selectedIndex(), 0);
    // Three results have the indexes 0 to 2, so the moves lead to 1, then 2, and the third stays
    // at 2.
    search->moveSelectionDown();
    search->moveSelectionDown();
    search->moveSelectionDown();
    EXPECT_EQ(search->selectedIndex(), 2);
    EXPECT_EQ(search->selectedResult()->id(), search->results()[2].id());
}

TEST_F(QuickSearchTest, ThePaletteTakesItsKeysFirst)
{
    workspace(QStringLiteral("Login"), m_alpha, 1);
    workspace(QStringLiteral("Billing"), m_beta, 2, 2);
    context().save();
    auto search = model();
    // The view is given a plain pointer to the model. It is declared after search and so destroyed
    // before it; keep that order.
    QuickSearchView view(search.get());
    std::vector<SearchResult> chosen;
    int dismissed = 0;
    QObject::connect(&view, &QuickSearchView::onSelect,
                     [&](const SearchResult &result) { chosen.push_back(result); });
    QObject::connect(&view, &QuickSearchView::onDismiss, [&] { ++dismissed; });
    view.show();
    // A widget has the focus only while its window is active, so the window is activated before
    // the field is focused. The hasFocus check below depends on it.
    QApplication::setActiveWindow(&view);
    view.focusSearch();
    search->performSearch();
    finish(*search);
    // Lets pending updates reach the view before its rows and labels are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("Search workspaces and messages..."));
    EXPECT_EQ(view.listModel()->rowCount(), 2); // no headings with one kind
    EXPECT_FALSE(view.clearButton()->isVisibleTo(&view));

    QLineEdit *field = view.searchField();
    // There are two results. The first Down goes to index 1, the second stays there, and Return
    // opens Billing, the older of the two.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(search->selectedIndex(), 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(search->selectedIndex(), 1);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().workspace.workspaceName, QStringLiteral("Billing"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(field->text(), QString()); // the field saw none of them

    // The palette starts on the all filter, so three Tabs lead to workspaces, messages and back to
    // all. The focus check would fail if Tab did its usual work of moving on to the next widget.
    const QStringList placeholders { "Search workspaces...", "Search messages...",
                                     "Search workspaces and messages..." };
    for (const QString &expected : placeholders) {
        QTest::keyClick(field, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(field->placeholderText(), expected);
        EXPECT_TRUE(field->hasFocus());
    }
    EXPECT_TRUE(view.filterButton(int(SearchFilterMode::all))->isActive());

    // Typing shows the clear button; blanks with the messages filter find nothing.
    view.filterButton(int(SearchFilterMode::messages))->click();
    QTest::keyClicks(field, QStringLiteral("  "));
    m_clock.advance(QuickSearchViewModel::debounceMs);
    finish(*search);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.clearButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.noResultsLabel()->isVisibleTo(&view));
    view.clearButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(search->searchText(), QString());
    EXPECT_FALSE(view.clearButton()->isVisibleTo(&view));
}

TEST_F(QuickSearchTest, ThePanelPlacesItselfAndClosesWhenLeft)
{
    // A 1200 x 800 window at (100, 100) with a panel 400 high.
    EXPECT_EQ(
        QuickSearchWindowController::panelFrame(400, QRect(100, 100, 1200, 800), QRect(0, 0, 1920, 1080)),
        QRect(350, 300, 700, 400));
    // A height of 30 is raised to 60 before centring: y = 100 + (800 - 60) / 2 = 470.
    EXPECT_EQ(
        QuickSearchWindowController::panelFrame(30, QRect(100, 100, 1200, 800), QRect(0, 0, 1920, 1080)),
        QRect(350, 470, 700, 60));
    // Without a window the screen is used: x = (1920 - 700) / 2 = 610 and y = (1080 - 400) / 2 =
    // 340. With neither there is no frame to give.
    EXPECT_EQ(QuickSearchWindowController::panelFrame(400, std::nullopt, QRect(0, 0, 1920, 1080)),
              QRect(610, 340, 700, 400));
    EXPECT_EQ(QuickSearchWindowController::panelFrame(400, std::nullopt, std::nullopt), std::nullopt);

    workspace(QStringLiteral("Login"), m_alpha, 1);
    context().save();
    QWidget main;
    main.resize(1200, 800);
    main.show();
    std::vector<QString> chosen;
    bool panelHiddenWhenChosen = false;
    // Declared ahead of the assignment because the callback captures it by reference and reads it
    // when a result is chosen, by which time it points to the controller.
    QuickSearchWindowController *controller = nullptr;
    controller = new QuickSearchWindowController(m_container, &main, [&](const SearchResult &result) {
        panelHiddenWhenChosen = !controller->isVisible();
        chosen.push_back(result.workspace.workspaceName);
    });
    // Declared after main, so the controller is destroyed before the window it was given.
    std::unique_ptr<QuickSearchWindowController> owned(controller);
    // Stands for text left from an earlier use, which show() has to clear.
    controller->viewModel()->setSearchText(QStringLiteral("stale"));
    controller->show();
    EXPECT_EQ(controller->viewModel()->searchText(), QString());
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->panel()));
    finish(*controller->viewModel());

    // Another window becomes active: the panel closes, nothing is chosen.
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(waitUntil([&] { return !controller->isVisible(); }));
    EXPECT_TRUE(chosen.empty());

    // The same controller is shown again after closing itself, so opening must work more than
    // once.
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->panel()));
    finish(*controller->viewModel());
    QTest::keyClick(controller->view()->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<QString> { "Login" });
    // The flag is set inside the callback, so this checks that the panel is hidden before the
    // choice is reported and not just afterwards.
    EXPECT_TRUE(panelHiddenWhenChosen);
}

// Whether `text` holds a half of a surrogate pair on its own, as a cut inside an emoji leaves.
bool splitsACharacter(const QString &text)
{
    // A high half needs a low half right after it, and a low half a high half right before it. The
    // index checks come first in each condition so that nothing is read beyond the text; a half
    // left alone at either end counts as split.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()))
            return true;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

// Snippets and titles are cut between characters; one folding matches workspaces and messages.
TEST_F(QuickSearchTest, SnippetsCutBetweenCharactersAndEveryFieldFoldsCaseAlike)
{
    // This emoji takes two UTF-16 units, so 150 of them are 300 units long and a cut at an odd
    // offset falls inside one.
    const QString emoji = QStringLiteral("\U0001F600");
    QString emojis;
    for (int i = 0; i < 150; ++i)
        emojis += emoji;
    // Each content puts the plain cut inside a character. Up to the limit of 120, "login x" leaves
    // 113 units and "x" leaves 119, both odd. Before the match, "login" starts at 302, and 57
    // characters of context reach back to 245, the second half of the emoji at 244. With the
    // accents, the 113th unit is an "e" whose combining accent would be left behind.
    const struct {
        const char *name;
        QString content;
        QString query;
    } cases[] = {
        { "cut after the match", "login x" + emojis, "login" },
        { "cut before the match", emojis + "x login", "login" },
        { "no match", "x" + emojis, "nothing" },
        { "accents", "login x" + QString("e\u0301").repeated(150), "login" },
    };
    for (const auto &c : cases) {
        const Snippet snippet = QuickSearchViewModel::makeSnippet(c.content, c.query);
        EXPECT_FALSE(splitsACharacter(snippet.text)) << c.name;
        EXPECT_FALSE(snippet.text.contains(QStringLiteral("x\u0301"))) << c.name;
        EXPECT_FALSE(snippet.text.endsWith(QStringLiteral("e"))) << c.name;
        // The range has to follow wherever the cut was moved to, so it is checked by the text it
        // covers and not by fixed numbers.
        if (snippet.matchRange) {
            EXPECT_EQ(snippet.text.mid(snippet.matchRange->first,
                                       snippet.matchRange->second - snippet.matchRange->first),
                      c.query)
                << c.name;
        }
    }
    // The text is 4 units long. A limit of 3 would keep half of the emoji, so all of it goes; a
    // limit of 4 keeps it.
    EXPECT_EQ(leftCharacters("ab" + emoji, 3), QStringLiteral("ab"));
    EXPECT_EQ(leftCharacters("ab" + emoji, 4), "ab" + emoji);

    const auto place = workspace(QStringLiteral("İstanbul"), m_alpha, 1);
    message(chat(QStringLiteral("Trip"), place), MessageRole::user, QStringLiteral("İstanbul"), 1);
    context().save();
    auto search = model();
    search->setSearchText(QStringLiteral("İstanbul"));
    m_clock.advance(QuickSearchViewModel::debounceMs);
    finish(*search);
    EXPECT_EQ(names(*search), (QStringList { "ws:İstanbul", "msg:İstanbul" }));
}

// Return opens a hit of the text in the field, never one of the query before it. Pressed before
// those hits arrive (the search held on its threads), the palette says it is searching and the
// Return waits: the first hit of that very text opens when its search ends. Typing on, a move of
// the highlight or Escape takes the waiting Return back.
TEST_F(QuickSearchTest, ReturnWhileSearchingOpensTheFirstHitOfTheFieldsText)
{
    workspace(QStringLiteral("Über Café"), m_alpha, 1);
    workspace(QStringLiteral("plain"), m_beta, 2);
    workspace(QStringLiteral("plainer"), m_beta, 3);
    context().save();
    enum class Then { nothing, typing, arrow, escape };
    // typedBefore is entered ahead of Return, then says what happens while the search is still
    // held, and opened is what must have been chosen at the end. "plain" matches two workspaces,
    // of which the newer, "plain" itself, comes first.
    const struct {
        const char *name;
        const char *typedBefore;
        Then then;
        std::vector<QString> opened;
    } cases[] = {
        { "Return alone", "plain", Then::nothing, { "plain" } },
        { "typing after it", "pla", Then::typing, {} },
        { "a move of the highlight", "plain", Then::arrow, {} },
        { "Escape", "plain", Then::escape, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model and view for each case, so no text or waiting Return is carried into the
        // next.
        auto search = model();
        QuickSearchView view(search.get());
        std::vector<QString> chosen;
        int dismissed = 0;
        QObject::connect(&view, &QuickSearchView::onSelect,
                         [&](const SearchResult &result) { chosen.push_back(result.workspace.workspaceName); });
        QObject::connect(&view, &QuickSearchView::onDismiss, [&] { ++dismissed; });
        view.show();
        QApplication::setActiveWindow(&view);
        view.focusSearch();
        search->performSearch();
        finish(*search);
        // Über Café heads the old results and matches none of the typed texts, so a Return that
        // acted on these results would open it and fail the checks below.
        ASSERT_EQ(names(*search), (QStringList { "ws:Über Café", "ws:plain", "ws:plainer" }));

        // Taken only now, because the search for the first results needed these threads itself.
        test::ThreadPoolHeld held(QuickSearchViewModel::searchThreads());
        ASSERT_TRUE(held.holding());
        QTest::keyClicks(view.searchField(), QString::fromLatin1(c.typedBefore));
        QTest::keyClick(view.searchField(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(chosen.empty());
        EXPECT_TRUE(view.noResultsLabel()->isVisibleTo(&view));
        // The label for an empty result also carries the searching notice, so its text is checked
        // along with its visibility.
        EXPECT_EQ(view.noResultsLabel()->text(), QStringLiteral("Searching…"));
        switch (c.then) {
        case Then::nothing:
            break;
        case Then::typing:
            // Makes the text "plainer", which matches a single workspace.
            QTest::keyClicks(view.searchField(), QStringLiteral("iner"));
            break;
        case Then::arrow:
            QTest::keyClick(view.searchField(), Qt::Key_Down);
            break;
        case Then::escape:
            QTest::keyClick(view.searchField(), Qt::Key_Escape);
            EXPECT_EQ(dismissed, 1);
            break;
        }
        held.release();
        m_clock.advance(QuickSearchViewModel::debounceMs);
        finish(*search);
        // isSearching is false during the typing pause too, so it cannot tell whether the hits
        // belong to the text in the field. This can.
        ASSERT_TRUE(waitUntil([&] { return search->resultsAreCurrent(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(chosen, c.opened);
        EXPECT_FALSE(view.noResultsLabel()->isVisibleTo(&view));
        // A Return on hits that are there acts at once, on the highlighted one.
        if (c.then == Then::typing) {
            chosen.clear();
            QTest::keyClick(view.searchField(), Qt::Key_Return);
            EXPECT_EQ(chosen, std::vector<QString> { "plainer" });
        }
    }
}

// The panel grows when its hits arrive, after it was shown: it is centred for that size.
TEST_F(QuickSearchTest, ThePanelIsCentredForItsFinalSize)
{
    for (int i = 0; i < 12; ++i)
        workspace(QStringLiteral("Workspace %1").arg(i), m_alpha, i + 1);
    context().save();
    QWidget main;
    main.setGeometry(200, 150, 1200, 800);
    main.show();
    QuickSearchWindowController controller(m_container, &main, [](const SearchResult &) {});
    controller.show();
    finish(*controller.viewModel());
    QWidget *panel = controller.panel();
    // Worked out from the panel's height at each poll, so the target keeps up while the panel is
    // still growing. Only the top left corner is compared.
    const auto centred = [&] {
        const auto frame = QuickSearchWindowController::panelFrame(panel->height(), main.frameGeometry(),
                                                                   mainScreenFrame());
        return frame && panel->pos() == frame->topLeft();
    };
    // Rows in the list mean that the hits have reached the view and not just the model; the height
    // is of no use before that.
    ASSERT_TRUE(waitUntil([&] { return controller.view()->listModel()->rowCount() > 0; }));
    EXPECT_GT(panel->height(), 200);
    EXPECT_TRUE(waitUntil(centred, 5000)) << panel->pos().x() << "," << panel->pos().y();
}

// Many queued searches over a large store: closing the palette does not wait for any of them,
// and a fresh palette's search is not held up behind them.
TEST_F(QuickSearchTest, ClosingNeverWaitsAndANewerQueryStopsTheOlderOnes)
{
    for (int i = 0; i < 5000; ++i)
        workspace(QStringLiteral("Workspace %1 refactor").arg(i), i % 2 ? m_alpha : m_beta, i + 1, 0);
    const auto owner = chat(QStringLiteral("Logs"), workspace(QStringLiteral("Logs"), m_alpha, 1, 0));
    // A page is 54 characters repeated 100 times, so 2000 messages hold 10.8 million characters.
    // None of them contains a "z", so no text in typed finds a hit among them.
    const QString page = QStringLiteral("a long pasted log line without the word searched for. ").repeated(100);
    for (int i = 0; i < 2000; ++i)
        message(owner, MessageRole::user, page, i + 1);
    // At 5000 minutes it is older than all 2000 pages, so a search from the newest back reaches it
    // last.
    message(owner, MessageRole::user, QStringLiteral("the rare zanzibar note"), 5000);
    context().save();

    const QStringList typed { "z", "za", "zan", "zanz", "zanzi", "zanzib", "zanziba", "zanzibar" };
    auto search = model();
    // performSearch does not wait for the pause, so eight searches are requested in a row with
    // none waited for.
    for (const QString &text : typed) {
        search->setSearchText(text);
        search->performSearch();
    }
    // The measured stretch holds the destructor alone. Waiting there for the requested searches
    // would show up in this time.
    const test::OwnTime clock;
    search.reset();
    EXPECT_LT(clock.elapsedMs(), 100);

    auto fresh = model();
    for (const QString &text : typed) {
        fresh->setSearchText(text);
        fresh->performSearch();
    }
    finish(*fresh);
    EXPECT_EQ(names(*fresh), QStringList { "msg:the rare zanzibar note" });
}

// Typing fast while only workspaces are searched: each keystroke searches at once, and the
// palette ends on the newest query's answer as soon as that one search is done, not after the
// searches of every older keystroke.
TEST_F(QuickSearchTest, ABurstOfKeystrokesEndsOnTheNewestAnswer)
{
    // Every fourth workspace gets a chat, 2500 in all. Only i = 9999 matches the whole typed text,
    // while a prefix such as "9" matches many names, so an older answer left in the palette would
    // be noticed.
    for (int i = 0; i < 10000; ++i) {
        auto owner
            = workspace(QStringLiteral("Workspace %1 refactor").arg(i), i % 2 ? m_alpha : m_beta, i + 1, 0);
        if (i % 4 == 0)
            chat(QStringLiteral("Chat %1").arg(i), owner);
    }
    context().save();

    auto search = model();
    search->setFilterMode(SearchFilterMode::workspaces);
    // Changing the filter starts a search of its own, which is waited for so that only those of
    // the keystrokes remain.
    finish(*search);
    const QString typed = QStringLiteral("9999 ref");
    for (int i = 1; i <= typed.size(); ++i) {
        // Keystrokes 40 ms apart, with the window's events handled in between as a user's are.
        QElapsedTimer gap;
        // Real time and not m_clock, because the searches run on real threads and need time
        // between keystrokes to make progress.
        gap.start();
        while (gap.elapsed() < 40)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        search->setSearchText(typed.left(i));
    }
    // m_clock is not advanced in this test, so if these keystrokes waited for the typing pause,
    // the results would not become current and this would fail.
    ASSERT_TRUE(waitUntil([&] { return search->resultsAreCurrent(); }, 10000));
    EXPECT_FALSE(search->isSearching());
    EXPECT_EQ(names(*search), QStringList { "ws:Workspace 9999 refactor" });
}

} // namespace
