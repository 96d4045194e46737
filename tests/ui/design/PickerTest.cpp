/*
 * Checks the drop-down picker at two levels: the view, which works with row numbers, and the bound
 * picker on top of it, which translates between values and rows. Menus are either built directly
 * and compared as lists of text, or opened by a real click and answered from inside. The tests
 * cover which title and icon win, where separators land, what gets reported and how the width mode
 * affects layout.
 */
#include "DesignTestSupport.h"

#include "ui/design/KestoPicker.h"
#include "ui/design/KestoPickerView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace corvane;
using namespace corvane::design;

namespace pickertest {
// An enumeration without text of its own, as settings pickers bind.
enum class Keep { never, days30, days90 };
} // namespace pickertest
// The macro has to stand at global scope with the full type name, which is why the enumeration
// lives in a named namespace instead of the unnamed one below. It lets the values travel inside a
// QVariant.
Q_DECLARE_METATYPE(pickertest::Keep)

namespace {

using Item = KestoPickerView::Item;

// Sets the title only; icon, tint, tooltip and enabled state keep their defaults.
Item row(const QString &title)
{
    Item item;
    item.title = title;
    return item;
}

class PickerTest : public test::DesignTest
{
protected:
    // The menu's rows as text: titles, "*" for checked, "(off)" for disabled, "---" for separators.
    static QStringList describe(QMenu *menu)
    {
        QStringList rows;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                rows << QStringLiteral("---");
                continue;
            }
            QString row = a->text();
            // The marks are added in a fixed order, so a row both checked and disabled would read
            // "A*(off)".
            if (a->isChecked())
                row += QLatin1Char('*');
            if (!a->isEnabled())
                row += QStringLiteral("(off)");
            rows << row;
        }
        return rows;
    }

    // Clicks the picker and chooses the menu row titled `title` from inside the open menu.
    static QStringList clickAndChoose(KestoPickerView *view, const QString &title)
    {
        QStringList seen;
        // Connected before the click, because the menu opens in response to it. The rows are
        // recorded here, before a choice can change the check mark.
        QObject::connect(view, &KestoPickerView::menuAboutToOpen, view, [&seen, title](QMenu *menu) {
            seen = describe(menu);
            // Deferred to the event loop so that the choice is made once the menu is up, not while
            // it is still being announced. With the menu as context, the call is dropped if the
            // menu is destroyed first.
            QTimer::singleShot(0, menu, [menu, title] {
                for (QAction *a : menu->actions()) {
                    // The whole text must match, so "B" does not pick "B again". The first enabled
                    // match wins.
                    if (a->text() == title && a->isEnabled()) {
                        a->trigger();
                        break;
                    }
                }
                // Closes the menu even when no row matched; otherwise it would stay open with
                // nobody to dismiss it.
                menu->close();
            });
        });
        QTest::mouseClick(view, Qt::LeftButton);
        // The handler refers to the local list, so it must not outlive this call. It also keeps a
        // second call from running an old choice. Only connections with the view as receiver are
        // removed, so a signal spy stays attached.
        QObject::disconnect(view, &KestoPickerView::menuAboutToOpen, view, nullptr);
        return seen;
    }
};

// The order of precedence is a non-empty display title, then the selected row's title, then the
// placeholder, then an empty string.
TEST_F(PickerTest, TitleRules)
{
    KestoPickerView view;
    view.setItems({ row(QStringLiteral("Opus")), row(QStringLiteral("Sonnet")) });
    EXPECT_EQ(view.titleText(), QString());
    view.setPlaceholder(QString());
    EXPECT_EQ(view.titleText(), QString());
    view.setPlaceholder(QStringLiteral("Choose"));
    EXPECT_EQ(view.titleText(), QStringLiteral("Choose"));
    view.setSelectedIndex(1);
    EXPECT_EQ(view.titleText(), QStringLiteral("Sonnet"));
    view.setDisplayTitle(QString()); // empty counts as absent
    EXPECT_EQ(view.titleText(), QStringLiteral("Sonnet"));
    view.setDisplayTitle(QStringLiteral("Model"));
    EXPECT_EQ(view.titleText(), QStringLiteral("Model"));
    view.setDisplayTitle(std::nullopt);
    view.setSelectedIndex(7); // out of range: no selection
    EXPECT_EQ(view.titleText(), QStringLiteral("Choose"));
}

TEST_F(PickerTest, MenuListsChecksDisablesAndSeparates)
{
    KestoPickerView view;
    Item off = row(QStringLiteral("C"));
    off.isEnabled = false;
    off.toolTip = QStringLiteral("Not available");
    view.setItems({ row(QStringLiteral("A")), row(QStringLiteral("B")), off, row(QStringLiteral("D")) });
    // Each index names the row that a separator follows: after row 0 (A) and after row 2 (C).
    view.setDividerIndices({ 0, 2 });
    view.setSelectedIndex(1);
    // The caller owns the built menu, so it is held in a smart pointer.
    std::unique_ptr<QMenu> menu(view.buildMenu());
    EXPECT_EQ(describe(menu.get()),
              (QStringList { QStringLiteral("A"), QStringLiteral("---"), QStringLiteral("B*"),
                             QStringLiteral("C(off)"), QStringLiteral("---"), QStringLiteral("D") }));
    // Position 3 counts the separator: A, separator, B, C.
    EXPECT_EQ(menu->actions().at(3)->toolTip(), QStringLiteral("Not available"));
    // QMenu hides its actions' tooltips unless told otherwise, so the text alone would not be
    // seen.
    EXPECT_TRUE(menu->toolTipsVisible());
}

