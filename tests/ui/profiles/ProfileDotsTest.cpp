/*
 * Checks the row of profile dots at two levels: the drop delegate alone, called directly with a
 * hand-built drag state, and the whole view, driven by sent Qt events, menu triggers and signal
 * spies. Both turn on the drag state, which holds the mark of the dragged dot and a working order:
 * entering a dot rearranges that order, and a drop commits it on a later turn of the event loop
 * before the mark goes. The drop tests therefore expect no report while the drop runs and spin the
 * loop before looking for one. Profiles are records in a container that the fixture opens on first
 * use.
 */
#include "ui/profiles/ProfileDotDropDelegate.h"
#include "ui/profiles/ProfileDotsView.h"

#include "TestSupport.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using AuthState = ProfileAuthMonitor::AuthState;

namespace {

// The menu as text: items by title, "-" for dividers, a disabled item as "(title)".
QStringList describe(QMenu *menu)
{
    QStringList list;
    // The separator test comes first, since a divider would otherwise be listed by its own text.
    // The disabled delete item of a default profile comes out as "(Delete…)".
    for (QAction *action : menu->actions())
        list << (action->isSeparator()     ? QStringLiteral("-")
                     : action->isEnabled() ? action->text()
                                           : QStringLiteral("(%1)").arg(action->text()));
    return list;
}

// Gives the id in the form the drag text carries: no braces, upper case. QUuid writes lower-case
// digits, so without toUpper() the string comparisons with dragText() would fail.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Delivers a drag of `mime` entering `target` and, when asked, dropping on it; returns whether
// the drop was taken.
bool dragOnto(QWidget *target, const QMimeData *mime, bool drop)
{
    const QPoint at = target->rect().center();
    // The event keeps only the pointer to `mime`, so the caller's data must live until this
    // function returns. Sending, unlike posting, delivers at once, so the accepted flag can be
    // read on the next line.
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets no drop, as in a real drag. With `drop` false the
    // result is false whatever the target answered, so such callers learn nothing from it and must
    // look at the row instead.
    if (!drop || !enter.isAccepted())
        return false;
    QDropEvent dropEvent(QPointF(at), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropEvent);
    return dropEvent.isAccepted();
}

} // namespace

// Holds the clock and the container that the profiles of one test share. Tests get their profiles
// through addProfile(), which sees to it that the container is open.
class ProfileDotsTest : public test::CorvaneTest
{
protected:
    // Gives up the container before the base class tears down. Left to the member's destructor,
    // this reference would be held until after the base tear-down had run.
    void TearDown() override
    {
        m_container.reset();
        CorvaneTest::TearDown();
    }
    store::Ref<Profile> addProfile(const QString &name, bool isDefault = false)
    {
        // The first call opens the container and later calls reuse it, so the profiles of one test
        // live in the same main context.
        if (!m_container) {
            store::ContainerOptions options;
            options.clock = &m_clock;
            m_container = openModelContainer(options).container;
        }
        // Id, name, path and default flag are what tells these profiles apart; the color and the
        // remaining values are the same for all of them. The id is new on each call, so tests look
        // dots up by id and use names only for readable results.
        auto profile = store::make<Profile>(QUuid::createUuid(), name, tempPath(name), std::nullopt,
                                            std::optional<QString>("#34C759"), 0, m_clock.now(), std::nullopt,
                                            std::nullopt, isDefault, std::nullopt);
        m_container->mainContext().insert(profile);
        return profile;
    }
    std::vector<store::Ref<Profile>> fourProfiles()
    {
        // A braced list is evaluated from left to right, so the profiles are created in the order
        // A, B, C, D and index 0 is A throughout the tests.
        return { addProfile(QStringLiteral("A")), addProfile(QStringLiteral("B")),
                 addProfile(QStringLiteral("C")), addProfile(QStringLiteral("D")) };
    }
    static QStringList names(const std::vector<store::Ref<Profile>> &profiles)
    {
        QStringList list;
        for (const auto &profile : profiles)
            list << profile->name();
        return list;
    }
    // Reads the row as it is drawn, while the overload above reads a plain list of profiles such
    // as the working order. During a drag the two sources can differ from the profiles the view
    // was given.
    static QStringList names(const std::vector<ProfileDot *> &dots)
    {
        QStringList list;
        for (auto *dot : dots)
            list << dot->profile()->name();
        return list;
    }

    // The container is given this clock's address. Declared first, the clock is destroyed last, so
    // keep it above the container.
    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;
};

