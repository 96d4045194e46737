/*
 * Runs a render callback once by hand, then checks that it runs again by itself after something it
 * read has changed: a record, a related record, a save merged from another context, the text size
 * or the palette. A write only schedules the render and turn() lets it happen, so the tests
 * compare the render count before and after a turn.
 */
#include "FoundationTestSupport.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"

#include <QLabel>

#include <cmath>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class RenderObserverTest : public test::StoreFixture
{
};

// A label showing a folder's title and its owner's name, rendered under observation.
struct FolderLabel {
    // The callback captures this, so the object has to stay where it was built.
    FolderLabel(Ref<Folder> f)
        : folder(std::move(f))
        , label(std::make_unique<QLabel>())
        , observer(new ui::RenderObserver(label.get(), [this] {
            auto owner = folder->owner();
            label->setText(folder->title() + QStringLiteral(" / ") + (owner ? owner->name() : QString()));
        }))
    {
        observer->render();
    }
    Ref<Folder> folder;
    // Declared before observer: members are initialised in this order, and the observer is given
    // the label's pointer.
    std::unique_ptr<QLabel> label;
    ui::RenderObserver *observer;
};

} // namespace

TEST_F(RenderObserverTest, TenWritesInOneTurnRenderOnce)
{
    auto f = ctx().insert(folder("a", "active"));
    f->setOwner(ctx().insert(make<Owner>("o")));
    FolderLabel view(f);
    ASSERT_EQ(view.observer->renderCount(), 1);
    for (int i = 0; i < 10; ++i)
        f->setTitle(QStringLiteral("t%1").arg(i));
    f->owner()->setName(QStringLiteral("p")); // a related record it read
    EXPECT_EQ(view.observer->renderCount(), 1);
    turn();
    EXPECT_EQ(view.observer->renderCount(), 2);
    EXPECT_EQ(view.label->text(), "t9 / p");
    f->setPinned(true); // not read: no render
    turn();
    EXPECT_EQ(view.observer->renderCount(), 2);
}

TEST_F(RenderObserverTest, MergedSaveFromAnotherContextRendersAgain)
{
    auto f = ctx().insert(folder("a", "active"));
    ctx().save();
    FolderLabel view(f);
    auto other = container->newContext();
    other->fetchFirst(Folder::Keys::title == QStringLiteral("a"))->setTitle(QStringLiteral("b"));
    other->save();
    ASSERT_TRUE(test::waitUntil([&] { return view.observer->renderCount() == 2; }));
    EXPECT_EQ(view.label->text(), "b / ");
}

TEST_F(RenderObserverTest, NothingRendersAfterTheWidgetIsGone)
{
    auto f = ctx().insert(folder("a", "active"));
    int renders = 0;
    {
        QLabel label;
        auto *observer = new ui::RenderObserver(&label, [&] {
            ++renders;
            label.setText(f->title());
        });
        observer->render();
        f->setTitle(QStringLiteral("b"));
        // The label goes at the closing brace with this render still pending; the next turn must
        // not run a callback that refers to it.
        EXPECT_TRUE(observer->isRenderScheduled());
    }
    turn();
    f->setTitle(QStringLiteral("c"));
    turn();
    EXPECT_EQ(renders, 1);
}

TEST_F(RenderObserverTest, TextSizeAndPaletteChangesRenderAWidgetThatReadThem)
{
    auto &scale = design::DesignScale::shared();
    const double before = scale.textSizeScale();
    QLabel label;
    auto *watching = new ui::RenderObserver(&label, [&] {
        label.setFont(design::designFont(13));
        // A colour name such as "#rrggbb" is 7 characters in both palettes, so the text stays "7";
        // what matters is that the palette is read.
        label.setText(QString::number(label.palette().color(QPalette::WindowText).name().size()));
    });
    watching->render();
    scale.setTextSizeScale(before * 1.5);
    turn();
    EXPECT_EQ(watching->renderCount(), 2);
    // With a scale of 1 before, 13 * 1.5 is 19.5, which rounds to 20.
    EXPECT_EQ(label.font().pixelSize(), int(std::lround(13 * before * 1.5)));
    label.setPalette(design::darkPalette());
    turn();
    EXPECT_EQ(watching->renderCount(), 3);
    // The scale is shared, so it is put back for later tests, and that counts as one more change.
    scale.setTextSizeScale(before);
    turn();
    EXPECT_EQ(watching->renderCount(), 4);
}
