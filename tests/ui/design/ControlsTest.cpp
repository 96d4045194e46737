/*
 * Drives the design system's date picker, tab bar, text inputs, colour badge and stop button as a
 * user would, and reads back their state, geometry and painted pixels. Each test puts the real
 * widget on screen, sends clicks, keys or focus changes through QTest, then checks both the stored
 * value and the signal that announced it. The fixture's settings object is the lever for text
 * scaling, and its colour helpers turn grabbed pixels into comparisons with a small tolerance.
 * Steps within a test build on one another, so counters, caret positions and hover state carry
 * over from one block to the next.
 */
#include "DesignTestSupport.h"

#include "platform/Clock.h"
#include "ui/design/CaretEndTextField.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoDatePicker.h"
#include "ui/design/KestoTabBar.h"
#include "ui/design/ProfileColorBadge.h"

#include <QAbstractTextDocumentLayout>
#include <QCalendarWidget>
#include <QClipboard>
#include <QMimeData>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::design;

namespace {

class ControlsTest : public test::DesignTest
{
};

TEST_F(ControlsTest, DatePickerAddsChoosesAndClears)
{
    // An hour, minute and second that are all non-zero make a date cut down to midnight fail the
    // comparison with the clock.
    ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 25, 7)));
    KestoDatePicker picker(HoverButtonSize::regular, ToolbarTint::destructive());
    picker.setClock(&clock);
    int changes = 0;
    std::optional<QDateTime> seenInCallback;
    // The callback reads the date back from the picker, which shows that the new value is already
    // stored when the signal goes out.
    const auto connection = QObject::connect(&picker, &KestoDatePicker::dateChanged, [&] {
        ++changes;
        seenInCallback = picker.date();
    });
    show(&picker);
    EXPECT_TRUE(picker.addButton()->isVisible());
    EXPECT_EQ(picker.addButton()->title(), QStringLiteral("Add"));
    EXPECT_EQ(picker.addButton()->iconName(), QStringLiteral("plus"));
    EXPECT_FALSE(picker.dateButton()->isVisible());

    QTest::mouseClick(picker.addButton(), Qt::LeftButton);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(picker.date());
    EXPECT_EQ(*picker.date(), clock.now()); // the moment, not midnight
    EXPECT_EQ(seenInCallback, picker.date());
    EXPECT_TRUE(picker.dateButton()->isVisible());
    EXPECT_EQ(picker.dateButton()->text(), QLocale().toString(QDate(2026, 3, 5), QLocale::ShortFormat));
    EXPECT_NEAR(picker.dateButton()->contentColor().alphaF(), 0.8, 0.01);

    // The date text scales; the chevron and the clear icon keep their sizes.
    settings->setTextSizeScale(1.5);
    // 18 pixels at scale 1.5 corresponds to 12 pixels at scale 1.0.
    EXPECT_EQ(picker.dateButton()->textFont().pixelSize(), 18);
    EXPECT_DOUBLE_EQ(picker.clearButton()->pointSize(), 10);
    settings->setTextSizeScale(1.0);

    QTest::mouseClick(picker.dateButton(), Qt::LeftButton);
    EXPECT_TRUE(picker.isPopoverShown());
    ASSERT_NE(picker.calendar(), nullptr);
    EXPECT_EQ(picker.calendar()->selectedDate(), QDate(2026, 3, 5));
    // The calendar's signal is emitted directly, so the test does not depend on where a day cell
    // is drawn. Only the day may change: 5 March 14:25:07 becomes 20 March 14:25:07, with the time
    // kept from the earlier date.
    Q_EMIT picker.calendar()->clicked(QDate(2026, 3, 20));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(*picker.date(), QDateTime(QDate(2026, 3, 20), QTime(14, 25, 7)));
    EXPECT_TRUE(picker.isPopoverShown()); // stays open after a choice
    picker.closePopover();

    QTest::mouseClick(picker.clearButton(), Qt::LeftButton);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(picker.date());
    EXPECT_TRUE(picker.addButton()->isVisible());
    EXPECT_FALSE(picker.dateButton()->isVisible());

    // Without a listener nothing breaks; programmatic sets do not report.
    QObject::disconnect(connection);
    picker.setDate(QDateTime(QDate(2027, 1, 1), QTime(8, 0)));
    QTest::mouseClick(picker.clearButton(), Qt::LeftButton);
    EXPECT_FALSE(picker.date());
    EXPECT_EQ(changes, 3);
}

