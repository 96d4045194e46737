/*
 * Checks where a frame of a given size lands when it is centred in an area.
 */
#include "ui/foundation/WindowCentring.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

TEST(WindowCentring, AFrameIsCentredInItsAreaWithTheOddPixelAfter)
{
    struct Case {
        QSize size;
        QRect area;
        QRect frame;
    };
    // A width of 201 in 1920 leaves 1719: 859 before and 860 after. A width of 1000 in 800 leaves
    // -200, so the frame starts at -100.
    const std::vector<Case> cases {
        { { 200, 100 }, { 100, 100, 800, 600 }, { 400, 350, 200, 100 } },
        { { 200, 100 }, { 0, 0, 1920, 1080 }, { 860, 490, 200, 100 } },
        { { 201, 101 }, { 0, 0, 1920, 1080 }, { 859, 489, 201, 101 } }, // odd leftover: right and bottom
        { { 400, 300 }, { -1280, 24, 1280, 776 }, { -840, 262, 400, 300 } }, // a screen left of the primary
        { { 1000, 800 }, { 0, 0, 800, 600 }, { -100, -100, 1000, 800 } }, // larger than the area
    };
    for (const Case &c : cases)
        EXPECT_EQ(centredFrame(c.size, c.area), c.frame) << c.size.width() << "x" << c.size.height();
}
