/*
 * Checks strict UTF-8 decoding and the classification of line breaks. Each byte sequence goes
 * through both decodeUtf8() and isValidUtf8(), which have to agree on what is well formed.
 */
#include "TestSupport.h"

#include "platform/Text.h"


using namespace corvane;

TEST(Text, StrictUtf8KeepsNulBytesAndRefusesEveryMalformedForm)
{
    struct Case {
        QByteArray bytes;
        // Empty for input that must be refused; a decoded text may itself contain a NUL.
        std::optional<QString> text;
    };
    const std::vector<Case> cases {
        { "caf\xc3\xa9", QString::fromUtf8("café") },
        { QByteArray("a\0b", 3), QString(QLatin1String("a\0b", 3)) },
        { "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80") },
        { "\xff", std::nullopt },
        { "\xc3", std::nullopt }, // cut short
        { "\xc0\xaf", std::nullopt }, // overlong
        { "\xed\xa0\x80", std::nullopt }, // surrogate
        { "\xf4\x90\x80\x80", std::nullopt }, // above U+10FFFF
        // Past long runs of ASCII, read a word at a time.
        { "0123456789abcdef\xc3\xa9", QString::fromUtf8("0123456789abcdefé") },
        { "0123456789abcdef\xff", std::nullopt },
        { "01234567\xc3", std::nullopt },
        { "0123456789abcdef0123456789abcdef\xed\xa0\x80zzzzzzzz", std::nullopt },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(isValidUtf8(c.bytes), c.text.has_value()) << c.bytes.toHex().toStdString();
    }
    // E2 opens a three-byte sequence of which two bytes are there, so of the four bytes only "ab"
    // is complete.
    EXPECT_EQ(completeUtf8Prefix("ab\xe2\x82"), 2);
}

TEST(Text, LineBreaksAreTheSevenUnicodeOnes)
{
    for (char16_t u : { 0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029 })
        EXPECT_TRUE(isLineBreak(QChar(u))) << int(u);
    // Several of these sit right beside a real break: 0x09 before 0x0A, 0x0E after 0x0D and 0x2027
    // before 0x2028.
    for (char16_t u : { 0x09, 0x20, 0x0E, 0xA0, 0x2027 })
        EXPECT_FALSE(isLineBreak(QChar(u))) << int(u);
}
