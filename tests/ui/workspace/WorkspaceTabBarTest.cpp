/*
 * Lays out, selects and clicks the tabs of a workspace, both in a WorkspaceTabBar, which puts chat
 * pills before file pills, and as pills on their own. The bar tests hand over lists and states
 * through setters and then call refresh(), which brings pills, selection and frames in line and
 * reuses the pill of a chat or file that stays. Clicks travel from a pill's signals to the bar's.
 * Retired pills are deleted by a posted event, which the tests flush. The later tests change the
 * shared text size and compare pixels, text widths and shortened names.
 */
#include "ui/design/DesignTestSupport.h"

#include "model/Chat.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/design/KestoNSButton.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace corvane;
using namespace corvane::design;

namespace {

// Every call makes a new id, and the bar finds pills by id, so chats of the same name are still
// different tabs.
store::Ref<Chat> makeChat(const QString &name, const std::optional<QString> &modelId = std::nullopt,
                          const std::optional<QString> &agentType = std::nullopt)
{
    auto chat = store::make<Chat>(QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(), 0, std::nullopt,
                                  std::nullopt, false, std::nullopt, std::nullopt);
    chat->setModelId(modelId);
    chat->setAgentTypeRaw(agentType);
    return chat;
}

class WorkspaceTabBarTest : public test::DesignTest
{
protected:
    // Deletes what is waiting for a deferred delete, without running other events.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(WorkspaceTabBarTest, TabWidthsFollowTheBarWidth)
{
    struct Case {
        int width;
        int chats;
        int files;
        QList<qreal> xs;
        qreal pillWidth;
    };
    // The pills share the bar's width less 48: 8 at each edge, 28 for the add button and a gap of
    // 4. At 600 that leaves 552, and less two gaps of 4 between three pills 544, so 181.333 each.
    // At 300 three pills would get 81.333 and are held at 120, running past the bar's end. A
    // single pill at 500 takes all 452.
    const QList<Case> cases {
        { 600, 2, 1, { 8, 193.333333, 378.666667 }, 181.333333 },
        { 300, 3, 0, { 8, 132, 256 }, 120 },
        { 500, 1, 0, { 8 }, 452 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        WorkspaceTabBar bar;
        bar.resize(c.width, 36);
        std::vector<store::Ref<Chat>> chats;
        for (int i = 0; i < c.chats; ++i)
            chats.push_back(makeChat(QStringLiteral("Chat %1").arg(i)));
        QList<QUrl> files;
        for (int i = 0; i < c.files; ++i)
            files.append(QUrl::fromLocalFile(QStringLiteral("/src/file%1.cpp").arg(i)));
        bar.setChats(chats);
        bar.setOpenFiles(files);
        bar.refresh();
        ASSERT_EQ(bar.pillFrames().size(), c.xs.size());
        for (int i = 0; i < c.xs.size(); ++i) {
            const QRectF frame = bar.pillFrames().at(i);
            EXPECT_NEAR(frame.x(), c.xs.at(i), 0.001);
            EXPECT_NEAR(frame.width(), c.pillWidth, 0.001);
            EXPECT_EQ(frame.height(), 28);
            EXPECT_EQ(frame.y(), 4);
        }
        // Chat pills come first, file pills after; placed geometry is the frame rounded.
        QList<QWidget *> pills;
        for (auto *p : bar.pillOrder())
            pills.append(p);
        for (auto *p : bar.filePillOrder())
            pills.append(p);
        // Widgets sit on whole pixels while the frames are fractional: 193.333 is placed at 193,
        // hence the tolerance of half a pixel.
        for (int i = 0; i < pills.size(); ++i)
            EXPECT_NEAR(pills.at(i)->x(), c.xs.at(i), 0.5);
        // The add button is 28 × 28, 8 from the trailing edge, centred.
        EXPECT_EQ(bar.addButton()->geometry(), QRect(c.width - 36, 4, 28, 28));
    }
}

TEST_F(WorkspaceTabBarTest, NarrowBarKeepsPreviousFrames)
{
    WorkspaceTabBar bar;
    bar.resize(400, 36);
    bar.setChats({ makeChat("A"), makeChat("B") });
    bar.refresh();
    const QRect before = bar.pillOrder().at(1)->geometry();
    // At 48 nothing is left for pills, and at 30 the room would be -18. The pills then stay where
    // the width of 400 put them, the second at 186 and 174 wide, while the add button still
    // follows the edge, to x = -6 at 30.
    for (int width : { 48, 30 }) {
        bar.resize(width, 36);
        // Called by hand because a widget that was never shown gets no resize event until it is.
        bar.layoutPills();
        EXPECT_EQ(bar.pillOrder().at(1)->geometry(), before) << width;
        EXPECT_EQ(bar.addButton()->geometry(), QRect(width - 36, 4, 28, 28));
    }
}

TEST_F(WorkspaceTabBarTest, PillsAreReusedByIdentity)
{
    WorkspaceTabBar bar;
    bar.resize(800, 36);
    auto a = makeChat("A");
    auto b = makeChat("B");
    auto c = makeChat("C");
    const QUrl f1 = QUrl::fromLocalFile("/p/one.txt");
    const QUrl f2 = QUrl::fromLocalFile("/p/two.txt");
    bar.setChats({ a, b, c });
    bar.setOpenFiles({ f1, f2 });
    bar.refresh();
    // The pointers are kept to compare identities: after the reorder the same objects must stand
    // in the new order, and a changed name must be taken over by the existing pill.
    TabPillButton *pa = bar.pill(a->id());
    TabPillButton *pb = bar.pill(b->id());
    TabPillButton *pc = bar.pill(c->id());
    FileTabPillButton *p1 = bar.filePill(f1);
    FileTabPillButton *p2 = bar.filePill(f2);

    b->setName("B renamed");
    bar.setChats({ c, a, b });
    bar.setOpenFiles({ f2, f1 });
    bar.refresh();
    EXPECT_EQ(bar.pillOrder(), (QList<TabPillButton *> { pc, pa, pb }));
    EXPECT_EQ(bar.filePillOrder(), (QList<FileTabPillButton *> { p2, p1 }));
    EXPECT_EQ(pb->titleText(), "B renamed");
    EXPECT_LT(pc->x(), pa->x());
    EXPECT_LT(pa->x(), pb->x());

    // A chat that leaves loses its pill; listed again later it gets a new one.
    QPointer<TabPillButton> gone(pa);
    bar.setChats({ c, b });
    bar.setOpenFiles({ f2 });
    bar.refresh();
    EXPECT_EQ(bar.pill(a->id()), nullptr);
    // The pill loses its parent at once but is destroyed only with the flush, after which pa
    // dangles. The QPointer tells the two steps apart.
    EXPECT_EQ(gone->parentWidget(), nullptr);
    EXPECT_EQ(bar.filePill(f1), nullptr);
    flushDeletes();
    EXPECT_TRUE(gone.isNull());
    bar.setChats({ c, b, a });
    bar.refresh();
    // Compared with null and not with pa, since a new pill may be given the old one's address.
    EXPECT_NE(bar.pill(a->id()), nullptr);
    EXPECT_EQ(bar.pillOrder().size(), 3);
}

TEST_F(WorkspaceTabBarTest, SelectionActivityAndDirtyState)
{
    WorkspaceTabBar bar;
    bar.resize(800, 36);
    auto a = makeChat("A");
    auto b = makeChat("B");
    auto c = makeChat("C");
    const QUrl f1 = QUrl::fromLocalFile("/p/one.txt");
    bar.setChats({ a, b, c });
    bar.setOpenFiles({ f1 });
    bar.setSelectedChatId(a->id());
    // Chat b has no entry, which stands for no activity. The file in the dirty set that is not
    // open has no pill to mark and must not matter.
    bar.setActivityStates({ { a->id(), ChatActivityState::processing },
                           { c->id(), ChatActivityState::waitingForPermission } });
    bar.setDirtyFiles({ f1, QUrl::fromLocalFile("/p/not-open.txt") });
    bar.refresh();

    EXPECT_TRUE(bar.pill(a->id())->isSelected());
    EXPECT_FALSE(bar.pill(b->id())->isSelected());
    EXPECT_TRUE(bar.filePill(f1)->isDirty());
    // One running rotation per active pill.
    int running = 0;
    for (auto *pill : bar.pillOrder())
        running += pill->isRaysRotating() ? 1 : 0;
    EXPECT_EQ(running, 2);
    EXPECT_FALSE(bar.pill(b->id())->isRaysRotating());
    EXPECT_EQ(bar.pill(c->id())->currentRaysTint(), DesignColors::of(&bar).orange);

    // An active file takes the selection from every chat pill.
    bar.setActiveFileURL(f1);
    bar.setDirtyFiles({});
    bar.refresh();
    EXPECT_FALSE(bar.pill(a->id())->isSelected());
    EXPECT_TRUE(bar.filePill(f1)->isSelected());
    EXPECT_FALSE(bar.filePill(f1)->isDirty());
    // The selected chat's id stayed set all along, so clearing the active file gives the selection
    // back to a without another call.
    bar.setActiveFileURL(std::nullopt);
    bar.setActivityStates({});
    bar.refresh();
    EXPECT_TRUE(bar.pill(a->id())->isSelected());
    EXPECT_FALSE(bar.filePill(f1)->isSelected());
    for (auto *pill : bar.pillOrder())
        EXPECT_FALSE(pill->isRaysRotating());
}

TEST_F(WorkspaceTabBarTest, ClicksReachTheHandlers)
{
    WorkspaceTabBar bar;
    bar.resize(800, 36);
    auto a = makeChat("A");
    const QUrl f1 = QUrl::fromLocalFile("/p/one.txt");
    bar.setChats({ a });
    bar.setOpenFiles({ f1 });
    bar.refresh();
    // Clicks with nobody listening do nothing.
    QTest::mousePress(bar.pill(a->id()), Qt::LeftButton, {}, QPoint(60, 14));
    QTest::mouseClick(bar.addButton(), Qt::LeftButton);

    QStringList log;
    QWidget *menuAnchor = nullptr;
    QObject::connect(&bar, &WorkspaceTabBar::chatSelected,
                     [&](const store::Ref<Chat> &chat) { log << "select " + chat->name(); });
    const auto archive = QObject::connect(&bar, &WorkspaceTabBar::chatArchiveRequested,
                                          [&](const store::Ref<Chat> &chat) { log << "archive " + chat->name(); });
    QObject::connect(&bar, &WorkspaceTabBar::chatMenuRequested, [&](const store::Ref<Chat> &chat, QWidget *anchor) {
        log << "menu " + chat->name();
        menuAnchor = anchor;
    });
    QObject::connect(&bar, &WorkspaceTabBar::addChatRequested, [&] { log << "add"; });
    QObject::connect(&bar, &WorkspaceTabBar::fileSelected, [&](const QUrl &url) { log << "selectFile " + url.fileName(); });
    QObject::connect(&bar, &WorkspaceTabBar::fileCloseRequested,
                     [&](const QUrl &url) { log << "closeFile " + url.fileName(); });
    bar.show();
    test::processEvents(5);

    TabPillButton *pill = bar.pill(a->id());
    FileTabPillButton *filePill = bar.filePill(f1);
    // Selection on press, before any release.
    QTest::mousePress(pill, Qt::LeftButton, {}, QPoint(60, 14));
    EXPECT_EQ(log, QStringList { "select A" });
    QTest::mouseRelease(pill, Qt::LeftButton, {}, QPoint(60, 14));
    QTest::mouseClick(pill->closeButton(), Qt::LeftButton);
    QTest::mouseClick(pill->menuAnchor()->button(), Qt::LeftButton);
    pill->contextMenu()->actions().at(0)->trigger();
    QTest::mouseClick(bar.addButton(), Qt::LeftButton);
    QTest::mousePress(filePill, Qt::LeftButton, {}, QPoint(60, 14));
    QTest::mouseClick(filePill->closeButton(), Qt::LeftButton);
    filePill->contextMenu()->actions().at(0)->trigger();
    // A click on the close or menu button adds no second select line, and the first context-menu
    // action ends in the same request as the close button, for chats and files alike.
    EXPECT_EQ(log,
              (QStringList { "select A", "archive A", "menu A", "archive A", "add", "selectFile one.txt",
                             "closeFile one.txt", "closeFile one.txt" }));
    EXPECT_EQ(menuAnchor, pill->menuAnchor());
    EXPECT_EQ(pill->contextMenu()->actions().at(0)->text(), "Close Chat");
    EXPECT_EQ(filePill->contextMenu()->actions().at(0)->text(), "Close File");
    EXPECT_EQ(bar.addButton()->toolTip(), "Add Chat to Workspace");

    // A handler that removes the pill while its click runs is safe.
    QObject::disconnect(archive);
    // The refresh takes the pill out of the bar while its own button is still handling the click.
    // A retired pill is only unparented and then deleted by a later event, so the objects on the
    // call stack outlive the handler; deleting it directly would pull them away.
    QObject::connect(&bar, &WorkspaceTabBar::chatArchiveRequested, [&](const store::Ref<Chat> &) {
        bar.setChats({});
        bar.refresh();
    });
    QTest::mouseClick(pill->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(bar.pillOrder().isEmpty());
    flushDeletes();
}

TEST_F(WorkspaceTabBarTest, ChatPillTitleIconAndActivity)
{
    // The known model id adds its display name after a middle dot. For the unknown one the title
    // is the bare chat name, and the icon has to come from the agent type.
    auto known = makeChat("Fix login", QStringLiteral("claude:claude-sonnet-4-6"));
    auto unknown = makeChat("Plain", QStringLiteral("no-such-model"), QStringLiteral("codex"));
    TabPillButton pill(known);
    pill.resize(200, 28);
    EXPECT_EQ(pill.titleText(), QString::fromUtf8("Fix login \u00B7 Sonnet 4.6"));
    EXPECT_EQ(pill.currentMessageSymbol(), "claude");
    pill.configure(unknown);
    EXPECT_EQ(pill.titleText(), "Plain");
    EXPECT_EQ(pill.currentMessageSymbol(), "chatgpt");
    EXPECT_EQ(pill.titleFont().weight(), QFont::Normal);
    pill.setSelected(true);
    EXPECT_EQ(pill.titleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(pill.currentMessageTint(), DesignColors::of(&pill).primary);
    EXPECT_DOUBLE_EQ(pill.backgroundAlpha(), 0.1);

    // processing → waiting keeps the same turn going; completed fades back and stops.
    pill.setActivityState(ChatActivityState::processing);
    ASSERT_TRUE(pill.isRaysRotating());
    EXPECT_EQ(pill.currentRaysTint(), DesignColors::of(&pill).green);
    EXPECT_DOUBLE_EQ(pill.raysIconOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(pill.messageIconOpacity(), 0.0);
    // 700 ms into a turn of 2000 ms is a mark that a restart would reset to 0. Setting the same
    // state again, or going over to waiting, changes at most the tint and leaves the time alone.
    pill.raysRotation()->setCurrentTime(700);
    pill.setActivityState(ChatActivityState::processing);
    EXPECT_EQ(pill.raysRotation()->currentTime(), 700);
    pill.setActivityState(ChatActivityState::waitingForPermission);
    EXPECT_TRUE(pill.isRaysRotating());
    EXPECT_EQ(pill.raysRotation()->currentTime(), 700);
    EXPECT_EQ(pill.currentRaysTint(), DesignColors::of(&pill).orange);
    pill.setActivityState(ChatActivityState::completed);
    EXPECT_FALSE(pill.isRaysRotating());
    EXPECT_DOUBLE_EQ(pill.messageIconOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(pill.raysIconOpacity(), 0.0);
    EXPECT_EQ(pill.raysRotation()->duration(), 2000);

    // Icons are bitmaps of 14 × 14 points at the widget's scale, re-rendered for a new palette.
    pill.setActivityState(ChatActivityState::processing);
    EXPECT_EQ(pill.raysIcon().size(), QSize(14, 14));
    // The image and the tint are copied before the palette changes, so the later comparison is
    // with what was rendered for the old one.
    const QImage lightRays = pill.raysIcon().toImage();
    const QColor lightTint = pill.currentMessageTint();
    pill.setPalette(darkPalette());
    EXPECT_NE(pill.currentMessageTint(), lightTint);
    EXPECT_NE(pill.raysIcon().toImage(), lightRays);
}

TEST_F(WorkspaceTabBarTest, HoverShowsTrailingControls)
{
    TabPillButton pill(makeChat("A"));
    pill.resize(200, 28);
    FileTabPillButton file(QUrl::fromLocalFile("/p/a.txt"));
    file.resize(200, 28);
    for (TabPillBase *p : { static_cast<TabPillBase *>(&pill), static_cast<TabPillBase *>(&file) }) {
        EXPECT_DOUBLE_EQ(p->trailingControlsOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(p->backgroundAlpha(), 0.0);
        enter(p);
        EXPECT_DOUBLE_EQ(p->trailingControlsOpacity(), 1.0);
        EXPECT_DOUBLE_EQ(p->backgroundAlpha(), 0.05);
        leave(p);
        EXPECT_DOUBLE_EQ(p->trailingControlsOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(p->backgroundAlpha(), 0.0);
    }
    pill.setSelected(true);
    enter(&pill);
    leave(&pill);
    EXPECT_DOUBLE_EQ(pill.trailingControlsOpacity(), 1.0);
    // The title ends at 146: from 200 go the inset of 8, the two controls of 20 with 2 between
    // them, 42 in all, and a gap of 4. The 1 is added because QRect::right() is one less than x
    // plus width.
    EXPECT_EQ(pill.titleRect().right() + 1, 200 - 8 - 42 - 4);
}

TEST_F(WorkspaceTabBarTest, FilePillElidesInTheMiddleAndShowsTheDirtyDot)
{
    const QString path = "/work/project/src/a_really_long_file_name_that_cannot_fit_the_pill_at_all.cpp";
    FileTabPillButton pill(QUrl::fromLocalFile(path));
    show(&pill);
    pill.resize(150, 28);
    test::processEvents(5);
    EXPECT_EQ(pill.toolTip(), path);
    EXPECT_EQ(pill.closeButton()->toolTip(), "Close File");
    const QString shown = pill.displayedTitle();
    EXPECT_TRUE(shown.startsWith("a_")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".cpp")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The dot sits 4 points before the close button's place, 6 × 6.
    EXPECT_EQ(pill.dirtyDotRect(), QRect(150 - 38, 11, 6, 6));
    // Counted from the right edge, the inset of 8 and the button's 20 put the button at 122; a gap
    // of 4 and the dot's 6 put the dot at 112. At the start, 8 of inset, 14 of icon and 4 of gap
    // put the title at 26.
    EXPECT_EQ(pill.closeButton()->geometry(), QRect(150 - 28, 4, 20, 20));
    EXPECT_EQ(pill.titleRect().x(), 26);
    pill.setDirty(true);
    test::processEvents(5);
    // The sample at x = 115, y = 14 is in the middle of the dot's 6 × 6 square. A distance above
    // 20 from the window colour shows that the dot is drawn, and the upper bound limits its
    // contrast.
    const QColor dot = pixel(&pill, 150 - 35, 14);
    EXPECT_LT(distance(dot, pill.palette().color(QPalette::Window)), 255);
    EXPECT_GT(distance(dot, pill.palette().color(QPalette::Window)), 20);
    pill.setSelected(true);
    EXPECT_EQ(pill.iconTint(), DesignColors::of(&pill).primary);
    EXPECT_EQ(pill.titleFont().weight(), QFont::DemiBold);
}

} // namespace

// Each pill reports its own clicks as signals; a pill the bar retired reports nothing more.
TEST_F(WorkspaceTabBarTest, PillsReportClicksAsSignals)
{
    auto chat = makeChat("A");
    TabPillButton pill(chat);
    pill.resize(200, 28);
    FileTabPillButton filePill(QUrl::fromLocalFile("/p/one.txt"));
    filePill.resize(200, 28);
    // These two pills have no bar around them, so the spies see what a pill itself emits.
    QSignalSpy select(&pill, &TabPillButton::selectRequested);
    QSignalSpy archive(&pill, &TabPillButton::archiveRequested);
    QSignalSpy menu(&pill, &TabPillButton::menuRequested);
    QSignalSpy fileSelect(&filePill, &FileTabPillButton::selectRequested);
    QSignalSpy fileClose(&filePill, &FileTabPillButton::closeRequested);

    QTest::mousePress(&pill, Qt::LeftButton, {}, QPoint(60, 14));
    QTest::mouseClick(pill.closeButton(), Qt::LeftButton);
    QTest::mouseClick(pill.menuAnchor()->button(), Qt::LeftButton);
    QTest::mousePress(&filePill, Qt::LeftButton, {}, QPoint(60, 14));
    QTest::mouseClick(filePill.closeButton(), Qt::LeftButton);
    EXPECT_EQ(select.count(), 1);
    EXPECT_EQ(archive.count(), 1);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).value<QWidget *>(), pill.menuAnchor());
    EXPECT_EQ(fileSelect.count(), 1);
    EXPECT_EQ(fileClose.count(), 1);

    WorkspaceTabBar bar;
    bar.resize(600, 36);
    bar.setChats({ chat });
    bar.refresh();
    QSignalSpy selected(&bar, &WorkspaceTabBar::chatSelected);
    QPointer<TabPillButton> retired = bar.pill(chat->id());
    bar.setChats({});
    bar.refresh();
    // The refresh dropped the pill, but it lives until the flush below, so a late signal from it
    // can be tried. The bar must have let go of its connection, or a chat no longer listed would
    // be reported as selected.
    ASSERT_TRUE(retired);
    emit retired->selectRequested();
    EXPECT_EQ(selected.count(), 0);
    flushDeletes();
}

namespace {

// The text size set in Settings reaches the tabs whole: what the window shows of them is what they
// draw at the new size, no piece of a title left at the old one under the new.
TEST_F(WorkspaceTabBarTest, TabsRedrawWholeAtANewTextSize)
{
    QWidget window;
    window.resize(300, 36);
    auto *bar = new WorkspaceTabBar(&window);
    bar->setGeometry(window.rect());
    auto opus = makeChat("New Chat", QStringLiteral("claude:claude-opus-4-8"), QStringLiteral("claude_code"));
    auto gpt = makeChat("New Chat", QStringLiteral("codex:gpt-5.5"), QStringLiteral("codex"));
    bar->setChats({ opus, gpt });
    bar->setSelectedChatId(opus->id());
    bar->setOpenFiles({ QUrl::fromLocalFile("/p/notes.txt") });
    bar->refresh();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window's pixels as they are on screen, and as the widgets draw them now.
    const auto onScreen = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Unlike the screen's picture, grab() makes the widgets paint afresh. Where a new text size
    // left an area without an update, the screen still has old pixels and the two differ. Both are
    // brought to RGB32 so that the comparison is of colours and not of image formats.
    const auto drawnNow = [&] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // The two must agree before the size changes, or a later mismatch would say nothing about the
    // change.
    ASSERT_TRUE(test::waitUntil([&] { return onScreen() == drawnNow(); }));
    QImage icon = bar->pill(opus->id())->messageIcon().toImage();

    for (double scale : { 1.3, 0.85 }) {
        SCOPED_TRACE(scale);
        settings->setTextSizeScale(scale);
        ASSERT_DOUBLE_EQ(DesignScale::shared().textSizeScale(), scale);
        EXPECT_TRUE(test::waitUntil([&] { return onScreen() == drawnNow(); })) << "the tabs show what they draw";
        // The tool icon is drawn again at the symbols' new size.
        const QImage now = bar->pill(opus->id())->messageIcon().toImage();
        EXPECT_TRUE(now != icon) << "the icon follows the text size";
        // The next pass compares with this icon, so 0.85 is measured against 1.3 and not against
        // the starting size.
        icon = now;
    }
}

} // namespace

namespace {

// A tab's name is whole whenever its pill has room for it at the text size in force: the title
// takes the pill's width less the icon, the inset and what shows at its end (the close button
// while selected or hovered, the dot while unsaved), measured again at each new size. The bar is
// made just wide enough for the widest name at 140 %, in whatever font the machine has.
TEST_F(WorkspaceTabBarTest, TabNamesAreWholeWhereverThePillHasRoom)
{
    QWidget window;
    auto *bar = new WorkspaceTabBar(&window);
    auto chat = makeChat("Planning");
    // The longest name on a pill with nothing at its end: its need sets the pills' width.
    const QUrl board = QUrl::fromLocalFile("/p/dashboard-board-notes.txt");
    const QUrl data = QUrl::fromLocalFile("/p/data.json");
    const QUrl readme = QUrl::fromLocalFile("/p/README.md");
    bar->setChats({ chat });
    bar->setOpenFiles({ board, data, readme });
    // The readme is active and unsaved, the data file only unsaved and the board file neither, so
    // the three file pills end in three different ways.
    bar->setActiveFileURL(readme);
    bar->setDirtyFiles({ readme, data });
    bar->refresh();
    window.resize(400, 36);
    bar->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const int lead = Spacing::pillInset + Size::tabPillIconBox + Spacing::pillGap;
    // The file pill's icon, dot and close button grow with the text size.
    const auto scaled = [](int side) { return int(std::lround(DesignScale::scaled(side))); };
    // The dot keeps its place before the close button's, shown or not.
    const auto needed = [&](FileTabPillButton *pill) {
        int trailing = Spacing::pillInset;
        if (pill->trailingControlsShown())
            trailing = Spacing::pillInset + scaled(Size::tabPillControl) + Spacing::pillGap;
        // An unsaved pill needs the close button's room as well as the dot's, so this case comes
        // last and replaces the figure for shown controls.
        if (pill->isDirty())
            trailing = Spacing::pillInset + scaled(Size::tabPillControl) + Spacing::dirtyDotGap
                + scaled(Size::dirtyDot) + Spacing::pillGap;
        return Spacing::pillInset + scaled(Size::tabPillIconBox) + Spacing::pillGap
            + QFontMetrics(pill->titleFont()).horizontalAdvance(pill->titleText()) + trailing;
    };
    const auto neededForChat = [&](TabPillButton *pill) {
        // Room for both controls is counted although this chat is neither selected nor hovered, so
        // the figure is the pill's need at its fullest.
        return lead + QFontMetrics(pill->titleFont()).horizontalAdvance(pill->titleText()) + Spacing::pillInset
            + 2 * Size::tabPillControl + Spacing::pillControlGap + Spacing::pillGap;
    };
    // The widths are measured at 1.4, the larger of the two sizes tried below, because names grow
    // with the text. A bar made from them has room at 1.0 too.
    settings->setTextSizeScale(1.4);
    int widest = neededForChat(bar->pill(chat->id()));
    for (FileTabPillButton *pill : bar->filePillOrder())
        widest = std::max(widest, needed(pill));
    // Four pills of the widest's width and a few points more, the add button after them.
    const int pills = 4;
    // This is the layout's arithmetic run backwards. With a padding of 8, gaps of 4 and an add
    // button of 28, as in the width test, a widest need of 200 gives 4 × 203 + 12 + 16 + 28 + 4 =
    // 872, which the bar divides into pills of 203. The 3 spare points keep rounding from costing
    // a pill its room.
    const int barWidth = pills * (widest + 3) + (pills - 1) * WorkspaceTabBar::tabSpacing
        + 2 * WorkspaceTabBar::horizontalPadding + WorkspaceTabBar::addButtonWidth + WorkspaceTabBar::tabSpacing;
    window.resize(barWidth, 36);
    bar->setGeometry(window.rect());

    for (double scale : { 1.0, 1.4 }) {
        SCOPED_TRACE(scale);
        settings->setTextSizeScale(scale);
        ASSERT_DOUBLE_EQ(DesignScale::shared().textSizeScale(), scale);
        test::processEvents(5);
        for (FileTabPillButton *pill : bar->filePillOrder()) {
            SCOPED_TRACE(pill->titleText().toStdString());
            // This guards the premise: if the pill had too little room, a shortened name would be
            // right and the next check would prove nothing.
            ASSERT_GE(pill->width(), needed(pill));
            EXPECT_EQ(pill->displayedTitle(), pill->titleText());
            // Nothing drawn at the title's end covers it.
            if (pill->isDirty()) {
                EXPECT_LE(pill->titleRect().right(), pill->dirtyDotRect().left());
            }
            if (pill->trailingControlsShown()) {
                EXPECT_LE(pill->titleRect().right(), pill->closeButton()->geometry().left());
            }
        }
        TabPillButton *chatPill = bar->pill(chat->id());
        ASSERT_GE(chatPill->width(), neededForChat(chatPill));
        EXPECT_GE(chatPill->titleRect().width(),
                  QFontMetrics(chatPill->titleFont()).horizontalAdvance(chatPill->titleText()));
    }
}

} // namespace

namespace {

// The active unsaved file's tab at the narrowest a tab gets: its icon, dot and close button take
// the text size, and a name too long for its room is cut in the middle to as many characters as
// the room holds, whatever the font: one more at either end would not fit.
TEST_F(WorkspaceTabBarTest, AnUnsavedFileTabsNameFillsItsRoomAtEveryTextSize)
{
    // The scale is set on the shared object and not through the settings, so it would stay in
    // force after this test. The destructor puts it back even when a failed ASSERT leaves the
    // function early.
    struct ScaleBack {
        ~ScaleBack() { DesignScale::shared().setTextSizeScale(1.0); }
    } scaleBack;
    const QString ellipsis(QChar(0x2026));
    for (const char *name : { "README.md", "a_really_long_file_name_that_cannot_fit.cpp", "notes.txt" }) {
        for (const double scale : { 1.0, 1.1, 1.4 }) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
            DesignScale::shared().setTextSizeScale(scale);
            FileTabPillButton pill(QUrl::fromLocalFile(QStringLiteral("/p/") + QLatin1String(name)));
            pill.resize(Size::minTabWidth, Size::tabHeight);
            pill.setSelected(true);
            pill.setDirty(true);

            // Sides are rounded to the nearest whole number and held at the tab's height: 14
            // becomes 15 at 1.1 and 20 at 1.4.
            const auto side = [&](int base) { return std::min(Size::tabHeight, int(std::lround(base * scale))); };
            EXPECT_EQ(pill.dirtyDotRect().size(), QSize(side(Size::dirtyDot), side(Size::dirtyDot)));
            EXPECT_EQ(pill.closeButtonRect().size(), QSize(side(Size::tabPillControl), side(Size::tabPillControl)));
            EXPECT_EQ(pill.iconRect().size(), QSize(side(Size::tabPillIconBox), side(Size::tabPillIconBox)));
            EXPECT_LT(pill.dirtyDotRect().right(), pill.closeButtonRect().left());
            EXPECT_LE(pill.titleRect().right(), pill.dirtyDotRect().left());

            const QFontMetrics metrics(pill.titleFont());
            const QString title = pill.titleText();
            const QString shown = pill.displayedTitle();
            const int room = pill.titleRect().width();
            EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
            if (shown == title)
                continue;
            // The ellipsis splits the shown name into a head and a tail, which must be the start
            // and the end of the full name with something missing between them.
            const int cut = int(shown.indexOf(ellipsis));
            ASSERT_GE(cut, 0) << shown.toStdString();
            const QString head = shown.left(cut);
            const QString tail = shown.mid(cut + 1);
            ASSERT_TRUE(title.startsWith(head) && title.endsWith(tail)) << shown.toStdString();
            ASSERT_LT(head.size() + tail.size(), title.size());
            // Each end is given one more character: for a name abcdefgh shown as abc…gh these are
            // abcd…gh and abc…fgh. Both must be too wide, or the name was cut shorter than its
            // room required.
            const QString longerHead = title.left(head.size() + 1) + ellipsis + tail;
            const QString longerTail = head + ellipsis + title.right(tail.size() + 1);
            EXPECT_GT(metrics.horizontalAdvance(longerHead), room) << shown.toStdString() << " leaves room";
            EXPECT_GT(metrics.horizontalAdvance(longerTail), room) << shown.toStdString() << " leaves room";
        }
    }
}

} // namespace
