/*
 * Gives an embedded terminal its colours by writing a light and a dark scheme file from the design
 * palettes into a temporary folder, registering that folder with QTermWidget and selecting one
 * scheme by name. The files are made on the first call that has a terminal; later calls only
 * choose between them. The scheme name ties the steps together, being both the base name of the
 * file and what the terminal is asked for.
 */
#include "ui/terminals/TerminalColors.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <QFile>
#include <QTemporaryDir>

#include <qtermwidget.h>

namespace corvane {

namespace {

// QTermWidget takes colours as named schemes from a folder; ours are written from the design
// tokens once per process.
QString schemeName(bool dark)
{
    return dark ? QStringLiteral("CorvaneTerminalDark") : QStringLiteral("CorvaneTerminalLight");
}

void writeScheme(const QString &folder, bool dark)
{
    const design::DesignColors colors
        = design::DesignColors::resolve(dark ? design::darkPalette() : design::lightPalette());
    // Schemes take decimal channels: a colour of red 255, green 128, blue 0 becomes "255,128,0",
    // and alpha is dropped.
    const auto rgb = [](const QColor &c) {
        return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    QString text = QStringLiteral("[General]\nDescription=%1\nOpacity=1\n\n").arg(schemeName(dark));
    // The three variants share one colour, so intense or faint output keeps the same background.
    for (const char *section : { "Background", "BackgroundIntense", "BackgroundFaint" })
        text += QStringLiteral("[%1]\nColor=%2\n\n")
                    .arg(QLatin1String(section), rgb(colors.terminalBackground));
    for (const char *section : { "Foreground", "ForegroundIntense", "ForegroundFaint" })
        text += QStringLiteral("[%1]\nColor=%2\n\n").arg(QLatin1String(section), rgb(colors.terminalText));
    // The eight colours programs ask for (ls, git, compilers); the bright ones are the same.
    const QColor table[8] = { colors.black, colors.red,    colors.green, colors.yellow,
                              colors.blue,  colors.purple, colors.teal,  colors.white };
    for (int index = 0; index < 8; ++index) {
        // Index 1 gives the sections Color1, Color1Intense and Color1Faint, all red; the table
        // must stay in ANSI order.
        for (const char *suffix : { "", "Intense", "Faint" })
            text += QStringLiteral("[Color%1%2]\nColor=%3\n\n")
                        .arg(index)
                        .arg(QLatin1String(suffix), rgb(table[index]));
    }
    QFile file(folder + QLatin1Char('/') + schemeName(dark) + QStringLiteral(".colorscheme"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

void ensureSchemes()
{
    // Static, because QTemporaryDir removes its folder on destruction and the terminals need the
    // files for the rest of the process.
    static QTemporaryDir folder;
    static bool written = false;
    if (written || !folder.isValid())
        return;
    writeScheme(folder.path(), false);
    writeScheme(folder.path(), true);
    QTermWidget::addCustomColorSchemeDir(folder.path());
    written = true;
}

} // namespace

void applyTerminalColors(QTermWidget *terminal, const QWidget *appearanceSource)
{
    if (!terminal)
        return;
    ensureSchemes();
    bool dark = false;
    switch (AppSettings::shared().terminalAppearanceMode()) {
    case AppSettings::TerminalAppearanceMode::light:
        dark = false;
        break;
    case AppSettings::TerminalAppearanceMode::dark:
        dark = true;
        break;
    case AppSettings::TerminalAppearanceMode::automatic:
        // Without a source widget the terminal's own palette decides.
        dark = design::isDarkPalette(appearanceSource ? appearanceSource->palette() : terminal->palette());
        break;
    }
    terminal->setColorScheme(schemeName(dark));
    terminal->update();
}

} // namespace corvane