TEST_F(PickerTest, ChoosingFromTheMenuReportsTheRow)
{
    auto view = std::make_unique<KestoPickerView>();
    view->setItems({ row(QStringLiteral("Ask")), row(QStringLiteral("Accept edits")),
                     row(QStringLiteral("Accept all")) });
    view->setSelectedIndex(0);
    show(view.get());
    QList<int> reported;
    QObject::connect(view.get(), &KestoPickerView::selectionChanged, [&](int index) {
        EXPECT_EQ(view->selectedIndex(), index); // already stored when told
        reported << index;
    });
    const QStringList seen = clickAndChoose(view.get(), QStringLiteral("Accept all"));
    EXPECT_EQ(seen,
              (QStringList { QStringLiteral("Ask*"), QStringLiteral("Accept edits"),
                             QStringLiteral("Accept all") }));
    EXPECT_EQ(reported, QList<int> { 2 });
    EXPECT_EQ(view->titleText(), QStringLiteral("Accept all"));
    // The pressed look must end with the menu, not stay on after a choice.
    EXPECT_FALSE(view->isPressed());
    // Choosing the selected row reports it again.
    clickAndChoose(view.get(), QStringLiteral("Accept all"));
    EXPECT_EQ(reported, (QList<int> { 2, 2 }));
}

TEST_F(PickerTest, NoRowsOrDisabledMeansNoMenu)
{
    KestoPickerView empty;
    show(&empty);
    // The signal stands for the menu: a count of zero after the click means none was about to
    // open.
    QSignalSpy opened(&empty, &KestoPickerView::menuAboutToOpen);
    QTest::mouseClick(&empty, Qt::LeftButton);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_FALSE(empty.isPressed());

    KestoPickerView disabled;
    disabled.setItems({ row(QStringLiteral("A")) });
    show(&disabled);
    QSignalSpy openedDisabled(&disabled, &KestoPickerView::menuAboutToOpen);
    disabled.setEnabled(false);
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_EQ(openedDisabled.count(), 0);
}

TEST_F(PickerTest, SizesAndFills)
{
    KestoPickerView small;
    small.setPickerStyle(KestoPickerStyle::toolbar(HoverButtonSize::small));
    small.setItems({ row(QStringLiteral("Thirty days")) });
    small.setSelectedIndex(0);
    EXPECT_EQ(small.sizeHint().height(), 24);
    // The fill is fully transparent at rest and goes to 8 percent on hover.
    EXPECT_EQ(small.currentFill().alpha(), 0);
    enter(&small);
    EXPECT_NEAR(small.currentFill().alphaF(), 0.08, 0.01);
    small.setEnabled(false);
    EXPECT_TRUE(small.isHovered()); // disabling keeps the hover flag

    KestoPickerView filled;
    filled.setPickerStyle(KestoPickerStyle::filled(FilledTone::blue()));
    filled.setItems({ row(QStringLiteral("Ask")) });
    filled.setSelectedIndex(0);
    // The height is the taller of the text line and 9, rounded up, plus 12. A line of 14.5 would
    // give 15 + 12 = 27. Measuring the font here keeps the test independent of the installed
    // fonts.
    const qreal content = std::max<qreal>(QFontMetricsF(designFont(12)).height(), 9);
    EXPECT_EQ(filled.sizeHint().height(), int(std::ceil(content)) + 12);
    EXPECT_EQ(filled.titleColor(), QColor(Qt::white));
    EXPECT_EQ(filled.currentFill(), DesignColors::of(&filled).blue);
}

TEST_F(PickerTest, LeadingIconSources)
{
    KestoPickerView view;
    Item tinted = row(QStringLiteral("Opus"));
    tinted.icon = QStringLiteral("bolt.fill");
    tinted.iconTint = QColor(Qt::magenta);
    Item plainIcon = row(QStringLiteral("Sonnet"));
    plainIcon.icon = QStringLiteral("star.fill");
    view.setItems({ tinted, plainIcon, row(QStringLiteral("Haiku")) });
    view.setShowsSelectedIcon(true);
    // Showing the selected row's icon is switched on, but nothing is selected and no leading icon
    // is set, so there is nothing to show.
    EXPECT_FALSE(view.isLeadingIconVisible());
    view.setLeadingIcon(QStringLiteral("cpu"));
    view.setSelectedIndex(2); // selected row has no icon: the leading icon shows
    EXPECT_EQ(view.shownIconName(), QStringLiteral("cpu"));
    view.setSelectedIndex(0);
    EXPECT_EQ(view.shownIconName(), QStringLiteral("bolt.fill"));
    EXPECT_EQ(view.shownIconColor(), QColor(Qt::magenta)); // a tinted row keeps its colour
    view.setSelectedIndex(1);
    // An icon without a tint of its own takes the title's colour.
    EXPECT_EQ(view.shownIconColor(), view.titleColor());
    // Row 1 still has its own icon; with the switch off the leading icon is used regardless.
    view.setShowsSelectedIcon(false);
    EXPECT_EQ(view.shownIconName(), QStringLiteral("cpu"));
}

