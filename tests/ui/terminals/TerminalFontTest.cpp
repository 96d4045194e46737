#include "ui/terminals/TerminalFont.h"

#include "CapturedMessages.h"
#include "TestSupport.h"
#include "ui/terminals/TerminalDisplayAccess.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <qtermwidget.h>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

// Noto Sans Mono is monospaced, yet Qt does not flag it fixed pitch; where it is a desktop's
// monospace font the terminal took it for a proportional one.
TEST(TerminalFont, AMonospacedFamilyQtDoesNotFlagIsReplacedByOneItDoes)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(CORVANE_TERMINAL_TEST_FONT));
    ASSERT_GE(id, 0);
    QFont noto(QFontDatabase::applicationFontFamilies(id).value(0));
    noto.setPixelSize(13);
    ASSERT_FALSE(QFontInfo(noto).fixedPitch()) << "the fixture no longer shows the fault";

    const QFont font = terminalFont(noto);
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
    EXPECT_EQ(font.pixelSize(), 13);
    const QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));

    // The terminal draws with it and finds nothing to say about it. What its constructor says of
    // its own default font depends on the machine's fonts, and is not looked at here.
    QTermWidget terminal(0);
    QStringList messages;
    {
        const test::CapturedMessages captured;
        terminal.setTerminalFont(font);
        messages = captured.messages();
    }
    EXPECT_TRUE(messages.filter(QStringLiteral("variable-width")).isEmpty()) << messages.join('\n').toStdString();
    const QWidget *display = terminalDisplay(&terminal);
    ASSERT_TRUE(display);
    EXPECT_EQ(QFontInfo(display->font()).family(), QFontInfo(font).family());
    EXPECT_TRUE(QFontInfo(display->font()).fixedPitch());

    // A family Qt already flags is kept as it is.
    QFont flagged = font;
    flagged.setPixelSize(11);
    EXPECT_EQ(terminalFont(flagged).family(), flagged.family());
    QFontDatabase::removeApplicationFont(id);
}

// Every new terminal: it draws with the replacement, and nothing is logged about the "Monospace"
// font QTermWidget sets before ours (which, with this font added, may be Noto Sans Mono).
TEST(TerminalFont, ANewTerminalDrawsWithItsFontAndLogsNothingAboutItsDefault)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(CORVANE_TERMINAL_TEST_FONT));
    ASSERT_GE(id, 0);
    QFont noto(QFontDatabase::applicationFontFamilies(id).value(0));
    noto.setPixelSize(13);
    QStringList messages;
    std::unique_ptr<QTermWidget> terminal;
    {
        const test::CapturedMessages captured;
        terminal.reset(makeTerminalWidget(noto, nullptr));
        messages = captured.messages();
    }
    EXPECT_TRUE(messages.filter(QStringLiteral("variable-width")).isEmpty())
        << messages.join('\n').toStdString();
    const QWidget *display = terminalDisplay(terminal.get());
    ASSERT_TRUE(display);
    EXPECT_EQ(QFontInfo(display->font()).family(), QFontInfo(terminalFont(noto)).family());
    EXPECT_TRUE(QFontInfo(display->font()).fixedPitch());
    EXPECT_EQ(display->font().pixelSize(), 13);
    terminal.reset();
    QFontDatabase::removeApplicationFont(id);
}

} // namespace
} // namespace corvane