// Entering a dot puts the marked profile at the index the target had before the move. For 1 onto
// 3, B leaves A B C D, which gives A C D, and goes back in at index 3: A C D B. For 3 onto 0, D
// goes in at index 0: D A B C.
TEST_F(ProfileDotsTest, DropEnteredMovesTheDraggedProfileToTheTargetsPlace)
{
    const auto profiles = fourProfiles();
    const struct {
        std::optional<int> dragged;
        int target;
        const char *expected;
        bool changed;
    } cases[] = {
        { 1, 3, "A B C D -> A C D B", true }, // forward: ends at the target's index
        { 3, 0, "A B C D -> D A B C", true }, // backward
        { 0, 1, "A B C D -> B A C D", true },
        { 2, 2, "A B C D -> A B C D", false }, // over its own dot
        { std::nullopt, 2, "A B C D -> A B C D", false }, // no dot drag marked
    };
    for (const auto &c : cases) {
        // Each case needs its own state, because dropEntered() rearranges orderedProfiles in
        // place. The list in `profiles` stays as A B C D, so the indexes in the table hold for
        // each case.
        ProfileDotDragState state;
        state.orderedProfiles = profiles;
        if (c.dragged)
            state.draggedProfileId = profiles[size_t(*c.dragged)]->id();
        QObject context;
        int changes = 0;
        // The two empty callbacks are those for a commit and for a dropped project, neither of
        // which this test provokes. The last one is told of a changed order.
        ProfileDotDropDelegate delegate(profiles[size_t(c.target)]->id(), &state, &context, {}, {},
                                        [&] { ++changes; });
        EXPECT_EQ(delegate.dropEntered(), c.changed) << c.expected;
        // The "A B C D -> " part is put in front of the result because `expected` also serves as
        // the label of a failed case; the real comparison is of the order after the arrow.
        EXPECT_EQ(QStringLiteral("A B C D -> ") + names(state.orderedProfiles).join(QLatin1Char(' ')),
                  QString::fromLatin1(c.expected));
        // The callback and the return value must agree: one call for a real move, none when the
        // order stays as it was.
        EXPECT_EQ(changes, c.changed ? 1 : 0) << c.expected;
    }

    // A marked profile that is not in the working order changes nothing.
    ProfileDotDragState state;
    // Only A and B are in the working order while D is marked, so there is no place to move D
    // from. The call must neither insert D nor disturb the other two.
    state.orderedProfiles = { profiles[0], profiles[1] };
    state.draggedProfileId = profiles[3]->id();
    QObject context;
    ProfileDotDropDelegate delegate(profiles[0]->id(), &state, &context, {}, {});
    EXPECT_FALSE(delegate.dropEntered());
    EXPECT_EQ(names(state.orderedProfiles), QStringList({ "A", "B" }));
}

// The return value and the report answer different questions. Any plain text is taken, even
// "hello", but a project is reported only when the whole text is an id without braces, in either
// case. The report comes after performDrop() has returned.
TEST_F(ProfileDotsTest, PerformDropTakesTextOnlyAndReportsOnALaterTurn)
{
    const auto profiles = fourProfiles();
    const QUuid project = QUuid::createUuid();
    const struct {
        const char *what;
        bool hasText;
        QString text;
        bool taken;
        // Empty where the drop is taken and then ignored. QUuid itself would parse the braced
        // form, so that row asks for a stricter check than the parser's.
        std::optional<QUuid> reported;
    } cases[] = {
        { "upper-case project id", true, upper(project), true, project },
        { "lower-case project id", true, project.toString(QUuid::WithoutBraces), true, project },
        { "a dot of another row", true, ProfileDotDropDelegate::dragText(profiles[0]->id()), true,
          std::nullopt },
        { "braced id", true, project.toString(), true, std::nullopt },
        { "not an id", true, QStringLiteral("hello"), true, std::nullopt },
        { "id with a space", true, upper(project) + QLatin1Char(' '), true, std::nullopt },
        { "no text", false, QString(), false, std::nullopt },
    };
    for (const auto &c : cases) {
        // No dot is marked, so these drops count as coming from outside the row and must not reach
        // the reorder callback, as the count at the end of the loop confirms.
        ProfileDotDragState state;
        QObject context;
        std::vector<QUuid> dropped;
        int reorders = 0;
        ProfileDotDropDelegate delegate(
            profiles[2]->id(), &state, &context, [&](const QList<QUuid> &) { ++reorders; },
            [&](const QUuid &id) { dropped.push_back(id); });
        QMimeData mime;
        // The other branch still carries data, just not as text, so the refusal is about the
        // format and not about an empty drag.
        if (c.hasText)
            mime.setText(c.text);
        else
            mime.setData(QStringLiteral("application/octet-stream"), "x");
        EXPECT_EQ(delegate.performDrop(&mime), c.taken) << c.what;
        // This has to come before the loop runs: a report made from inside the drop would already
        // be in the list here.
        EXPECT_TRUE(dropped.empty()) << c.what << ": reported during the drop";
        // Gives a late report its chance to arrive. Without this turn, the cases that expect none
        // would pass even if one were waiting.
        QCoreApplication::processEvents();
        if (c.reported) {
            ASSERT_EQ(dropped.size(), 1u) << c.what;
            EXPECT_EQ(dropped.front(), *c.reported) << c.what;
        } else {
            EXPECT_TRUE(dropped.empty()) << c.what;
        }
        EXPECT_EQ(reorders, 0) << c.what;
    }
}

