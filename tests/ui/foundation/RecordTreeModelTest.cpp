/*
 * Checks a three-level tree of owners, folders and notes whose children are queried only when a
 * row is expanded. makeTree supplies the queries, either one per parent row or one per group of
 * siblings, and the random test runs both ways. Changes from two contexts are delivered by turn(),
 * after which expectMatchesStore walks the expanded levels and compares them with fresh fetches.
 * The remaining tests check when queries run, how many there are and how persistent indexes move.
 */
#include "FoundationTestSupport.h"

#include "ui/foundation/RecordTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <random>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class RecordTreeModelTest : public test::StoreFixture
{
protected:
    // Owners → their folders → their notes; `grouped`: the children of a level's rows come from
    // one query per group of siblings.
    std::unique_ptr<ui::RecordTreeModel> makeTree(bool grouped = false)
    {
        // This wrapper ends with the function; the tree gets its core.
        Query<Owner> owners(ctx(), FetchDescriptor<Owner>({}, { Owner::Keys::name.ascending() }));
        auto tree = std::make_unique<ui::RecordTreeModel>(
            owners.core(),
            [this](const Ref<Record> &parent, int depth) -> std::shared_ptr<QueryCore> {
                // `depth` is the parent's level: 0 asks for an owner's folders, otherwise for a
                // folder's notes.
                if (depth == 0)
                    return Query<Folder>(ctx(), FetchDescriptor<Folder>(Folder::Keys::owner == cast<Owner>(parent),
                                                                        { Folder::Keys::title.ascending() }))
                        .core();
                return Query<Note>(ctx(), FetchDescriptor<Note>(Note::Keys::folder == cast<Folder>(parent),
                                                                { Note::Keys::text.ascending() }))
                    .core();
            },
            [](const Ref<Record> &r, int depth, int role) -> QVariant {
                if (role != Qt::DisplayRole)
                    return {};
                // Here `depth` is the level of the record itself, so it decides which type the
                // cast may use.
                if (depth == 0)
                    return cast<Owner>(r)->name();
                if (depth == 1)
                    return cast<Folder>(r)->title();
                return cast<Note>(r)->text();
            },
            3);
        if (grouped)
            tree->setChildGroups(
                [this](const std::vector<Ref<Record>> &parents, int depth) -> std::shared_ptr<QueryCore> {
                    // One query fetches the children of all the given parents together. Only
                    // groups of owners are counted, so `folderQueries` leaves out the queries for
                    // notes.
                    if (depth == 0) {
                        ++folderQueries;
                        return Query<Folder>(ctx(), FetchDescriptor<Folder>(
                                                        ui::linkedToAnyOf<Folder>(Folder::Keys::owner, parents),
                                                        { Folder::Keys::title.ascending() }))
                            .core();
                    }
                    return Query<Note>(ctx(), FetchDescriptor<Note>(ui::linkedToAnyOf<Note>(Note::Keys::folder, parents),
                                                                    { Note::Keys::text.ascending() }))
                        .core();
                },
                [](const Ref<Record> &child) -> const Record * {
                    // Names the parent of a child, by which rows of a shared query can be dealt
                    // out to their own parents. It is null for a folder without an owner.
                    if (auto f = std::dynamic_pointer_cast<Folder>(child))
                        return f->owner().get();
                    return cast<Note>(child)->folder().get();
                });
        return tree;
    }
    int folderQueries = 0; // groups of owners' children queried

    void randomOperations(bool grouped);

    // The whole fetched tree against fresh fetches, level by level.
    void expectMatchesStore(ui::RecordTreeModel &tree, const QModelIndex &parent, int depth, const std::string &where)
    {
        // `depth` is the level of the rows being listed, and `parent` is the row above them,
        // invalid for the owners. The expected keys use the same filter and sort order as the
        // tree's queries.
        std::vector<qint64> expected;
        if (depth == 0)
            for (const auto &o : ctx().fetch(FetchDescriptor<Owner>({}, { Owner::Keys::name.ascending() })))
                expected.push_back(o->primaryKey());
        else if (depth == 1)
            for (const auto &f : ctx().fetch(FetchDescriptor<Folder>(
                     Folder::Keys::owner == cast<Owner>(tree.recordAt(parent)), { Folder::Keys::title.ascending() })))
                expected.push_back(f->primaryKey());
        else
            for (const auto &n : ctx().fetch(FetchDescriptor<Note>(
                     Note::Keys::folder == cast<Folder>(tree.recordAt(parent)), { Note::Keys::text.ascending() })))
                expected.push_back(n->primaryKey());
        if (depth > 0 && tree.canFetchMore(parent))
            return; // not expanded: nothing shown
        std::vector<qint64> shown;
        for (int i = 0; i < tree.rowCount(parent); ++i)
            shown.push_back(tree.recordAt(tree.index(i, 0, parent))->primaryKey());
        // A failed ASSERT leaves only this call of the recursion, so callers ask HasFatalFailure()
        // before they go on.
        ASSERT_EQ(shown, expected) << where << " depth " << depth;
        // Notes, at depth 2, have no children, so the walk stops there.
        for (int i = 0; i < tree.rowCount(parent) && depth < 2; ++i)
            expectMatchesStore(tree, tree.index(i, 0, parent), depth + 1, where);
    }
};

} // namespace