TEST_F(ControlsTest, TabBarGeometrySelectionAndHover)
{
    QWidget container;
    auto *layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout hands it to the container, which deletes
    // it at the end of the test.
    auto *bar = new KestoTabBar;
    bar->setTabs({ { 10, QStringLiteral("folder"), QStringLiteral("Files") },
                   { 20, QStringLiteral("checklist"), QStringLiteral("Plan") },
                   { 30, QStringLiteral("doc.badge.plus"), QStringLiteral("Modified") } });
    // Selection and hover use the tab's id (10, 20, 30), while tabRect() and iconColor() take its
    // position (0, 1, 2). Id 20 is therefore position 1.
    bar->setSelectedIndex(20);
    layout->addWidget(bar);
    // The stretch takes the 28 pixels left of the container's 60, so the bar is not pulled taller
    // than its own 32.
    layout->addStretch();
    container.setAutoFillBackground(true);
    container.resize(200, 60);
    container.show();
    test::processEvents(5);

    EXPECT_EQ(bar->height(), 32);
    EXPECT_EQ(bar->width(), 200);
    const QRectF first = bar->tabRect(0);
    // Four pixels of the 200 are not shared out, which leaves 196 / 3, about 65.33 for each of the
    // three tabs. The height loses the same four: 32 - 4 = 28.
    EXPECT_NEAR(first.width(), (200 - 4) / 3.0, 0.001);
    EXPECT_EQ(first.height(), 28);
    EXPECT_EQ(bar->highlightRect(), bar->tabRect(1));
    const DesignColors colors = DesignColors::of(bar);
    EXPECT_EQ(bar->iconColor(1), colors.accent);
    EXPECT_EQ(bar->iconColor(0), colors.secondary);

    QSignalSpy spy(bar, &KestoTabBar::selectedIndexChanged);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center().toPoint());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center().toPoint());
    ASSERT_EQ(spy.count(), 2); // the same id again on a second click
    EXPECT_EQ(spy.at(1).at(0).toInt(), 30);
    EXPECT_EQ(bar->selectedIndex(), 30);
    EXPECT_EQ(bar->highlightRect(), bar->tabRect(2));

    // Hover: a fill behind other tabs only.
    const auto sample = [&](int position) {
        // Four pixels in from the left edge and halfway down the 28-pixel tab, well away from the
        // tab's centre.
        const QPoint p = bar->tabRect(position).topLeft().toPoint() + QPoint(4, 14);
        return bar->grab().toImage().pixelColor(p);
    };
    // Must be taken before the pointer moves in, because the expected hover colour is worked out
    // by blending over this one.
    const QColor idle = sample(0);
    QTest::mouseMove(bar, bar->tabRect(0).center().toPoint());
    EXPECT_EQ(bar->hoveredIndex(), std::optional<int>(10));
    // The hover fill is the primary colour at 8 percent over the idle pixel; a difference of up to
    // 3 per channel allows for rounding.
    EXPECT_LE(test::DesignTest::distance(sample(0), over(withAlpha(colors.primary, 0.08), idle)), 3);
    // Sampled while the pointer is still on the first tab, so it shows the selected tab without
    // hover. The colour must then hold, within 1, once the pointer arrives.
    const QColor selectedIdle = sample(2);
    QTest::mouseMove(bar, bar->tabRect(2).center().toPoint());
    EXPECT_EQ(bar->hoveredIndex(), std::optional<int>(30));
    EXPECT_LE(test::DesignTest::distance(sample(2), selectedIdle), 1);
    test::DesignTest::leave(bar);
    EXPECT_FALSE(bar->hoveredIndex());

    // No tab has the id 99, so there is no highlight and every icon falls back to the secondary
    // colour.
    bar->setSelectedIndex(99);
    EXPECT_TRUE(bar->highlightRect().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bar->iconColor(i), colors.secondary);

    settings->setTextSizeScale(1.5);
    // 21 points at scale 1.5 means 14 at scale 1.0. The icon grows with the text size while the
    // bar stays 32 pixels high.
    EXPECT_DOUBLE_EQ(bar->iconPointSize(), 21);
    test::processEvents(5);
    EXPECT_EQ(bar->height(), 32);
}