// With a dot marked, a drop means "keep the order built so far", whatever the text says and
// whichever dot it lands on. Here the order is B A C D, the drop lands on D and the text is a
// project id, yet only the order is reported.
TEST_F(ProfileDotsTest, ADotDropCommitsTheWorkingOrderThenClearsTheMark)
{
    const auto profiles = fourProfiles();
    ProfileDotDragState state;
    // Set up as if B had already been dragged over A's dot, so the commit cannot be mistaken for
    // the original order.
    state.orderedProfiles = { profiles[1], profiles[0], profiles[2], profiles[3] };
    state.draggedProfileId = profiles[1]->id();
    QObject context;
    QList<QUuid> committed;
    // Whether the mark outlives the commit can be seen only from inside the callback, so it is
    // noted there and checked later.
    bool markedDuringCommit = false;
    std::vector<QUuid> dropped;
    // Dropped on a dot that played no part: the order built so far is what counts.
    ProfileDotDropDelegate delegate(
        profiles[3]->id(), &state, &context,
        [&](const QList<QUuid> &ids) {
            committed = ids;
            markedDuringCommit = state.draggedProfileId.has_value();
        },
        [&](const QUuid &id) { dropped.push_back(id); });
    QMimeData mime;
    mime.setText(upper(QUuid::createUuid())); // even a project's text commits the order
    EXPECT_TRUE(delegate.performDrop(&mime));
    // performDrop() has returned, but neither the commit nor the clearing has happened yet; both
    // belong to the later turn.
    EXPECT_TRUE(committed.isEmpty());
    EXPECT_TRUE(state.draggedProfileId.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !committed.isEmpty(); }));
    EXPECT_EQ(committed,
              QList<QUuid>({ profiles[1]->id(), profiles[0]->id(), profiles[2]->id(), profiles[3]->id() }));
    // These two checks fix the sequence: the mark is still set while the order is handed over and
    // gone afterwards.
    EXPECT_TRUE(markedDuringCommit);
    EXPECT_FALSE(state.draggedProfileId.has_value());
    EXPECT_TRUE(dropped.empty());
    // The prefix keeps a dot's text from reading as a bare id, which is why a dot of another row
    // can be dropped without being reported as a project.
    EXPECT_EQ(ProfileDotDropDelegate::dragText(profiles[0]->id()),
              QStringLiteral("profile:") + upper(profiles[0]->id()));
}