TEST_F(RecordTreeModelTest, RandomOperationsKeepEveryExpandedLevelEqualToAFreshFetch)
{
    for (const bool grouped : { false, true }) {
        SCOPED_TRACE(grouped ? "children queried in groups" : "children queried per row");
        randomOperations(grouped);
        // The ASSERTs sit in helpers and do not end the test on their own, so a failed first mode
        // stops it here.
        if (HasFatalFailure())
            return;
    }
}

void RecordTreeModelTest::randomOperations(bool grouped)
{
    // Both modes start from the same seed and so from the same first tree.
    std::mt19937 random(12);
    auto other = container->newContext();
    for (int i = 0; i < 3; ++i) {
        auto o = ctx().insert(make<Owner>(QStringLiteral("o%1").arg(i)));
        for (int j = 0; j < 3; ++j) {
            auto f = ctx().insert(folder(QStringLiteral("f%1").arg(random() % 50), "active"));
            f->setOwner(o);
            for (int k = 0; k < 2; ++k)
                f->notes().append(make<Note>(QStringLiteral("n%1").arg(random() % 50)));
        }
    }
    // The second context can pick from these records only once they are saved.
    ctx().save();
    auto tree = makeTree(grouped);
    QAbstractItemModelTester tester(tree.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(tree.get(), &QAbstractItemModel::modelReset);
    // Expand some of the tree: owners 0 and 1, and their first folders.
    for (int i = 0; i < 2; ++i) {
        const QModelIndex o = tree->index(i, 0);
        // Only what has been fetched is compared below its own level, so some rows are opened
        // before the changes begin.
        tree->fetchMore(o);
        if (tree->rowCount(o) > 0)
            tree->fetchMore(tree->index(0, 0, o));
    }

    // The second argument is a null Ref passed only for its type, from which T is taken. The
    // result is null when no such record is left.
    auto pick = [&](ModelContext &c, auto type) {
        using T = typename decltype(type)::element_type;
        auto all = c.fetch(FetchDescriptor<T>());
        return all.empty() ? nullptr : all[random() % all.size()];
    };
    for (int step = 0; step < 200; ++step) {
        const bool elsewhere = random() % 4 == 0;
        ModelContext &c = elsewhere ? *other : ctx();
        // All three come from the context in use, so a link set below joins records of one
        // context.
        auto owner = pick(c, Ref<Owner>());
        auto f = pick(c, Ref<Folder>());
        auto n = pick(c, Ref<Note>());
        switch (random() % 9) {
        case 0:
            // `owner` may be null here, which makes a folder that belongs under no row.
            c.insert(folder(QStringLiteral("f%1").arg(random() % 50), "active"))->setOwner(owner);
            break;
        case 1:
            // The folder may go from an expanded owner to a closed one or back, so a row can
            // vanish or appear without its record being inserted or removed.
            if (f)
                f->setOwner(owner); // to another parent
            break;
        case 2:
            if (f)
                c.remove(f); // takes its notes
            break;
        case 3:
            if (f)
                f->notes().append(make<Note>(QStringLiteral("n%1").arg(random() % 50)));
            break;
        case 4:
            if (n)
                n->setText(QStringLiteral("n%1").arg(random() % 50));
            break;
        case 5:
            // Moves a note between folders, the same change of parent one level down.
            if (n && f)
                n->setFolder(f);
            break;
        case 6:
            // With the extra draw an owner goes in about one step in 27, while case 7 adds one in
            // about one of nine.
            if (owner && random() % 3 == 0)
                c.remove(owner);
            break;
        case 7:
            // Only ten names are drawn, so owners with equal names occur, and their order must
            // match the fetch too.
            c.insert(make<Owner>(QStringLiteral("o%1").arg(random() % 10)));
            break;
        case 8:
            if (f)
                f->setTitle(QStringLiteral("f%1").arg(random() % 50));
            break;
        }
        // The save hands the change to the main context, which takes it in during turn().
        if (elsewhere)
            other->save();
        turn();
        expectMatchesStore(*tree, {}, 0, "step " + std::to_string(step));
        if (HasFatalFailure())
            return;
        // Now and then expand another row.
        if (random() % 5 == 0 && tree->rowCount() > 0) {
            // An owner not yet opened is opened; otherwise its first folder is, so notes come into
            // play as well.
            const QModelIndex o = tree->index(int(random() % tree->rowCount()), 0);
            if (tree->canFetchMore(o))
                tree->fetchMore(o);
            else if (tree->rowCount(o) > 0 && tree->canFetchMore(tree->index(0, 0, o)))
                tree->fetchMore(tree->index(0, 0, o));
        }
    }
    // Each step has to reach the tree as row changes, because a reset would close what a view has
    // expanded.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(RecordTreeModelTest, ChildrenAreQueriedOnlyWhenARowIsExpanded)
{
    auto o = ctx().insert(make<Owner>("ann"));
    ctx().insert(folder("a", "active"))->setOwner(o);
    auto tree = makeTree();
    const QModelIndex owner = tree->index(0, 0);
    // A closed row claims children before they are queried, so a view can offer to expand it,
    // while its row count stays 0.
    EXPECT_TRUE(tree->hasChildren(owner));
    EXPECT_TRUE(tree->canFetchMore(owner));
    EXPECT_EQ(tree->rowCount(owner), 0);
    tree->fetchMore(owner);
    EXPECT_FALSE(tree->canFetchMore(owner));
    ASSERT_EQ(tree->rowCount(owner), 1);
    EXPECT_EQ(tree->data(tree->index(0, 0, owner)).toString(), "a");
    const QModelIndex folderIndex = tree->index(0, 0, owner);
    // A persistent index follows its row, so it shows whether the insert was announced properly:
    // "0" sorts first and "a" goes from row 0 to 1.
    QPersistentModelIndex kept(folderIndex);
    ctx().insert(folder("0", "active"))->setOwner(o); // sorts before "a"
    turn();
    EXPECT_EQ(kept.row(), 1);
    EXPECT_EQ(tree->data(kept).toString(), "a");
    // Going from the index to the record and back must lead to the same place.
    EXPECT_EQ(tree->indexOf(tree->recordAt(kept).get()), QModelIndex(kept));
}

TEST_F(RecordTreeModelTest, SiblingsShareOneChildQuery)
{
    std::vector<Ref<Owner>> owners;
    for (const char *name : { "ann", "bob", "cy" }) {
        owners.push_back(ctx().insert(make<Owner>(name)));
        // Inserted as b, then a, so the order seen later comes from the query and not from
        // insertion.
        for (const char *title : { "b", "a" })
            ctx().insert(folder(QStringLiteral("%1-%2").arg(name, title), "active"))->setOwner(owners.back());
    }
    ctx().save();
    auto tree = makeTree(true);
    QAbstractItemModelTester tester(tree.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Opened out of order: the first call, on row 2, queries for the whole group, and the other
    // two must use that result.
    for (int row : { 2, 0, 1 })
        tree->fetchMore(tree->index(row, 0));
    EXPECT_EQ(folderQueries, 1);
    for (int row = 0; row < 3; ++row) {
        const QModelIndex owner = tree->index(row, 0);
        ASSERT_EQ(tree->rowCount(owner), 2);
        EXPECT_EQ(tree->data(tree->index(0, 0, owner)).toString(), owners[size_t(row)]->name() + "-a");
    }
    // A folder handed to another owner leaves one row and joins the other, in its order.
    const auto moved = cast<Folder>(tree->recordAt(tree->index(1, 0, tree->index(0, 0))));
    // This is "cy-a", at row 0 under its owner for now.
    QPersistentModelIndex kept(tree->index(0, 0, tree->index(2, 0)));
    // The new owner and the new title fall into one turn, so "ann-b" has to leave its row and land
    // in its sorted place, ahead of "cy-a", in one go.
    moved->setOwner(owners[2]);
    moved->setTitle("cy-0");
    turn();
    EXPECT_EQ(tree->rowCount(tree->index(0, 0)), 1);
    ASSERT_EQ(tree->rowCount(tree->index(2, 0)), 3);
    EXPECT_EQ(tree->data(tree->index(0, 0, tree->index(2, 0))).toString(), "cy-0");
    // The arriving "cy-0" pushes the kept row from 0 to 1.
    EXPECT_EQ(kept.row(), 1);
    // A new owner's children come from a query of its own.
    ctx().insert(make<Owner>("dee"));
    // The owner is found again by name while still unsaved, so the fetch must cover pending
    // inserts; front() needs a result that is not empty.
    ctx().insert(folder("dee-a", "active"))->setOwner(cast<Owner>(ctx().fetch(FetchDescriptor<Owner>(Owner::Keys::name == QStringLiteral("dee"))).front()));
    turn();
    // "dee" sorts after "cy", which puts the new owner at row 3.
    tree->fetchMore(tree->index(3, 0));
    // The first three owners keep their shared query, and the new one adds a second.
    EXPECT_EQ(folderQueries, 2);
    EXPECT_EQ(tree->rowCount(tree->index(3, 0)), 1);
}
