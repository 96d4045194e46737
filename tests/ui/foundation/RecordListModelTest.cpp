/*
 * Checks that a list model over a live query follows the store row by row, without resets. Changes
 * are made in the main context or saved from a second one, turn() delivers them, and the model is
 * then compared with a fresh fetch of the same descriptor. Before turn() the model may still show
 * the old rows, so checks come after it. Model testers and signal spies watch how the changes are
 * announced, and the last test checks what a list view makes of them.
 */
#include "FoundationTestSupport.h"

#include "ui/foundation/RecordListModel.h"
#include "ui/foundation/ScrollAnchor.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>

#include <random>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class RecordListModelTest : public test::StoreFixture
{
};

// Both parts matter to the tests: a status change makes a row come or go, and a title change can
// move it.
FetchDescriptor<Folder> activeByTitle()
{
    return FetchDescriptor<Folder>(Folder::Keys::statusRaw == QStringLiteral("active"),
                                   { Folder::Keys::title.ascending() });
}

// The text also reads the owner's name, so a row depends on a second record: "a @ann" with an
// owner, plain "a" without one.
QVariant folderRole(const Folder &f, int role)
{
    if (role != Qt::DisplayRole)
        return {};
    auto owner = f.owner();
    return f.title() + (owner ? QStringLiteral(" @") + owner->name() : QString());
}

// Primary keys in row order, so a comparison covers both which records are shown and their order.
std::vector<qint64> modelKeys(const ui::RecordListModel &model)
{
    std::vector<qint64> out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.push_back(model.recordAt(i)->primaryKey());
    return out;
}

template<class T> std::vector<qint64> keys(const std::vector<Ref<T>> &rows)
{
    std::vector<qint64> out;
    for (const auto &r : rows)
        out.push_back(r->primaryKey());
    return out;
}

} // namespace

TEST_F(RecordListModelTest, RandomOperationsKeepTheModelEqualToAFreshFetch)
{
    // The fixed seed repeats the same numbers in each run, so a failing step can be reached again.
    std::mt19937 random(24);
    auto other = container->newContext();
    std::vector<Ref<Owner>> owners;
    for (int i = 0; i < 3; ++i)
        owners.push_back(ctx().insert(make<Owner>(QStringLiteral("o%1").arg(i))));
    for (int i = 0; i < 30; ++i)
        ctx().insert(folder(QStringLiteral("f%1").arg(random() % 100), random() % 2 ? "active" : "idle"))
            ->setOwner(owners[random() % 3]);
    // The second context fetches from the store, so the first rows have to be saved before it can
    // pick one.
    ctx().save();

    Query<Folder> query(ctx(), activeByTitle());
    ui::RecordListModel model(query, std::function<QVariant(const Folder &, int)>(folderRole));
    // Checks the model's signals and indexes as they come and aborts on the first broken one.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < model.rowCount(); ++i)
        model.data(model.index(i), Qt::DisplayRole); // shown: tracked

    // Gives null when the context holds no folder, which is why the cases below test `f` first.
    auto any = [&](ModelContext &c) {
        auto all = c.fetch(FetchDescriptor<Folder>());
        return all.empty() ? nullptr : all[random() % all.size()];
    };
    for (int step = 0; step < 300; ++step) {
        const int ops = 1 + int(random() % 4);
        for (int k = 0; k < ops; ++k) {
            // About one operation in four goes through the second context.
            const bool elsewhere = random() % 4 == 0;
            ModelContext &c = elsewhere ? *other : ctx();
            auto f = any(c);
            switch (random() % 6) {
            case 0:
                c.insert(folder(QStringLiteral("f%1").arg(random() % 100), random() % 2 ? "active" : "idle"));
                break;
            case 1:
                if (f)
                    c.remove(f);
                break;
            case 2:
                if (f)
                    f->setTitle(QStringLiteral("f%1").arg(random() % 100));
                break;
            case 3:
                if (f)
                    f->setStatusRaw(random() % 2 ? QStringLiteral("active") : QStringLiteral("idle"));
                break;
            case 4:
                if (f)
                    f->setPinned(!f->pinned());
                break;
            case 5:
                // The owners were inserted in the main context, so they are renamed only when that
                // one is in use.
                if (!elsewhere)
                    owners[random() % 3]->setName(QStringLiteral("n%1").arg(step));
                break;
            }
            // Saved after each operation, so the main context learns of it through a merge during
            // turn().
            if (elsewhere)
                other->save();
        }
        turn();
        ASSERT_EQ(modelKeys(model), keys(ctx().fetch(activeByTitle()))) << "step " << step;
        // The keys do not show a stale text, so each row's text is worked out again from its
        // record, the owner's current name included.
        for (int i = 0; i < model.rowCount(); ++i)
            ASSERT_EQ(model.data(model.index(i)), folderRole(*model.recordAt<Folder>(i), Qt::DisplayRole))
                << "step " << step << " row " << i;
    }
    // A reset would make a view drop its selection and position, so every step has to arrive as
    // finer changes.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(changes.count(), 0);
}

