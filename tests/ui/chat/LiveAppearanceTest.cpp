/*
 * Shows a transcript row and a composer while a fake desktop portal changes its colour scheme, and
 * checks by the lightness of their pixels that both follow it to dark and back. The change travels
 * from the portal over a private bus through DesktopColorScheme and the AppearanceController to
 * the widgets. The portal has to be published before the scheme connects, and the first lightness
 * is taken only after the scheme has settled.
 */
#include "ChatTestSupport.h"
#include "PrivateSessionBus.h"

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/design/Appearance.h"
#include "ui/transcript/MessageView.h"

#include <QDateTime>

using namespace corvane;
using namespace corvane::test;

namespace {

class LiveAppearanceTest : public ComposerTest
{
};

// The mean lightness of what a widget shows (0 black … 1 white).
double lightness(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += image.pixelColor(x, y).lightnessF();
    }
    // For an image without pixels the divisor is 1 instead of 0, so the result is 0.
    return sum / std::max(1, image.width() * image.height());
}

// The desktop switching between light and dark reaches the transcript and the composer at once.
TEST_F(LiveAppearanceTest, ARowAndTheComposerFollowTheDesktopWhileShown)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeAppearancePortal portal;
    // In the portal's colour scheme 2 asks for light and 1 for dark.
    portal.value = 2u;
    ASSERT_TRUE(portal.publishOn(bus));
    design::AppearanceController controller(std::nullopt);
    auto *scheme = new DesktopColorScheme(bus.client(), 5000, &controller);
    controller.followDesktop(scheme);
    controller.setMode(AppSettings::AppearanceMode::system);
    ASSERT_TRUE(waitUntil([&] { return scheme->isSettled(); }));

    QWidget window;
    window.resize(600, 300);
    auto *row = new transcript::MessageView(&window);
    row->setMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user,
                                         QStringLiteral("Rename the parser"), MessageContentType::text,
                                         std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, true));
    row->setGeometry(0, 0, 600, row->heightForWidth(600));
    auto *composer = new ChatInputView(&window);
    composer->setGeometry(0, 200, 600, ChatInputView::minHeight);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return row->height() > 0 && composer->isVisible(); }));
    const double rowLight = lightness(row);
    const double composerLight = lightness(composer);

    portal.change(1u);
    ASSERT_TRUE(waitUntil([&] { return controller.isDark(); }));
    // The drop has to be large on the 0 to 1 scale: a row that starts at 0.95 must end below 0.65.
    EXPECT_TRUE(waitUntil([&] { return lightness(row) < rowLight - 0.3; }, 2000)) << lightness(row);
    EXPECT_TRUE(waitUntil([&] { return lightness(composer) < composerLight - 0.3; }, 2000))
        << lightness(composer);

    portal.change(2u);
    ASSERT_TRUE(waitUntil([&] { return !controller.isDark(); }));
    EXPECT_TRUE(waitUntil([&] { return std::abs(lightness(row) - rowLight) < 0.01; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return std::abs(lightness(composer) - composerLight) < 0.01; }, 2000));
}

} // namespace
