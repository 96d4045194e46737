#include "ui/terminals/TerminalColors.h"

#include "TestSupport.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <QStringList>

#include <qtermwidget.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QStringList *g_warnings = nullptr;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_warnings)
        g_warnings->append(message);
}

// Every colour a program can ask for comes from our scheme: none falls back to black, which
// would hide coloured output on the dark page.
TEST(TerminalColors, TheSchemesDefineEveryColourOfTheTable)
{
    QStringList warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (const bool dark : { false, true }) {
        QTermWidget terminal(0);
        terminal.setPalette(dark ? design::darkPalette() : design::lightPalette());
        applyTerminalColors(&terminal, &terminal);
    }
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    EXPECT_TRUE(warnings.filter(QStringLiteral("Invalid color")).isEmpty())
        << warnings.filter(QStringLiteral("Invalid color")).join('\n').toStdString();
}

} // namespace
} // namespace corvane