// The bound id wins if one of the profiles has it. Otherwise the first default is active, then the
// first profile, and an empty row has none. B and C are both defaults here, so with no binding the
// answer must be B, the earlier one.
TEST_F(ProfileDotsTest, TheActiveDotFollowsTheBindingThenTheDefaultThenTheFirst)
{
    const auto a = addProfile(QStringLiteral("A"));
    const auto b = addProfile(QStringLiteral("B"), true);
    const auto c = addProfile(QStringLiteral("C"), true);
    const struct {
        const char *what;
        std::vector<store::Ref<Profile>> profiles;
        std::optional<QUuid> active;
        std::optional<QUuid> expected;
    } cases[] = {
        { "bound", { a, b, c }, c->id(), c->id() },
        { "none: first default", { a, b, c }, std::nullopt, b->id() },
        { "stale: first default", { a, b, c }, QUuid::createUuid(), b->id() },
        { "no default: first", { a }, std::nullopt, a->id() },
        { "empty", {}, std::nullopt, std::nullopt },
    };
    for (const auto &tc : cases) {
        ProfileDotsView view(tc.profiles, tc.active);
        EXPECT_EQ(view.effectiveActiveProfileId(), tc.expected) << tc.what;
        // Counts the dots drawn active as well, so that the row and effectiveActiveProfileId()
        // cannot drift apart: one dot for any non-empty row, none for an empty one.
        QStringList activeDots;
        for (auto *dot : view.dots())
            if (dot->isActive())
                activeDots << dot->profile()->name();
        EXPECT_EQ(activeDots.size(), tc.expected ? 1 : 0) << tc.what;
        EXPECT_EQ(view.dots().size(), tc.profiles.size()) << tc.what;
    }

    // Clicking the dot drawn active while the binding is stale writes its id.
    ProfileDotsView view({ a, b, c }, QUuid::createUuid());
    // This view is not shown, so it is given its size by hand before the dot's center is used as
    // the click position.
    view.resize(view.sizeHint());
    QSignalSpy activated(&view, &ProfileDotsWidget::onActivateProfile);
    ProfileDot *dot = view.dot(b->id());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(dot->rect().center()), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(dot, &press);
    // The release lists no held buttons, because Qt reports the buttons as they are after the
    // change.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(dot->rect().center()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dot, &release);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toUuid(), b->id());
    // B was already drawn active, but only as the fallback for an unknown id. The click must still
    // count as a choice and replace the stale id.
    EXPECT_EQ(view.activeProfileId(), b->id());
    EXPECT_TRUE(dot->isActive());
}

// Only the signed-out state adds to the tooltip and puts a sign-in item on top; unknown, probing
// and error look the same as signed in. A default profile has no "Set as Default" item, and its
// delete item is there but disabled.
TEST_F(ProfileDotsTest, TooltipMenuAndBadgeFollowTheSignInState)
{
    const auto plain = addProfile(QStringLiteral("Work"));
    const auto main = addProfile(QStringLiteral("Personal"), true);
    const struct {
        const char *what;
        store::Ref<Profile> profile;
        AuthState state;
        const char *tooltip;
        QStringList menu;
    } cases[] = {
        { "signed out",
          plain,
          AuthState::signedOut(),
          "Work \u2014 Signed out",
          { "Sign In\u2026", "-", "Rename\u2026", "Set as Default", "-", "Delete\u2026" } },
        { "default signed out",
          main,
          AuthState::signedOut(),
          "Personal (Default) \u2014 Signed out",
          { "Sign In\u2026", "-", "Rename\u2026", "-", "(Delete\u2026)" } },
        { "signed in",
          plain,
          AuthState::signedIn(QStringLiteral("a@b.c")),
          "Work",
          { "Rename\u2026", "Set as Default", "-", "Delete\u2026" } },
        { "unknown",
          plain,
          AuthState::unknown(),
          "Work",
          { "Rename\u2026", "Set as Default", "-", "Delete\u2026" } },
        { "probing",
          main,
          AuthState::probing(),
          "Personal (Default)",
          { "Rename\u2026", "-", "(Delete\u2026)" } },
        { "error",
          plain,
          AuthState::error(),
          "Work",
          { "Rename\u2026", "Set as Default", "-", "Delete\u2026" } },
    };
    for (const auto &c : cases) {
        ProfileDotsView view({ c.profile }, std::nullopt);
        const AuthState state = c.state;
        // The source is set after the view has built its dots, so help text and menu must follow a
        // source that arrives late.
        view.setAuthStateSource([state](const Profile &) { return state; });
        ProfileDot *dot = view.dot(c.profile->id());
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->helpText(), QString::fromUtf8(c.tooltip)) << c.what;
        // Made without a parent, the menu has no Qt owner, so the unique_ptr has to delete it.
        std::unique_ptr<QMenu> menu(dot->makeMenu(nullptr));
        EXPECT_EQ(describe(menu.get()), c.menu) << c.what;
    }

    // Each item reports its profile.
    ProfileDotsView view({ plain }, std::nullopt);
    // A signed-out profile that is not the default is the case whose menu has all four items
    // enabled, so one pass over the actions can reach each signal.
    view.setAuthStateSource([](const Profile &) { return AuthState::signedOut(); });
    std::unique_ptr<QMenu> menu(view.dot(plain->id())->makeMenu(nullptr));
    QSignalSpy signIn(&view, &ProfileDotsWidget::onSignInProfile);
    QSignalSpy rename(&view, &ProfileDotsWidget::onRenameProfile);
    QSignalSpy setDefault(&view, &ProfileDotsWidget::onSetDefaultProfile);
    QSignalSpy remove(&view, &ProfileDotsWidget::onDeleteProfile);
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            action->trigger();
    for (QSignalSpy *spy : { &signIn, &rename, &setDefault, &remove }) {
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ(spy->at(0).at(0).toUuid(), plain->id());
    }
}

