// The recent workspaces' list: pointer, clicks and the turning indicator.

#include "OverviewTestSupport.h"

#include "session/SessionManager.h"
#include "ui/overview/OverviewChatsSection.h"

#include <QApplication>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::ui;

namespace {

// Counts one kind of event on the watched objects.
class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        // Returns false for each event, so the watched object still handles it; returning true
        // would swallow the paints that the test waits for.
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

} // namespace

TEST_F(OverviewTest, WorkspaceCardsFollowThePointerSelectOnClickAndTurnWhileWorking)
{
    auto project = addProject(tempPath());
    QList<store::Ref<Workspace>> made;
    for (const QString name : { "one", "two" }) {
        auto w = store::make<Workspace>(QUuid::createUuid(), name, clock.now(), clock.now(), 0,
                                        WorkspacePlanStatus {}, QString("feature"), true, std::nullopt,
                                        std::nullopt);
        context().insert(w);
        w->setProject(project);
        auto c = store::make<Chat>(QUuid::createUuid(), "c", clock.now(), 0, std::nullopt, std::nullopt,
                                   false, std::nullopt, std::nullopt);
        context().insert(c);
        c->setWorkspace(w);
        made << w;
    }
    // Declared before the section because the activity query keeps a reference to it. An id that
    // is absent reads as idle, so both chats start at rest.
    QHash<QUuid, ChatActivityState> states;
    OverviewChatsSection section;
    section.setNotificationCenter(&center);
    section.setClock(&clock);
    section.setActivityQuery({ [](const QUuid &) { return true; },
                               [&](const QUuid &id) { return states.value(id, ChatActivityState::idle); } });
    section.setWorkspaces({ made.at(0), made.at(1) }, 0);
    section.resize(400, 300);
    section.show();
    QListView *list = section.list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // QRect::bottom() is top plus height minus one, so the added one turns the last pixel row into
    // a height: a second card spanning y 60 to 119 needs a list 120 high.
    EXPECT_EQ(list->height(), second.bottom() + 1) << "as tall as its cards";

    QTest::mouseMove(list->viewport(), second.center());
    EXPECT_TRUE(section.rows().at(1)->isHovered());
    EXPECT_FALSE(section.rows().at(0)->isHovered());
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The gap between cards is no card.
    const QPoint gap(first.center().x(), first.bottom() - 3);
    // This point lies three pixels above the bottom of the first item's rectangle, so it still
    // belongs to model row 0. A hit test on the item rectangle alone would light up the card here.
    QTest::mouseMove(list->viewport(), gap);
    EXPECT_FALSE(section.rows().at(1)->isHovered());
    EXPECT_FALSE(section.rows().at(0)->isHovered());
    EXPECT_NE(list->viewport()->cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy selected(&section, &OverviewChatsSection::selectWorkspace);
    // Neither the gap nor the right button may select, so the one signal counted below must come
    // from the left click on the card.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, gap);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, first.center());
    EXPECT_TRUE(selected.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toUuid(), made.at(0)->id());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    EXPECT_FALSE(section.rows().at(0)->isHovered());

    // A chat that starts working turns its row's rays, and the list paints each turn.
    const bool animations = design::Timing::animationsEnabled();
    // The switch is shared by the whole process, so its earlier value is saved above and put back
    // at the end; otherwise later tests would run with animations on.
    design::Timing::setAnimationsEnabled(true);
    int paints = 0;
    EventCounter counter(QEvent::Paint, &paints);
    list->viewport()->installEventFilter(&counter);
    states[made.at(1)->chats().at(0)->id()] = ChatActivityState::processing;
    // Changing the map alone tells the section nothing; the posted notification makes it ask the
    // activity query again.
    center.post(SessionManager::chatActivityStateDidChange);
    EXPECT_TRUE(section.rows().at(1)->isSpinning());
    const int before = paints;
    EXPECT_TRUE(waitUntil([&] { return section.rows().at(1)->turn() > 0 && paints > before + 2; }));
    states[made.at(1)->chats().at(0)->id()] = ChatActivityState::idle;
    center.post(SessionManager::chatActivityStateDidChange);
    // Checked without waiting: stopping puts the turn back to 0 within the post itself, not at the
    // next animation step.
    EXPECT_EQ(section.rows().at(1)->turn(), 0);
    design::Timing::setAnimationsEnabled(animations);
}
