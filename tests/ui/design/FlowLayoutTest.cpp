#include "TestSupport.h"

#include "ui/design/FlowLayout.h"

#include <QWidget>

using namespace corvane::design;

namespace {

TEST(FlowLayout, ArrangesLeftToRightAndBreaksLinesWhereTheNextWouldNotFit)
{
    const QList<QSizeF> chips { QSizeF(40, 20), QSizeF(40, 20), QSizeF(40, 20) };
    const auto wrapped = FlowLayout::arrange(chips, 100, 6);
    EXPECT_EQ(wrapped.positions, (QList<QPointF> { { 0, 0 }, { 46, 0 }, { 0, 26 } }));
    EXPECT_EQ(wrapped.size, QSizeF(92, 46));
    // A chip wider than the line sits alone; no width gives one column.
    const auto wide = FlowLayout::arrange({ QSizeF(40, 20), QSizeF(150, 20), QSizeF(40, 20) }, 100, 6);
    EXPECT_EQ(wide.positions, (QList<QPointF> { { 0, 0 }, { 0, 26 }, { 0, 52 } }));
    const auto column = FlowLayout::arrange(chips, 0, 6);
    EXPECT_EQ(column.size, QSizeF(46, 72));
    EXPECT_EQ(FlowLayout::arrange({}, 100, 6).size, QSizeF(0, 0));

    // The layout places real widgets the same way and answers its height for a width.
    QWidget holder;
    auto *layout = new FlowLayout(6, &holder);
    QList<QWidget *> widgets;
    for (int i = 0; i < 3; ++i) {
        auto *chip = new QWidget(&holder);
        chip->setFixedSize(40, 20);
        layout->addWidget(chip);
        widgets << chip;
    }
    EXPECT_EQ(layout->heightForWidth(100), 46);
    EXPECT_EQ(layout->heightForWidth(200), 20);
    layout->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(widgets[1]->geometry(), QRect(46, 0, 40, 20));
    EXPECT_EQ(widgets[2]->geometry(), QRect(0, 26, 40, 20));
}

} // namespace
