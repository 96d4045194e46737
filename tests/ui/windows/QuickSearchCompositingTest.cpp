/*
 * Checks, with compositing forced on and then off, that the quick search panel asks for a
 * translucent background just when the desktop composites, and otherwise paints its corner opaque.
 */
#include "model/ModelTestSupport.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/DesignTokens.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QImage>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

class QuickSearchCompositingTest : public ModelStoreTest
{
protected:
    void TearDown() override
    {
        // The override is static, so without this it would carry over into later tests. TearDown
        // also runs after a failed ASSERT.
        DesktopCompositing::setOverride(std::nullopt);
        ModelStoreTest::TearDown();
    }
};

// The panel is frameless: clear where the desktop composites, opaque to its corners where it does
// not (clear pixels would show black there).
TEST_F(QuickSearchCompositingTest, ThePanelIsOpaqueWithoutACompositor)
{
    design::Timing::setAnimationsEnabled(false);
    QWidget main;
    main.resize(1000, 700);
    main.show();
    for (const bool compositing : { true, false }) {
        SCOPED_TRACE(compositing);
        DesktopCompositing::setOverride(compositing);
        // A new controller for each pass, so that its panel is built after the override is set.
        QuickSearchWindowController controller(m_container, &main, [](const SearchResult &) {});
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
        EXPECT_EQ(controller.panel()->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QImage picture = controller.panel()->grab().toImage();
        if (!compositing) {
            EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 255) << "a corner of the panel";
        }
        controller.close();
    }
    design::Timing::setAnimationsEnabled(true);
}

} // namespace
