/*
 * Checks the two conversions between hex text and colours: colorFromHex must accept or refuse each
 * text in a table, and toHex must give six upper-case digits back, or nothing for an invalid
 * colour.
 */
#include "TestSupport.h"

#include "model/HexColor.h"

using namespace corvane;

namespace {

struct HexCase {
    const char *text;
    std::optional<std::array<int, 3>> rgb;
};

} // namespace

TEST(HexColorTest, ReadsSixDigitsWithOrWithoutNumberSigns)
{
    // The text counts as one number: "+FFFFF" is 0x0FFFFF, so red is 15, and "-00000" is zero,
    // while "-00001" is negative and refused. Outer blanks go before the number signs do, so the
    // blank in "# FF8800" stays and makes the text too long.
    const HexCase cases[] = {
        { "#FF8800", std::array { 255, 136, 0 } },
        { "ff8800", std::array { 255, 136, 0 } },
        { "FF88#00", std::array { 255, 136, 0 } },
        { "##FF8800", std::array { 255, 136, 0 } },
        { "  #ff8800\n", std::array { 255, 136, 0 } },
        { "+FFFFF", std::array { 15, 255, 255 } },
        { "-00000", std::array { 0, 0, 0 } },
        { "#FFF", std::nullopt },
        { "#FF88001", std::nullopt },
        { "", std::nullopt },
        { "#", std::nullopt },
        { "GG0000", std::nullopt },
        { "FF 800", std::nullopt },
        { "# FF8800", std::nullopt },
        { "-00001", std::nullopt },
        { "++FFFF", std::nullopt },
        { "FF88\xC3\xA9", std::nullopt },
    };
    for (const HexCase &c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = colorFromHex(QString::fromUtf8(c.text));
        ASSERT_EQ(color.has_value(), c.rgb.has_value());
        if (!color)
            continue;
        EXPECT_EQ(color->spec(), QColor::Rgb);
        EXPECT_EQ(color->red(), (*c.rgb)[0]);
        EXPECT_EQ(color->green(), (*c.rgb)[1]);
        EXPECT_EQ(color->blue(), (*c.rgb)[2]);
        EXPECT_DOUBLE_EQ(color->alphaF(), 1.0);
    }
}

TEST(HexColorTest, EveryByteComesBackUpperCaseWithoutTheSign)
{
    EXPECT_EQ(toHex(*colorFromHex("#80a0c0")), QStringLiteral("80A0C0"));
    for (int b = 0; b < 256; ++b) {
        const QString text = QString::asprintf("%02x%02x%02x", b, 255 - b, b);
        ASSERT_EQ(toHex(*colorFromHex(text)), text.toUpper()) << b;
    }
}

TEST(HexColorTest, ComponentsTruncateAndOpacityIsIgnored)
{
    // 0.5 * 255 is 127.5, which truncates to 127 or 7F; rounding would give 80.
    EXPECT_EQ(toHex(QColor::fromRgbF(0.5, 0, 1)), QStringLiteral("7F00FF"));
    EXPECT_EQ(toHex(QColor::fromRgbF(0.2, 0.4, 0.6, 0.0)), toHex(QColor::fromRgbF(0.2, 0.4, 0.6)));
    EXPECT_EQ(toHex(QColor::fromHsv(0, 255, 255)), QStringLiteral("FF0000"));
    EXPECT_EQ(toHex(QColor()), std::nullopt);
}
