#include "ui/terminals/TerminalColors.h"

#include "CapturedMessages.h"
#include "TestSupport.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <QStringList>

#include <qtermwidget.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Every colour a program can ask for comes from our scheme: none falls back to black, which
// would hide coloured output on the dark page.
TEST(TerminalColors, TheSchemesDefineEveryColourOfTheTable)
{
    QStringList warnings;
    {
        const test::CapturedMessages captured;
        for (const bool dark : { false, true }) {
            QTermWidget terminal(0);
            terminal.setPalette(dark ? design::darkPalette() : design::lightPalette());
            applyTerminalColors(&terminal, &terminal);
        }
        warnings = captured.messages();
    }
    EXPECT_TRUE(warnings.filter(QStringLiteral("Invalid color")).isEmpty())
        << warnings.filter(QStringLiteral("Invalid color")).join('\n').toStdString();
}

} // namespace
} // namespace corvane