TEST_F(ControlsTest, CaretEndFieldPutsTheCaretAtTheEnd)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A second field gives the focus somewhere to go, since the caret rule and the ellipsis both
    // depend on focus entering and leaving.
    auto *other = new CaretEndTextField(QStringLiteral("Other"), designFont(13, QFont::Normal));
    auto *field = new CaretEndTextField(QStringLiteral("Name"), designFont(13, QFont::Normal));
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    // Keyboard focus only takes effect in the active window, so hasFocus() and the focus events
    // below rely on this call.
    QApplication::setActiveWindow(&window);
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));

    // Caret positions count UTF-16 units, not visible characters: the emoji takes two, so "ok "
    // plus the emoji ends at 3 + 2 = 5.
    const struct {
        QString text;
        int caret;
    } table[] = { { QStringLiteral("hello"), 5 }, { QString(), 0 }, { QStringLiteral("ok 👍"), 5 } };
    for (const auto &row : table) {
        // Focus leaves first so that every row gets a fresh focus-in; setting focus on a field
        // that already has it would send no event.
        other->setFocus(Qt::OtherFocusReason);
        test::processEvents(5);
        field->setBoundText(row.text);
        field->setFocus(Qt::TabFocusReason); // Tab focus would select everything in a plain field
        test::processEvents(5);
        EXPECT_EQ(field->cursorPosition(), row.caret) << row.text.toStdString();
        EXPECT_FALSE(field->hasSelectedText());
    }
    // Continues from the last row of the table, with the field focused and the caret at the end,
    // so the typed character lands after the emoji.
    QTest::keyClicks(field, QStringLiteral("!"));
    EXPECT_EQ(field->text(), QStringLiteral("ok 👍!"));
    // Setting the value already shown leaves the caret alone.
    field->setCursorPosition(1);
    field->setBoundText(QStringLiteral("ok 👍!"));
    EXPECT_EQ(field->cursorPosition(), 1);

    // Long text ends in an ellipsis only while not editing.
    field->setFixedWidth(60);
    field->setBoundText(QStringLiteral("a rather long branch name that cannot fit"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(field->isShowingElided());
    other->setFocus(Qt::OtherFocusReason);
    test::processEvents(5);
    EXPECT_TRUE(field->isShowingElided());
    // The field is still without focus here, so the ellipsis goes away because the new text fits
    // in 60 pixels.
    field->setBoundText(QStringLiteral("ok"));
    EXPECT_FALSE(field->isShowingElided());
}

TEST_F(ControlsTest, InsetlessEditorHasNoMarginsAndTabMovesFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new InsetlessTextEditor;
    auto *next = new CaretEndTextField;
    layout->addWidget(editor);
    layout->addWidget(next);
    window.show();
    QApplication::setActiveWindow(&window);
    editor->setFocus();
    test::processEvents(5);

    EXPECT_EQ(editor->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(editor->document()->documentMargin(), 0);
    EXPECT_TRUE(editor->tabChangesFocus());
    editor->setBoundText(QStringLiteral("first"));
    // A document margin or a block indent would push the first line away from the origin; the
    // viewport check below does the same for space around the document.
    const QRectF firstLine
        = editor->document()->documentLayout()->blockBoundingRect(editor->document()->firstBlock());
    EXPECT_EQ(firstLine.topLeft(), QPointF(0, 0));
    EXPECT_EQ(editor->viewport()->geometry().topLeft(), QPoint(0, 0));

    // Attached after setBoundText(), so the count covers typing only.
    QSignalSpy changed(editor, &InsetlessTextEditor::boundTextChanged);
    editor->moveCursor(QTextCursor::End);
    // Five characters give five change signals. Dashes and quotes are used because they are what
    // automatic substitution would replace, and they must stay as typed.
    QTest::keyClicks(editor, QStringLiteral("--\"x\""));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("first--\"x\""));
    EXPECT_EQ(changed.count(), 5);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_FALSE(editor->toPlainText().contains(QLatin1Char('\t')));
    EXPECT_TRUE(next->hasFocus());

    // The same text again keeps the caret.
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    // Position 2 is neither the start nor the end, so a caret reset by replacing the text would
    // show up.
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    editor->setBoundText(editor->toPlainText());
    EXPECT_EQ(editor->textCursor().position(), 2);

    // Pasted rich text arrives as plain text.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("bold"));
    QApplication::clipboard()->setMimeData(mime);
    editor->paste();
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("bold")));
    EXPECT_FALSE(editor->document()->toHtml().contains(QStringLiteral("font-weight:600")));
}