TEST_F(PickerTest, BoundPickerMapsValuesAndDividers)
{
    KestoPicker picker;
    // Dividers are not rows: the options become rows 0, 1 and 2. The divider at the start is
    // dropped and the two in a row merge into one, as the menu below shows.
    picker.setItems({ KestoPickerItem::divider(),
                      KestoPickerItem::option(QStringLiteral("a"), QStringLiteral("A")),
                      KestoPickerItem::divider(), KestoPickerItem::divider(),
                      KestoPickerItem::option(QStringLiteral("b"), QStringLiteral("B")),
                      KestoPickerItem::option(QStringLiteral("b"), QStringLiteral("B again")) });
    picker.setPlaceholder(QStringLiteral("None"));
    // Matches no option, so the placeholder is shown.
    picker.setSelection(QStringLiteral("zzz"));
    EXPECT_EQ(picker.view()->titleText(), QStringLiteral("None"));
    std::unique_ptr<QMenu> menu(picker.view()->buildMenu());
    EXPECT_EQ(describe(menu.get()),
              (QStringList { QStringLiteral("A"), QStringLiteral("---"), QStringLiteral("B"),
                             QStringLiteral("B again") }));

    // Equal values: the later row is the selected one.
    picker.setSelection(QStringLiteral("b"));
    EXPECT_EQ(picker.view()->selectedIndex(), 2);

    show(&picker);
    QSignalSpy chosen(&picker, &KestoPicker::selectionChanged);
    clickAndChoose(picker.view(), QStringLiteral("A"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("a"));
    EXPECT_EQ(picker.view()->selectedIndex(), 0);
    // This clicks row 1, but what gets stored is the value "b". Mapping that value back finds the
    // later equal option, so the selected row ends up as 2.
    clickAndChoose(picker.view(), QStringLiteral("B"));
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("b"));
    EXPECT_EQ(picker.view()->selectedIndex(), 2);
}

TEST_F(PickerTest, BoundPickerComparesValuesNotTheirText)
{
    using pickertest::Keep;
    KestoPicker picker;
    picker.setItems({ KestoPickerItem::option(QVariant::fromValue(Keep::never), QStringLiteral("Never")),
                      KestoPickerItem::option(QVariant::fromValue(Keep::days30), QStringLiteral("After 30 days")),
                      KestoPickerItem::option(QVariant::fromValue(Keep::days90), QStringLiteral("After 90 days")) });
    // The order makes every valid case change the row. The plain 0 follows row 1, so the result -1
    // shows that the old selection was cleared and that the number was not taken for Keep::never.
    const struct {
        QVariant selection;
        int row;
    } cases[] = {
        { QVariant::fromValue(Keep::never), 0 },
        { QVariant::fromValue(Keep::days90), 2 },
        { QVariant::fromValue(Keep::days30), 1 },
        { QVariant::fromValue(0), -1 }, // the same number, but not this enumeration
        { QVariant(), -1 },
    };
    for (const auto &c : cases) {
        // Names the expected row in a failure message, since the check sits in a loop.
        SCOPED_TRACE(c.row);
        picker.setSelection(c.selection);
        EXPECT_EQ(picker.view()->selectedIndex(), c.row);
    }
    // A valid value must select again after the empty one has cleared the row.
    picker.setSelection(QVariant::fromValue(Keep::never));
    EXPECT_EQ(picker.view()->titleText(), QStringLiteral("Never"));
}

TEST_F(PickerTest, WidthFillStretchesWrapKeepsIntrinsic)
{
    QWidget container;
    auto *layout = new QHBoxLayout(&container);
    // Without margins the full 400 pixels reach the picker, which makes the exact width below
    // predictable.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *wrap = new KestoPicker;
    wrap->setItems({ KestoPickerItem::option(1, QStringLiteral("One")) });
    wrap->setSelection(1);
    layout->addWidget(wrap);
    container.resize(400, 40);
    container.show();
    test::processEvents(5);
    // The container is given 400 pixels, yet the view keeps the width it asks for.
    EXPECT_EQ(wrap->view()->width(), wrap->view()->sizeHint().width());

    // The width mode changes on a picker already on screen; the events processed next let the
    // layout hand out the new width.
    wrap->setPickerStyle(
        KestoPickerStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary(), KestoPickerWidth::fill));
    test::processEvents(5);
    EXPECT_EQ(wrap->view()->width(), 400);
}

} // namespace