TEST_F(RecordListModelTest, RowRefreshesWhenARelatedRecordItReadChanges)
{
    auto owner = ctx().insert(make<Owner>("ann"));
    auto f = ctx().insert(folder("a", "active"));
    f->setOwner(owner);
    Query<Folder> query(ctx(), activeByTitle());
    ui::RecordListModel model(query, std::function<QVariant(const Folder &, int)>(folderRole));
    // Reading the row is what ties it to the owner, so this has to come before the renames.
    EXPECT_EQ(model.data(model.index(0)).toString(), "a @ann");
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Two renames in one turn are to give a single dataChanged, with the row already showing the
    // last name.
    owner->setName(QStringLiteral("bob"));
    owner->setName(QStringLiteral("cy"));
    turn();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(model.data(model.index(0)).toString(), "a @cy");
}

TEST_F(RecordListModelTest, MovesDownNameTheDestinationBeforeTheRowIsTakenOut)
{
    for (const char *t : { "a", "b", "c", "d" })
        ctx().insert(folder(t, "active"));
    Query<Folder> query(ctx(), activeByTitle());
    ui::RecordListModel model(query, std::function<QVariant(const Folder &, int)>(folderRole));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    query.at(0)->setTitle(QStringLiteral("c1")); // a → after c
    turn();
    ASSERT_EQ(moves.count(), 1);
    // In rowsMoved, argument 1 is the first moved row and argument 4 the destination. The row ends
    // up at 2 but is announced as 3, since Qt counts before the row is taken out.
    EXPECT_EQ(moves[0][1].toInt(), 0);
    EXPECT_EQ(moves[0][4].toInt(), 3); // before "d" in the list that still holds "a"
    EXPECT_EQ(model.data(model.index(2)).toString(), "c1");
}

TEST_F(RecordListModelTest, ListViewKeepsSelectionAndTopRowAcrossInsertsAbove)
{
    // Zero padding makes the title order the number order, from m000 to m099, so row 50 is m050.
    for (int i = 0; i < 100; ++i)
        ctx().insert(folder(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), "active"));
    Query<Folder> query(ctx(), activeByTitle());
    ui::RecordListModel model(query, std::function<QVariant(const Folder &, int)>(folderRole));
    QListView view;
    view.setModel(&model);
    new ui::ScrollAnchor(&view);
    view.resize(200, 200);
    view.show();
    // Lays the rows out now, so the scroll and the rectangles below work on real positions.
    view.doItemsLayout();
    view.scrollTo(model.index(50), QAbstractItemView::PositionAtTop);
    // The record is kept, not its row number, because the number changes with each insert above.
    auto top = model.recordAt(view.indexAt(QPoint(1, 1)).row());
    const int topY = view.visualRect(model.index(model.rowOf(top.get()))).top();
    view.setCurrentIndex(model.index(55));
    auto selected = model.recordAt(55);

    for (int i = 0; i < 10; ++i)
        ctx().insert(folder(QStringLiteral("a%1").arg(i), "active")); // above both
    // Also above both rows, so the shift mixes ten inserts with one removal: 100 + 10 - 1 = 109
    // rows, and the selected record goes from row 55 to 64.
    ctx().remove(query.at(3));
    turn();
    EXPECT_EQ(model.rowCount(), 109);
    EXPECT_EQ(model.recordAt(view.currentIndex().row()), selected);
    ASSERT_EQ(view.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(model.recordAt(view.selectionModel()->selectedIndexes()[0].row()), selected);
    const QModelIndex nowTop = view.indexAt(QPoint(1, 1));
    EXPECT_EQ(model.recordAt(nowTop.row()), top);
    // The top row must keep its exact pixel position, not merely stay in view.
    EXPECT_EQ(view.visualRect(nowTop).top(), topY);
}
