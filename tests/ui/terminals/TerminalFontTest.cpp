#include "ui/terminals/TerminalFont.h"

#include "CapturedMessages.h"
#include "TestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <qtermwidget.h>

#include <gtest/gtest.h>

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

    QStringList messages;
    {
        const test::CapturedMessages captured;
        {
            QTermWidget terminal(0);
            terminal.setTerminalFont(font);
        }
        messages = captured.messages();
    }
    EXPECT_TRUE(messages.filter(QStringLiteral("variable-width")).isEmpty()) << messages.join('\n').toStdString();

    // A family Qt already flags is kept as it is.
    QFont flagged = font;
    flagged.setPixelSize(11);
    EXPECT_EQ(terminalFont(flagged).family(), flagged.family());
    QFontDatabase::removeApplicationFont(id);
}

} // namespace
} // namespace corvane
