/*
 * Checks the size, colours, clicks and states of the push buttons, their AppKit-like variant and
 * the menu button. Sizes are recomputed from font metrics and fixed paddings, so they hold for
 * whatever font is installed. Colours are tested either through the buttons' accessors or by
 * grabbing the window and comparing a pixel with the expected blend. For grabs a button is placed
 * in a host widget first, then hovered, pressed or disabled. Text scale and shortcuts come from
 * the fixture's settings, and the palette from QApplication.
 */
#include "DesignTestSupport.h"

#include "services/KeyboardShortcutAction.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/ShortcutBadge.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace corvane;
using namespace corvane::design;

namespace {

class ButtonsTest : public test::DesignTest
{
protected:
    // A host with an opaque background of the palette's window colour, so grabs show real fills.
    QWidget *host(QWidget *child)
    {
        // The layout makes the child a child of this widget and m_hosts owns the widget, so a
        // button passed in must come from new and must not be deleted by the test.
        auto *h = new QWidget;
        h->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(h);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(child);
        m_hosts.emplace_back(h);
        show(h);
        return h;
    }
    // Grabs the whole window rather than the button, so a translucent fill is blended with the
    // host's background. The mapped point is used as an image pixel, which fits a device pixel
    // ratio of 1.
    static QColor sample(QWidget *w, QPoint at)
    {
        const QImage image = w->window()->grab().toImage();
        return image.pixelColor(w->mapTo(w->window(), at));
    }
    // Keeps the hosts, and with them their buttons, until the test ends or clears the list.
    std::vector<std::unique_ptr<QWidget>> m_hosts;
};

TEST_F(ButtonsTest, ToolbarButtonGeometryPerSize)
{
    for (auto size : { HoverButtonSize::tabItem, HoverButtonSize::small, HoverButtonSize::regular,
                       HoverButtonSize::large }) {
        const int side = sideOf(size);
        // With neither title nor loading, a toolbar button is a square of the side that belongs to
        // its size.
        KestoButton square(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar(size));
        EXPECT_EQ(square.sizeHint(), QSize(side, side));
        EXPECT_DOUBLE_EQ(square.iconPointSize(), iconBaseOf(size));

        // Loading turns the square into a pill: the spinner's unscaled frame plus 8 on each side.
        square.setLoading(true);
        EXPECT_TRUE(square.flexibleWidth());
        // For tabItem, with an icon base of 10 and a side of 20, this gives 26 by 20.
        EXPECT_EQ(square.sizeHint(), QSize(int(iconBaseOf(size)) + 16, side));

        KestoButton titled(QStringLiteral("doc.text"), QStringLiteral("Open"),
                           KestoButtonStyle::toolbar(size));
        // Measured with the button's own font. Icon, a gap of 6 and the title are rounded up
        // together before the padding of 16 is added; rounding the parts singly could be a pixel
        // off.
        const qreal titleWidth = QFontMetricsF(titled.titleFont()).horizontalAdvance(QStringLiteral("Open"));
        EXPECT_EQ(titled.sizeHint(), QSize(int(std::ceil(iconBaseOf(size) + 6 + titleWidth)) + 16, side));
    }
}

TEST_F(ButtonsTest, FilledButtonGeometryAndTrailingBadge)
{
    KestoButton button(QStringLiteral("plus"), QStringLiteral("New"),
                       KestoButtonStyle::filled(FilledTone::blue()));
    const QFontMetricsF fm(button.titleFont());
    // A 14 point icon, a gap of 6 and the title. The padding adds 20 to the width and 12 to the
    // height, so with a font lower than the icon the button is 14 + 12 = 26 high.
    const qreal content = 14 + 6 + fm.horizontalAdvance(QStringLiteral("New"));
    const QSize plain = button.sizeHint();
    EXPECT_EQ(plain.width(), int(std::ceil(content)) + 20);
    EXPECT_EQ(plain.height(), int(std::ceil(std::max<qreal>(14, fm.height()))) + 12);
    EXPECT_EQ(button.contentColor(), QColor(Qt::white));

    button.setTrailingBadge(QStringLiteral("3"));
    EXPECT_GT(button.sizeHint().width(), plain.width());
    // The toolbar look never shows the trailing badge.
    KestoButton toolbar(QStringLiteral("plus"), QStringLiteral("New"), KestoButtonStyle::toolbar());
    const QSize before = toolbar.sizeHint();
    toolbar.setTrailingBadge(QStringLiteral("3"));
    EXPECT_EQ(toolbar.sizeHint(), before);

    // The second argument of filled makes the button take the width it is offered; without it the
    // width is fixed.
    KestoButton wide({}, QStringLiteral("Wide"), KestoButtonStyle::filled(FilledTone::green(), true));
    EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST_F(ButtonsTest, TextScaleChangesFontsButNotFrames)
{
    KestoButton square(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar(HoverButtonSize::tabItem));
    KestoButton filled(QStringLiteral("plus"), QStringLiteral("Go"),
                       KestoButtonStyle::filled(FilledTone::blue()));
    KestoNSButton ns(KestoButtonStyle::toolbar(HoverButtonSize::small), QStringLiteral("plus"), {});
    // The buttons already exist when the scale changes, so they have to pick it up from the
    // settings.
    settings->setTextSizeScale(1.5);
    // 10 x 1.5 = 15 for tabItem and 12 x 1.5 = 18 for small, while the squares stay at 20 and 24.
    EXPECT_DOUBLE_EQ(square.iconPointSize(), 15);
    EXPECT_EQ(square.sizeHint(), QSize(20, 20));
    EXPECT_DOUBLE_EQ(ns.iconPointSize(), 18);
    EXPECT_EQ(ns.sizeHint(), QSize(24, 24));
    settings->setTextSizeScale(1.25);
    // The icon grows to 14 x 1.25 = 17.5 and the title font to 12 x 1.25 = 15 pixels.
    EXPECT_DOUBLE_EQ(filled.iconPointSize(), 17.5);
    EXPECT_EQ(filled.titleFont().pixelSize(), 15);
    filled.setLoading(true);
    show(&filled);
    EXPECT_EQ(filled.iconRect().size(), QSizeF(14, 14)); // the spinner keeps its frame
}

TEST_F(ButtonsTest, ClicksFireOnceAndNotWhenDisabled)
{
    // Both looks are tried, because the click must not depend on the style.
    for (const auto &style : { KestoButtonStyle::filled(FilledTone::red()), KestoButtonStyle::toolbar() }) {
        KestoButton button(QStringLiteral("trash"), QStringLiteral("Delete"), style);
        show(&button);
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
        button.setEnabled(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        // Still the one click from before the button was disabled.
        EXPECT_EQ(clicked.count(), 1);
    }
    KestoNSButton ns(KestoButtonStyle::filled(FilledTone::blue()), QStringLiteral("play.fill"),
                     QStringLiteral("Run"));
    show(&ns);
    QSignalSpy clicked(&ns, &QAbstractButton::clicked);
    QTest::mouseClick(&ns, Qt::LeftButton);
    ns.setEnabled(false);
    QTest::mouseClick(&ns, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ButtonsTest, HoverAndPressChangeThePaintedFill)
{
    auto *toolbar = new KestoButton(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar());
    host(toolbar);
    const QPoint corner(4, toolbar->height() / 2); // inside the rounded fill, outside the icon
    const QColor background = QApplication::palette().color(QPalette::Window);
    const QColor primary = QApplication::palette().color(QPalette::WindowText);
    // A small distance is allowed instead of equality, as blending and painting round the colour
    // channels; blended fills get 3, plain ones 2.
    EXPECT_LE(distance(sample(toolbar, corner), background), 2);
    enter(toolbar);
    EXPECT_TRUE(toolbar->isHovered());
    EXPECT_LE(distance(sample(toolbar, corner), over(withAlpha(primary, 0.08), background)), 3);
    // The pointer is still over the button, so 0.15 here also shows that pressed replaces the
    // hover fill of 0.08 and doesn't add to it.
    toolbar->setDown(true);
    EXPECT_LE(distance(sample(toolbar, corner), over(withAlpha(primary, 0.15), background)), 3);
    toolbar->setDown(false);
    leave(toolbar);
    EXPECT_LE(distance(sample(toolbar, corner), background), 2);

    // A custom tone gives a known colour to calculate from, independent of the palette's blue or
    // red.
    auto *filled = new KestoButton({}, QStringLiteral("Go"),
                                   KestoButtonStyle::filled(FilledTone::custom(QColor(40, 80, 160))));
    host(filled);
    const QPoint edge(3, filled->height() / 2);
    EXPECT_LE(distance(sample(filled, edge), QColor(40, 80, 160)), 2);
    enter(filled);
    EXPECT_LE(distance(sample(filled, edge), adjustBrightness(QColor(40, 80, 160), 0.1)), 2);
    // Pressed wins over hovered.
    QTest::mousePress(filled, Qt::LeftButton);
    EXPECT_LE(distance(sample(filled, edge), adjustBrightness(QColor(40, 80, 160), -0.1)), 2);
    QTest::mouseRelease(filled, Qt::LeftButton);
    // After the release the pointer is still inside, so the hover colour returns and not the
    // resting one.
    EXPECT_LE(distance(sample(filled, edge), adjustBrightness(QColor(40, 80, 160), 0.1)), 2);

    // Disabled filled buttons are drawn at 0.45.
    leave(filled);
    filled->setEnabled(false);
    // The hover was ended first, so the plain tone is what gets blended with the background.
    EXPECT_LE(distance(sample(filled, edge), over(withAlpha(QColor(40, 80, 160), 0.45), background)), 3);
}

TEST_F(ButtonsTest, HoverFillFollowsLightAndDark)
{
    for (const QPalette &palette : { lightPalette(), darkPalette() }) {
        // Set before the buttons and hosts are made, so they start out in the palette under test.
        QApplication::setPalette(palette);
        auto *toolbar = new KestoNSButton(KestoButtonStyle::toolbar(), QStringLiteral("sidebar.leading"), {});
        auto *disabled = new KestoButton(QStringLiteral("plus"), {}, KestoButtonStyle::toolbar());
        auto *filled = new KestoNSButton(KestoButtonStyle::filled(FilledTone::custom(QColor(200, 40, 40))),
                                         QStringLiteral("play.fill"), {});
        host(toolbar);
        host(disabled);
        host(filled);
        const QColor background = palette.color(QPalette::Window);
        const QColor primary = palette.color(QPalette::WindowText);
        const QPoint corner(4, toolbar->height() / 2);
        enter(toolbar);
        EXPECT_LE(distance(sample(toolbar, corner), over(withAlpha(primary, 0.08), background)), 3);

        // A disabled toolbar KestoButton keeps its colours; a disabled KestoNSButton is at half opacity.
        disabled->setEnabled(false);
        EXPECT_EQ(disabled->contentColor(), primary);
        filled->setEnabled(false);
        // The button is 14 + 20 = 34 wide and its icon starts at 10, so x = 3 hits the fill alone.
        EXPECT_LE(distance(sample(filled, QPoint(3, filled->height() / 2)),
                           over(withAlpha(QColor(200, 40, 40), 0.5), background)),
                  3);
        // Deletes this round's hosts and buttons before the next palette is set.
        m_hosts.clear();
    }
}

TEST_F(ButtonsTest, HoverAnimatesOverTheHoverTiming)
{
    // Switched on for this test, since the others sample the final fill right after enter.
    Timing::setAnimationsEnabled(true);
    KestoButton button(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar());
    show(&button);
    enter(&button);
    // Read at once after enter, while the animation can't have finished; the wait below then sees
    // it reach the end.
    EXPECT_LT(button.hoverProgress(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return button.hoverProgress() >= 1.0; }, 2000));
}

TEST_F(ButtonsTest, ShortcutBadgeFollowsTheSettings)
{
    // Taken from the default combination, so the test needn't change when that default does.
    const QString defaultText = ShortcutDisplay::comboText(defaultKeyCombo(KeyboardShortcutAction::newChat));
    KestoButton button(QStringLiteral("plus"), QStringLiteral("New"),
                       KestoButtonStyle::filled(FilledTone::blue()));
    button.setShortcut(KeyboardShortcutAction::newChat);
    button.setStaticShortcut(QStringLiteral("Ctrl+9")); // ignored while an action is set
    show(&button);
    ASSERT_NE(button.shortcutBadge(), nullptr);
    EXPECT_EQ(button.shortcutBadge()->text(), defaultText);
    // The badge's colours depend on what lies under it: a filled button here, a transparent
    // toolbar button below.
    EXPECT_EQ(button.shortcutBadge()->badgePalette(), ShortcutBadgePalette::onFilled);
    EXPECT_TRUE(button.shortcutBadge()->isObserving());

    KestoButton fixed(QStringLiteral("plus"), {}, KestoButtonStyle::toolbar());
    fixed.setStaticShortcut(defaultText);
    show(&fixed);
    ASSERT_NE(fixed.shortcutBadge(), nullptr);
    EXPECT_EQ(fixed.shortcutBadge()->badgePalette(), ShortcutBadgePalette::onTransparent);

    // The command modifier is shown as Ctrl and the key in upper case, hence "Ctrl+Shift+J".
    KeyCombo rebound { QStringLiteral("j"), KeyCombo::command | KeyCombo::shift };
    settings->setCustomShortcut(KeyboardShortcutAction::newChat, rebound);
    EXPECT_EQ(button.shortcutBadge()->text(), QStringLiteral("Ctrl+Shift+J"));
    // A static text has no action behind it, so rebinding newChat leaves it alone even though both
    // badges began with the same text.
    EXPECT_EQ(fixed.shortcutBadge()->text(), defaultText);
    settings->removeCustomShortcut(KeyboardShortcutAction::newChat);
    EXPECT_EQ(button.shortcutBadge()->text(), defaultText);

    // Hidden badges do not listen.
    button.hide();
    EXPECT_FALSE(button.shortcutBadge()->isObserving());
}

TEST_F(ButtonsTest, IconEffects)
{
    KestoButton button(QStringLiteral("bell.fill"), {}, KestoButtonStyle::toolbar());
    button.setIconSymbolEffect(KestoIconSymbolEffect::bounce);
    button.setIconAnimating(true);
    button.setIconAnimating(false);
    // The bounce is counted on each change of the flag: one for true, one for false.
    EXPECT_EQ(button.bounceCount(), 2);

    button.setIconSymbolEffect(KestoIconSymbolEffect::pulse);
    // Pulse runs only while the icon is animating, and the flag was left at false above.
    EXPECT_FALSE(button.isIconEffectRunning());
    button.setIconAnimating(true);
    EXPECT_TRUE(button.isIconEffectRunning());
    button.setLoading(true); // the spinner replaces the icon and its effect
    EXPECT_FALSE(button.isIconEffectRunning());
}

TEST_F(ButtonsTest, NSButtonMetricsAndStates)
{
    // Expected sizes of the AppKit-like button. A filled one is 26 high with a title but 28 with
    // an icon alone.
    const struct {
        KestoButtonStyle style;
        QString title;
        int height;
        int extraWidth; // added to the content width; -1 for square
    } table[] = {
        { KestoButtonStyle::filled(FilledTone::blue()), QStringLiteral("Run"), 26, 20 },
        { KestoButtonStyle::filled(FilledTone::blue()), {}, 28, 20 },
        { KestoButtonStyle::toolbar(HoverButtonSize::small), QStringLiteral("Attach"), 24, 16 },
        { KestoButtonStyle::toolbar(HoverButtonSize::small), {}, 24, -1 },
        { KestoButtonStyle::toolbar(HoverButtonSize::large), {}, 32, -1 },
    };
    for (const auto &row : table) {
        KestoNSButton button(row.style, QStringLiteral("play.fill"), row.title);
        const QSize hint = button.sizeHint();
        EXPECT_EQ(hint.height(), row.height);
        // A negative extraWidth marks the square toolbar buttons, whose width equals their height.
        if (row.extraWidth < 0) {
            EXPECT_EQ(hint.width(), row.height);
        } else {
            qreal content = button.iconPointSize();
            if (!row.title.isEmpty())
                content += 6 + QFontMetricsF(designFont(12)).horizontalAdvance(row.title);
            // For the filled button with an icon alone this is 14 + 20 = 34; a titled one also
            // gets the gap of 6 and the text in the 12 pixel design font.
            EXPECT_EQ(hint.width(), int(std::ceil(content)) + row.extraWidth);
        }
    }

    KestoNSButton toolbar(KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::destructive()),
                          QStringLiteral("trash"), QStringLiteral("Delete"));
    show(&toolbar);
    const QColor red = DesignColors::of(&toolbar).red;
    // QColor's rgb() leaves the alpha out, so the hue is compared here and the opacity of 0.8
    // separately.
    EXPECT_EQ(toolbar.contentColor().rgb(), red.rgb());
    EXPECT_NEAR(toolbar.contentColor().alphaF(), 0.8, 0.01);
    EXPECT_EQ(toolbar.backgroundColor().alpha(), 0);
    enter(&toolbar);
    EXPECT_NEAR(toolbar.backgroundColor().alphaF(), 0.08, 0.01);
    // Disabling clears the hover at once and ignores later enters.
    toolbar.setEnabled(false);
    EXPECT_FALSE(toolbar.isHovered());
    EXPECT_EQ(toolbar.backgroundColor().alpha(), 0);
    enter(&toolbar);
    EXPECT_FALSE(toolbar.isHovered());

    KestoNSButton filled(KestoButtonStyle::filled(FilledTone::blue()), QStringLiteral("play.fill"), {});
    show(&filled);
    enter(&filled);
    // Hover and press don't change the tone itself; they lay white at 0.1 or black at 0.12 over
    // it.
    EXPECT_EQ(filled.overlayColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(filled.overlayColor().alphaF(), 0.1, 0.01);
    QTest::mousePress(&filled, Qt::LeftButton);
    EXPECT_EQ(filled.overlayColor().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(filled.overlayColor().alphaF(), 0.12, 0.01);
    QTest::mouseRelease(&filled, Qt::LeftButton);

    // An empty name hides the icon, and setting a name again brings it back at the same size.
    filled.setIconName({});
    EXPECT_FALSE(filled.isIconVisible());
    filled.setIconName(QStringLiteral("stop.fill"));
    EXPECT_TRUE(filled.isIconVisible());
    EXPECT_DOUBLE_EQ(filled.iconPointSize(), 14);
}

TEST_F(ButtonsTest, ColoursSwitchWithThePalette)
{
    KestoButton toolbar(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar());
    KestoNSButton tone(KestoButtonStyle::filled(FilledTone::blue()), QStringLiteral("play.fill"), {});
    // Taken before the palette changes. The same button objects are asked again afterwards, so
    // colours fixed at construction would fail.
    const QColor lightInk = toolbar.contentColor();
    const QColor lightBlue = tone.backgroundColor();
    QApplication::setPalette(darkPalette());
    EXPECT_NE(toolbar.contentColor(), lightInk);
    EXPECT_EQ(toolbar.contentColor(), darkPalette().color(QPalette::WindowText));
    EXPECT_NE(tone.backgroundColor(), lightBlue);
    EXPECT_EQ(tone.backgroundColor(), DesignColors::resolve(darkPalette()).blue);
}

TEST_F(ButtonsTest, MenuButtonOpensAtOnceWithoutPressedFill)
{
    auto *button = new KestoMenuButton(QStringLiteral("ellipsis"), {},
                                       KestoButtonStyle::toolbar(HoverButtonSize::small));
    // The button provides the menu and the test only fills it.
    button->contentMenu()->addAction(QStringLiteral("Rename"));
    host(button);
    EXPECT_EQ(button->sizeHint(), QSize(24, 24));
    KestoMenuButton titled(QStringLiteral("plus"), QStringLiteral("Create"), KestoButtonStyle::toolbar());
    EXPECT_EQ(titled.sizeHint().height(), 28);
    EXPECT_GT(titled.sizeHint().width(), 28);

    bool opened = false;
    // Queued before the click, as the open menu holds the click until it is closed. The timer
    // fires meanwhile, notes that the menu is visible and closes it; that is why opened can be
    // checked right after the click.
    QTimer::singleShot(0, [&] {
        opened = button->contentMenu()->isVisible();
        button->contentMenu()->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(opened);

    EXPECT_EQ(button->currentFill().alpha(), 0);
    enter(button);
    EXPECT_NEAR(button->currentFill().alphaF(), 0.08, 0.01);
    // Down keeps the hover fill of 0.08, where an ordinary toolbar button would go to 0.15.
    button->setDown(true);
    EXPECT_NEAR(button->currentFill().alphaF(), 0.08, 0.01);
    button->setDown(false);
    // Disabled: no clicks, colours kept.
    button->setEnabled(false);
    bool reopened = false;
    QTimer::singleShot(0, [&] {
        reopened = button->contentMenu()->isVisible();
        button->contentMenu()->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // No menu opens this time, so nothing has run the queued timer yet. Without processing events
    // here, reopened would be false whatever happened.
    test::processEvents(5);
    EXPECT_FALSE(reopened);
}

} // namespace