TEST_F(ControlsTest, ProfileBadgeColoursAndSize)
{
    // The leading # is optional, surrounding white space is ignored and either letter case works.
    // A missing value, five digits or a colour name all give the same fallback blue.
    const struct {
        std::optional<QString> hex;
        QColor expected;
    } table[] = {
        { QStringLiteral("#7B61FF"), QColor(0x7B, 0x61, 0xFF) },
        { QStringLiteral("  ff9500\n"), QColor(0xFF, 0x95, 0x00) },
        { std::nullopt, QColor(0x0A, 0x84, 0xFF) },
        { QStringLiteral("#12345"), QColor(0x0A, 0x84, 0xFF) },
        { QStringLiteral("purple"), QColor(0x0A, 0x84, 0xFF) },
    };
    for (const auto &row : table)
        EXPECT_EQ(ProfileColorBadge::resolveColor(row.hex), row.expected)
            << row.hex.value_or("none").toStdString();

    ProfileColorBadge badge(QStringLiteral("#7B61FF"), 8);
    EXPECT_EQ(badge.sizeHint(), QSize(8, 8));
    badge.resize(badge.sizeHint());
    const QImage image = badge.grab().toImage();
    // The middle of the 8 by 8 badge is sampled, clear of any smoothed edge.
    EXPECT_LE(test::DesignTest::distance(image.pixelColor(4, 4), QColor(0x7B, 0x61, 0xFF)), 3);
}

TEST_F(ControlsTest, StopButtonPulsesAndRunsItsAction)
{
    PulsingStopButton stop(28, 10);
    EXPECT_EQ(stop.sizeHint(), QSize(28, 28));
    EXPECT_DOUBLE_EQ(stop.pulseOpacity(), 0.8);
    QSignalSpy clicked(&stop, &QAbstractButton::clicked);
    show(&stop);
    auto *pulse = stop.pulseAnimation();
    // The fixture switches design transitions off, yet the pulse must run all the same once the
    // button is shown.
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);
    // Paused so that no timer tick moves the value between setting a time and reading the opacity.
    // Setting the time still updates the opacity while paused.
    pulse->pause();
    pulse->setCurrentTime(800);
    EXPECT_NEAR(stop.pulseOpacity(), 0.4, 0.001);
    // The opacity falls from 0.8 to 0.4 by 800 ms and is back near 0.8 one millisecond before
    // 1600. That last step explains the wider tolerance.
    pulse->setCurrentTime(1600 - 1);
    EXPECT_NEAR(stop.pulseOpacity(), 0.8, 0.01);
    // Only the bounds are checked halfway down, so the test does not fix the easing curve.
    pulse->setCurrentTime(400);
    EXPECT_GT(stop.pulseOpacity(), 0.4);
    EXPECT_LT(stop.pulseOpacity(), 0.8);
    // Needed for the last check, which expects a running animation after the clicks.
    pulse->resume();

    QTest::mouseClick(&stop, Qt::LeftButton);
    QTest::mouseClick(&stop, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running); // pressing does not stop the pulse
}

TEST_F(ControlsTest, StopButtonDiscFollowsThePulseAndTheTheme)
{
    // The disc at the pulse's alpha over what lies under it, in the theme's red; the symbol stays.
    PulsingStopButton stop(28, 10);
    show(&stop);
    auto *pulse = stop.pulseAnimation();
    // The grabbed image and the later pulseOpacity() call must belong to the same moment.
    pulse->pause();
    // Same mix as the fixture's over(), but with the alpha passed separately. A channel of 200
    // over 100 at 0.8 gives 160 + 20 = 180.
    const auto blended = [](const QColor &over, const QColor &under, qreal alpha) {
        return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                                over.greenF() * alpha + under.greenF() * (1 - alpha),
                                over.blueF() * alpha + under.blueF() * (1 - alpha));
    };
    for (const bool dark : { false, true }) {
        stop.setPalette(dark ? darkPalette() : lightPalette());
        // Read again after each palette change, since the colours are resolved from the button's
        // current palette.
        const QColor red = DesignColors::of(&stop).red;
        // The two ends of the fade, with opacities 0.8 and 0.4.
        for (const int time : { 0, 800 }) {
            pulse->setCurrentTime(time);
            const QImage image = stop.grab().toImage();
            const QColor under = image.pixelColor(0, 0); // outside the disc
            const QColor expected = blended(red, under, stop.pulseOpacity());
            // Ten pixels left of the centre of the 28-pixel button: inside the disc but off the
            // symbol.
            EXPECT_LE(test::DesignTest::distance(image.pixelColor(4, 14), expected), 3)
                << (dark ? "dark " : "light ") << time << " " << image.pixelColor(4, 14).name().toStdString()
                << " expected " << expected.name().toStdString();
            // The centre lies on the symbol, which must stay fully white at both opacities while
            // the disc fades around it.
            EXPECT_LE(test::DesignTest::distance(image.pixelColor(14, 14), DesignColors::of(&stop).white), 3);
        }
    }
    // If both themes had the same red, the loop above could not tell whether the button follows
    // its palette.
    EXPECT_NE(DesignColors::resolve(lightPalette()).red, DesignColors::resolve(darkPalette()).red);
}

} // namespace