TEST_F(ProfileDotsTest, TheDotFaceFollowsActiveHoverAndDrag)
{
    // With animations off the values jump to their end at once and can be compared exactly. The
    // setting is static and outlives this test, so the last line turns it back on; an ASSERT added
    // in between could return early and leave it off.
    design::Timing::setAnimationsEnabled(false);
    const auto a = addProfile(QStringLiteral("A"), true);
    const auto b = addProfile(QStringLiteral("B"));
    ProfileDotsView view({ a, b }, std::nullopt);
    ProfileDot *active = view.dot(a->id());
    ProfileDot *other = view.dot(b->id());
    EXPECT_DOUBLE_EQ(active->diameter(), 10);
    EXPECT_DOUBLE_EQ(active->fillOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(active->ringWidth(), 0);
    EXPECT_DOUBLE_EQ(other->diameter(), 8);
    EXPECT_DOUBLE_EQ(other->fillOpacity(), 0.3);
    EXPECT_DOUBLE_EQ(other->ringWidth(), 1);
    other->setHovered(true);
    EXPECT_DOUBLE_EQ(other->fillOpacity(), 0.5);
    active->setHovered(true);
    EXPECT_DOUBLE_EQ(active->fillOpacity(), 1.0);
    // The runner takes the place of the blocking system drag. The dragged look lasts only while
    // the drag runs, so it has to be checked in here.
    view.setDragRunner([&](QDrag *) {
        EXPECT_TRUE(other->isBeingDragged());
        EXPECT_DOUBLE_EQ(other->faceOpacity(), 0.35);
        EXPECT_DOUBLE_EQ(active->faceOpacity(), 1.0);
    });
    view.startDotDrag(b->id());
    // No drop took place, and the dot is back to full opacity as soon as startDotDrag() returns,
    // without a turn of the event loop.
    EXPECT_DOUBLE_EQ(other->faceOpacity(), 1.0);
    design::Timing::setAnimationsEnabled(true);
}

// Follows A along the row. Entering C's dot turns A B C D into B C A D, and entering D's dot turns
// that into B C D A, which is the order the drop must commit.
TEST_F(ProfileDotsTest, ADotDraggedAlongTheRowCommitsTheOrderShownAtTheDrop)
{
    auto profiles = fourProfiles();
    // QSignalSpy can record a signal's argument only if its type is known to the meta-object
    // system.
    qRegisterMetaType<QList<QUuid>>();
    ProfileDotsView view(profiles, std::nullopt);
    view.resize(view.sizeHint());
    QSignalSpy reordered(&view, &ProfileDotsWidget::onReorderProfiles);
    QSignalSpy projects(&view, &ProfileDotsWidget::onDropProject);
    QString dragText;
    QStringList shownDuringDrag;
    // Stored after the view was built from the four, so E is unknown to the row until the reload
    // inside the drag.
    const auto late = addProfile(QStringLiteral("E"));
    view.setDragRunner([&](QDrag *drag) {
        // Copied out because the mime data belongs to the drag and may be gone once the runner
        // returns.
        dragText = drag->mimeData()->text();
        // A enters C's dot, then D's: the working order moves with it.
        dragOnto(view.dot(profiles[2]->id()), drag->mimeData(), false);
        dragOnto(view.dot(profiles[3]->id()), drag->mimeData(), false);
        // A reload while the drag runs takes the profiles in place, but the row keeps its order.
        auto reloaded = profiles;
        reloaded.push_back(late);
        EXPECT_TRUE(view.updateProfiles(reloaded, std::nullopt));
        // Kept for comparison after the drag, as the row changes again when the mark goes. E must
        // be missing from it: the reload was accepted, but the working order is still what is
        // drawn.
        shownDuringDrag = names(view.dots());
        EXPECT_TRUE(view.dot(profiles[0]->id())->isBeingDragged());
        // Dropped on its own dot, which it has entered again: the order shown is committed.
        EXPECT_TRUE(dragOnto(view.dot(profiles[0]->id()), drag->mimeData(), true));
    });
    // A real press and move on the dot starts the drag.
    ProfileDot *source = view.dot(profiles[0]->id());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(source, &press);
    // A move of 28 pixels sideways, well above Qt's default drag distance of 10. Moves name no
    // button of their own; the held left button is in the second argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The whole drag runs inside this call, so the captured text and names can be read right after
    // it.
    QCoreApplication::sendEvent(source, &move);

    EXPECT_EQ(dragText, QStringLiteral("profile:") + upper(profiles[0]->id()));
    EXPECT_EQ(shownDuringDrag, QStringList({ "B", "C", "D", "A" }));
    ASSERT_TRUE(test::waitUntil([&] { return reordered.count() == 1; }));
    const auto ids = reordered.at(0).at(0).value<QList<QUuid>>();
    EXPECT_EQ(ids,
              QList<QUuid>({ profiles[1]->id(), profiles[2]->id(), profiles[3]->id(), profiles[0]->id() }));
    EXPECT_EQ(projects.count(), 0);
    // The mark is gone: the row shows its profiles again, the late one included.
    EXPECT_FALSE(view.dragState().draggedProfileId.has_value());
    // The view reports the new order without adopting it. With the mark gone it draws the profiles
    // it was last given, in their own order, so A is first again.
    EXPECT_EQ(names(view.dots()), QStringList({ "A", "B", "C", "D", "E" }));
    EXPECT_FALSE(view.dot(profiles[0]->id())->isBeingDragged());
}

// Covers a drag that rearranges the row but ends without a drop: nothing is committed and the row
// falls back to its own order.
TEST_F(ProfileDotsTest, ADotDragEndingAwayFromTheDotsClearsTheMark)
{
    const auto profiles = fourProfiles();
    qRegisterMetaType<QList<QUuid>>();
    ProfileDotsView view(profiles, std::nullopt);
    QSignalSpy reordered(&view, &ProfileDotsWidget::onReorderProfiles);
    view.setDragRunner([&](QDrag *drag) {
        dragOnto(view.dot(profiles[3]->id()), drag->mimeData(), false);
        EXPECT_EQ(names(view.dots()), QStringList({ "B", "C", "D", "A" }));
    });
    view.startDotDrag(profiles[0]->id());
    // Checked without spinning the loop, so the mark must be cleared by the time startDotDrag()
    // returns.
    EXPECT_FALSE(view.dragState().draggedProfileId.has_value());
    EXPECT_EQ(names(view.dots()), QStringList({ "A", "B", "C", "D" }));

    // A project dropped on a dot afterwards moves the project, not the old working order.
    QSignalSpy projects(&view, &ProfileDotsWidget::onDropProject);
    QMimeData mime;
    const QUuid project = QUuid::createUuid();
    mime.setText(upper(project));
    // A leftover mark would turn this drop into a commit of B C D A, since a marked drag commits
    // its order even when the text is a project id.
    EXPECT_TRUE(dragOnto(view.dot(profiles[2]->id()), &mime, true));
    ASSERT_TRUE(test::waitUntil([&] { return projects.count() == 1; }));
    EXPECT_EQ(projects.at(0).at(0).toUuid(), project);
    // The second argument is the profile whose dot received the project.
    EXPECT_EQ(projects.at(0).at(1).toUuid(), profiles[2]->id());
    EXPECT_EQ(reordered.count(), 0);
}

TEST_F(ProfileDotsTest, DropsWithoutTextAreRefusedAndTheAddButtonAsks)
{
    const auto profiles = fourProfiles();
    ProfileDotsView view(profiles, std::nullopt);
    QSignalSpy projects(&view, &ProfileDotsWidget::onDropProject);
    // QMimeData answers hasText() with true for URLs as well, so that call alone would not refuse
    // this drag.
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp")) });
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.dot(profiles[0]->id()), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Sent directly instead of through dragOnto(), which would stop at the refused enter. The drop
    // has to be refused in its own right.
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.dot(profiles[0]->id()), &drop);
    EXPECT_FALSE(drop.isAccepted());

    QSignalSpy add(&view, &ProfileDotsWidget::onAddProfile);
    view.addButton()->click();
    EXPECT_EQ(add.count(), 1);
    EXPECT_EQ(view.addButton()->toolTip(), QStringLiteral("Add Profile"));

    // With no profiles only the add button is drawn.
    ProfileDotsView empty({}, std::nullopt);
    EXPECT_TRUE(empty.dots().empty());
    EXPECT_TRUE(empty.addButton());
    // Project reports come on a later turn, so the loop runs once before the count of zero means
    // anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(projects.count(), 0);
}
