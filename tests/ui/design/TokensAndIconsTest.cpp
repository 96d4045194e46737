/*
 * Checks the design layer against fixed numbers: colours resolved from light and dark palettes,
 * button sizes, scaled fonts, and symbols rendered to images whose pixels are then read. The
 * palette and the symbol search paths are shared by the whole process, so a test that points the
 * paths at a temporary folder puts the old list back at its end. The last tests work from the
 * application's own sources: a scan collects the symbol names used there, and each name found is
 * drawn and measured. They therefore need the source tree and an icon theme under /usr/share/icons
 * when they run.
 */
#include "DesignTestSupport.h"
#include "InkPixels.h"

#include "platform/Log.h"
#include "ui/design/Appearance.h"
#include "ui/design/ButtonStyle.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>

using namespace corvane;
using namespace corvane::design;

namespace {

// Adds nothing to the shared fixture; TEST_F names a suite after its fixture class, so the empty
// subclass gives these tests their own suite name.
class TokensTest : public test::DesignTest
{
};

TEST_F(TokensTest, ToneColoursFollowTheirRules)
{
    const DesignColors light = DesignColors::resolve(lightPalette());
    const DesignColors dark = DesignColors::resolve(darkPalette());
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    // The same tone must resolve differently per palette, so a tone that ignored the colours
    // passed to it would fail here.
    EXPECT_NE(FilledTone::blue().fillColor(light), FilledTone::blue().fillColor(dark));

    // Half-transparent red tinted at 0.5: the painted form multiplies, the layer form replaces.
    QColor halfRed = Qt::red;
    halfRed.setAlphaF(0.5);
    // The colour's own alpha of 0.5 times the opacity of 0.5 gives 0.25. QColor stores alpha as an
    // integer, so 0.5 does not come back exactly and the checks allow 0.01.
    EXPECT_NEAR(FilledTone::tinted(halfRed, 0.5).fillColor(light).alphaF(), 0.25, 0.01);
    // Here the opacity takes the place of the colour's own alpha, so the result stays at 0.5
    // instead of 0.25.
    EXPECT_NEAR(FilledTone::tinted(halfRed, 0.5).nsColor(light).alphaF(), 0.5, 0.01);
    // Opacity 1 equals custom; opacity 0 is transparent.
    EXPECT_EQ(FilledTone::tinted(Qt::green, 1.0).fillColor(light),
              FilledTone::custom(Qt::green).fillColor(light));
    // Just the alpha is compared, since the colour channels of a fully transparent fill can't be
    // seen.
    EXPECT_EQ(FilledTone::tinted(Qt::green, 0.0).fillColor(light).alpha(), 0);

    EXPECT_EQ(ToolbarTint::primary().contentColor(light), lightPalette().color(QPalette::WindowText));
    const QColor destructive = ToolbarTint::destructive().contentColor(light);
    EXPECT_NEAR(destructive.alphaF(), 0.8, 0.01);
    // QColor::rgb() reports full opacity whatever the alpha is, so this compares the red alone;
    // the 0.8 alpha is checked on the line before.
    EXPECT_EQ(destructive.rgb(), light.red.rgb());
    EXPECT_EQ(ToolbarTint::custom(Qt::magenta).contentColor(dark), QColor(Qt::magenta));
}

TEST_F(TokensTest, SizeTableGrowsByFourAndTwo)
{
    // The sides step by 4 and the icons by 2, which keeps an icon at half its button: 20 gives 10,
    // 32 gives 16. A new size must be added here by hand, because the loop sees just these rows.
    const struct {
        HoverButtonSize size;
        int side;
        qreal icon;
    } table[] = { { HoverButtonSize::tabItem, 20, 10 },
                  { HoverButtonSize::small, 24, 12 },
                  { HoverButtonSize::regular, 28, 14 },
                  { HoverButtonSize::large, 32, 16 } };
    for (const auto &row : table) {
        EXPECT_EQ(sideOf(row.size), row.side);
        EXPECT_EQ(iconBaseOf(row.size), row.icon);
    }
}

TEST_F(TokensTest, TextScaleFollowsTheSettingsAndScalesFonts)
{
    // The spy has to exist before the setting changes, or it would miss the one signal counted
    // below.
    QSignalSpy spy(&DesignScale::shared(), &DesignScale::textSizeScaleChanged);
    EXPECT_DOUBLE_EQ(DesignScale::shared().textSizeScale(), 1.0);
    EXPECT_EQ(designFont(12).pixelSize(), 12);
    // The scale is changed through the settings object, not on DesignScale, so the checks after it
    // also prove that the two are connected. They read the result at once, without a turn of the
    // event loop.
    settings->setTextSizeScale(1.25);
    EXPECT_DOUBLE_EQ(DesignScale::shared().textSizeScale(), 1.25);
    EXPECT_EQ(spy.count(), 1);
    // 12 times 1.25 is 15, a whole number, so this check doesn't depend on how a fraction would be
    // rounded.
    EXPECT_EQ(designFont(12).pixelSize(), 15);
    // With false as the third argument the font ignores the text scale: 9 stays 9, where scaling
    // would have given 11.25.
    EXPECT_EQ(designFont(9, QFont::DemiBold, false).pixelSize(), 9);
    // 14 times 1.25 is 17.5, and the fraction is kept; a result rounded to whole pixels would
    // fail.
    EXPECT_DOUBLE_EQ(DesignScale::scaled(14), 17.5);
}

TEST_F(TokensTest, AppearanceSwitchesThePaletteAndSeparator)
{
    // The application palette is read on the next line, so the switch must have taken effect by
    // the time this call returns.
    applyAppearance(AppSettings::AppearanceMode::dark);
    EXPECT_TRUE(DesignColors::resolve(QApplication::palette()).dark);
    // Kept as a value, because the separator colour is worked out from the current appearance and
    // the dark one can't be asked for after the switch to light.
    const QColor darkSeparator = separatorLineColor();
    applyAppearance(AppSettings::AppearanceMode::light);
    EXPECT_FALSE(DesignColors::resolve(QApplication::palette()).dark);
    EXPECT_NE(separatorLineColor(), darkSeparator);
    EXPECT_EQ(separatorLineColor(), separatorLineColor());

    VisualEffectBackground background(VisualEffectBackground::Material::sidebar);
    background.resize(20, 20);
    const QColor lightFill = background.fillColor();
    // Compares a painted pixel with the colour the widget reports, so the two can't drift apart.
    // Alpha is left out of the comparison by rgb().
    EXPECT_EQ(test::DesignTest::pixel(&background, 10, 10).rgb(), lightFill.rgb());
    // Sets the palette on this one widget while the application stays light: the fill has to
    // follow the widget's own palette, and the material must survive the change.
    background.setPalette(darkPalette());
    EXPECT_NE(background.fillColor(), lightFill);
    EXPECT_EQ(background.material(), VisualEffectBackground::Material::sidebar);
}

TEST_F(TokensTest, PopoversAndMenusUseTheContentColourNotTheToolTipOne)
{
    // A light palette in which just the tool tip colour is changed, to a pale yellow. A popover or
    // menu filled from that role would come out yellow here and no longer match Base.
    QPalette yellowTips = lightPalette();
    yellowTips.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    for (const QPalette &palette :
         { lightPalette(), darkPalette(), yellowTips, QApplication::style()->standardPalette() }) {
        for (const auto material :
             { VisualEffectBackground::Material::popover, VisualEffectBackground::Material::menu }) {
            VisualEffectBackground background(material);
            background.setPalette(palette);
            background.resize(20, 20);
            // The pixel is taken from the middle of the 20 by 20 widget, away from anything drawn
            // along its edge.
            const QColor painted = test::DesignTest::pixel(&background, 10, 10);
            EXPECT_EQ(painted.rgb(), palette.color(QPalette::Base).rgb()) << int(material);
        }
    }
}

// Hints and stand-ins: drawn in the secondary colour of whatever palette is around, and again
// after the appearance changes.
TEST_F(TokensTest, SecondaryTextIsReadableInEveryAppearance)
{
    QWidget window;
    // A plain QWidget with this set paints its background from the palette, which gives the
    // grabbed image a known colour to tell the text from.
    window.setAutoFillBackground(true);
    // The window is the label's parent and deletes it, so the label needs no cleanup of its own.
    auto *label = new QLabel(QStringLiteral("The inspector is not built yet."), &window);
    useSecondaryTextColor(label);
    window.resize(300, 40);
    label->setGeometry(0, 0, 300, 40);
    window.show();
    // Light comes first and again last, so the label is also checked when an appearance it has
    // already shown comes back after the others.
    for (const auto mode : { AppSettings::AppearanceMode::light, AppSettings::AppearanceMode::dark,
                             AppSettings::AppearanceMode::system, AppSettings::AppearanceMode::light }) {
        SCOPED_TRACE(int(mode));
        applyAppearance(mode);
        // Lets queued palette and paint events reach the label before its colour is read and the
        // window is grabbed.
        QCoreApplication::processEvents();
        const DesignColors colors = DesignColors::resolve(QApplication::palette());
        EXPECT_EQ(label->palette().color(label->foregroundRole()), colors.secondary);
        // The right palette entry isn't enough on its own: more than 20 pixels of the grab must
        // count as ink against the window background, so a label that painted nothing fails.
        EXPECT_GT(test::inkPixels(window.grab().toImage(), colors.windowBackground), 20);
    }
}

class SymbolIconTest : public test::DesignTest
{
};

TEST_F(SymbolIconTest, EveryKnownSymbolHasAThemeFile)
{
    const QStringList symbols = SymbolIcon::knownSymbols();
    // Stops the test when the list is short, because the loop over the symbols would pass without
    // checking anything if the list were empty.
    ASSERT_GT(symbols.size(), 100);
    for (const char *name : { "play.fill", "terminal", "doc.text", "chevron.up.chevron.down", "stop.fill",
                              "xmark.circle.fill", "plus", "arrow.triangle.branch" })
        EXPECT_TRUE(symbols.contains(QString::fromLatin1(name))) << name;
    for (const QString &symbol : symbols) {
        // A symbol with an empty path fails as well, since QFileInfo::exists() is false for an
        // empty name. The message then shows which theme icon the symbol stands for.
        const QString path = SymbolIcon::filePath(symbol, 16);
        EXPECT_TRUE(QFileInfo::exists(path))
            << symbol.toStdString() << " -> " << SymbolIcon::themeIconName(symbol).toStdString();
    }
}

TEST_F(SymbolIconTest, RendersTintedAtTheDevicePixelRatio)
{
    const QPixmap pm = SymbolIcon::pixmap(QStringLiteral("stop.fill"), 14, QColor(255, 0, 0), 2.0);
    ASSERT_FALSE(pm.isNull());
    // The size is given in points and the pixmap in device pixels: 14 at a ratio of 2.0 makes 28.
    EXPECT_EQ(pm.width(), 28);
    EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
    const QImage image = pm.toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Looks at fully opaque pixels alone. The smoothed edges are partly transparent, and
            // their colour can be off by rounding when it is read back.
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), QColor(255, 0, 0).rgb());
            }
        }
    }
    // An empty drawing would pass the loop above without one comparison; 50 of the 784 pixels is
    // enough to show that a figure is there.
    EXPECT_GT(opaque, 50);
}

TEST_F(SymbolIconTest, UnknownSymbolIsEmptyAndLoggedOnce)
{
    // Capturing begins before the first request, as the single expected line belongs to the first
    // of the three calls that ask for this name.
    LogCapture capture;
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 14, Qt::black).isNull());
    EXPECT_TRUE(SymbolIcon::icon(QStringLiteral("no.such.symbol"), 14, Qt::black).isNull());
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_FALSE(SymbolIcon::paint(p, QRectF(0, 0, 20, 20), QStringLiteral("no.such.symbol"), 14, Qt::black));
    p.end();
    // A pixmap, an icon and a direct paint have each asked for the name by now, yet just one line
    // may mention it. Without that limit a view that repaints would fill the log.
    EXPECT_EQ(capture.lines().filter(QStringLiteral("no.such.symbol")).size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("[SymbolIcon]")));
}

TEST_F(SymbolIconTest, ToolMarksAreDrawnWithoutATheme)
{
    const QStringList old = SymbolIcon::searchPaths();
    // The folder is never created, so no theme file can be found and whatever gets drawn must come
    // from the code itself.
    SymbolIcon::setSearchPaths({ tempPath(QStringLiteral("nothing")) });
    for (const char *mark : { "claude", "chatgpt" }) {
        const QImage image
            = SymbolIcon::pixmap(QString::fromLatin1(mark), 14, QColor(200, 80, 40), 2.0).toImage();
        ASSERT_FALSE(image.isNull()) << mark;
        EXPECT_EQ(image.width(), 28) << mark;
        // Counts opaque pixels whose red is 200, the red of the tint passed in, so a mark drawn in
        // some other colour is not counted.
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 200)
                    ++tinted;
        EXPECT_GT(tinted, 40) << mark;
        // The ring's centre is open; the asterisk's is covered.
        const QRgb centre = image.pixel(14, 14);
        // Both sides are true or false, so one line covers both marks: the second must be clear at
        // (14, 14), the middle of the 28 pixels, and the first must not be.
        EXPECT_EQ(qAlpha(centre) == 0, QLatin1String(mark) == QLatin1String("chatgpt")) << mark;
    }
    SymbolIcon::setSearchPaths(old);
}

TEST_F(SymbolIconTest, MissingThemeGivesEmptyIcons)
{
    const QStringList old = SymbolIcon::searchPaths();
    SymbolIcon::setSearchPaths({ tempPath(QStringLiteral("nothing")) });
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("play.fill"), 14, Qt::black).isNull());
    // The same symbol is asked for again under the old paths. An empty result remembered from the
    // other folder would make the next check fail.
    SymbolIcon::setSearchPaths(old);
    EXPECT_FALSE(SymbolIcon::pixmap(QStringLiteral("play.fill"), 14, Qt::black).isNull());
}

TEST_F(SymbolIconTest, ThemeFilesArePickedBySizeInContextOrder)
{
    const QStringList old = SymbolIcon::searchPaths();
    const QString root = tempPath(QStringLiteral("icons"));
    const QString theme = root + QStringLiteral("/breeze");
    // Creates empty files, which will do because this test asks for paths and never draws. The
    // assertion inside returns from the lambda alone, not from the test, and compiles there
    // because the lambda returns nothing.
    auto put = [&](const QString &folder, const QString &name) {
        QDir().mkpath(theme + QLatin1Char('/') + folder);
        QFile file(theme + QLatin1Char('/') + folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    put(QStringLiteral("actions/16"), QStringLiteral("dialog-error.svg"));
    put(QStringLiteral("actions/22"), QStringLiteral("dialog-error.svg"));
    // A folder for doubled resolution, there to show that it isn't picked for any of the sizes
    // below.
    put(QStringLiteral("actions/22@2x"), QStringLiteral("dialog-error.svg"));
    put(QStringLiteral("status/16"), QStringLiteral("dialog-error.svg"));
    put(QStringLiteral("status/32"), QStringLiteral("dialog-error.svg"));
    put(QStringLiteral("status/16"), QStringLiteral("window-close.svg"));
    SymbolIcon::setSearchPaths({ root });
    const QString symbol = QStringLiteral("xmark.octagon.fill");
    ASSERT_EQ(SymbolIcon::themeIconName(symbol), QStringLiteral("dialog-error"));
    // At 20 and 30 a larger file exists, and at 48 status/32 is nearer in size, yet actions/16 is
    // expected throughout: the 16 drawing is the standard one, and actions is searched before
    // status.
    const struct {
        qreal size;
        const char *file;
    } cases[] = {
        // One figure at every size (the theme draws some anew at 22); an earlier context wins.
        { 12, "actions/16" },
        { 16, "actions/16" },
        { 20, "actions/16" },
        { 30, "actions/16" },
        { 48, "actions/16" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SymbolIcon::filePath(symbol, c.size),
                  theme + QLatin1Char('/') + QLatin1String(c.file) + QStringLiteral("/dialog-error.svg"))
            << c.size;
    // This name exists under status alone, so the search has to go on to a later context when an
    // earlier one has no such file.
    EXPECT_EQ(SymbolIcon::filePath(QStringLiteral("xmark.rectangle"), 16), theme + QStringLiteral("/status/16/window-close.svg"));
    // Without the standard drawing: the smallest at or above, else the largest one-colour size
    // (from 32 on the theme draws full-colour pictures); a name drawn only large is taken as it is.
    put(QStringLiteral("status/22"), QStringLiteral("dialog-ok.svg"));
    put(QStringLiteral("actions/12"), QStringLiteral("dialog-ok.svg"));
    put(QStringLiteral("status/32"), QStringLiteral("dialog-ok.svg"));
    put(QStringLiteral("places/32"), QStringLiteral("folder.svg"));
    SymbolIcon::setSearchPaths({ root });
    const QString ok = QStringLiteral("checkmark.circle");
    ASSERT_EQ(SymbolIcon::themeIconName(ok), QStringLiteral("dialog-ok"));
    // The usable sizes are 12 and 22. A request for 10 takes 12 and one for 20 takes 22; 30 has
    // nothing above it but the 32, which is full-colour, so it goes back to 22.
    EXPECT_EQ(SymbolIcon::filePath(ok, 10), theme + QStringLiteral("/actions/12/dialog-ok.svg"));
    EXPECT_EQ(SymbolIcon::filePath(ok, 20), theme + QStringLiteral("/status/22/dialog-ok.svg"));
    EXPECT_EQ(SymbolIcon::filePath(ok, 30), theme + QStringLiteral("/status/22/dialog-ok.svg"));
    EXPECT_EQ(SymbolIcon::filePath(QStringLiteral("folder"), 16), theme + QStringLiteral("/places/32/folder.svg"));
    // A file added later under a name not yet asked for is found.
    put(QStringLiteral("actions/16"), QStringLiteral("media-playback-start.svg"));
    EXPECT_FALSE(SymbolIcon::filePath(QStringLiteral("play.fill"), 16).isEmpty());
    SymbolIcon::setSearchPaths(old);
}

} // namespace

namespace {

// Every symbol name the views use, read from the sources: a dotted lower-case literal
// ("arrow.triangle.branch"), and a plain one ("paintbrush") where its line or its function speaks
// of a symbol or an icon (the last such literal on the line: map keys stand before their symbols).
// Dotted literals that are files, notifications or git keys are not symbols.
QMap<QString, QString> symbolNamesInSources()
{
    // Group 1 catches a literal that is being compared or wrapped, such as == "folder", and the
    // loop skips those; group 2 is the name without its quotes. The raw string needs the delimiter
    // re because the pattern itself contains a parenthesis followed by a quote, which would end a
    // plain one.
    static const QRegularExpression literal(QStringLiteral(R"re((QLatin1String\(|== *)?"([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    // A line that starts with a letter in the first column and has an opening parenthesis counts
    // as the start of a function. Indented lines don't match, so a call inside a body leaves the
    // current function as it is.
    static const QRegularExpression signature(QStringLiteral(R"re(^[A-Za-z].*\()re"));
    static const QRegularExpression symbolContext(QStringLiteral("symbol|icon"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fileName(QStringLiteral(R"re(\.(json|toml|txt|py|desktop|mod|md|ya?ml|com)$)re"));
    static const QSet<QString> notSymbols { "app.launched", "chat.created", "project.created", "onboarding.completed",
                                            "credential.helper", "git.commit", "user.email", "user.name", "symbol" };
    QMap<QString, QString> names; // name -> where it was first seen
    for (const char *folder : { "src/ui", "src/app" }) {
        QDirIterator files(QStringLiteral(CORVANE_SOURCE_DIR "/") + folder, { "*.cpp", "*.h" }, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QTextStream in(&file);
            // Starts empty for each file, so the last function of one file can't lend its context
            // to the first lines of the next.
            QString function;
            for (int number = 1; !in.atEnd(); ++number) {
                const QString line = in.readLine();
                if (signature.match(line).hasMatch())
                    function = line;
                // A line is about symbols if it says so itself or if the function it belongs to
                // does, as in a function with "icon" in its signature that returns plain names.
                const bool aboutSymbols = symbolContext.match(line).hasMatch() || symbolContext.match(function).hasMatch();
                QString last;
                auto it = literal.globalMatch(line);
                while (it.hasNext()) {
                    const auto match = it.next();
                    const QString name = match.captured(2);
                    // The skip comes before last is set, so a file name or a compared literal at
                    // the end of a line doesn't displace the symbol before it.
                    if (!match.captured(1).isEmpty() || notSymbols.contains(name) || fileName.match(name).hasMatch())
                        continue;
                    last = name;
                    // A dotted name is recorded whatever its line is about. The first place wins,
                    // which keeps the reported position stable when a name is used often.
                    if (name.contains('.') && !names.contains(name))
                        names.insert(name, QStringLiteral("%1:%2").arg(file.fileName()).arg(number));
                }
                // On a line about icons that holds "terminal" and then "paintbrush", just
                // "paintbrush" is recorded. If the last literal is dotted, it is already in the
                // map and nothing happens.
                if (aboutSymbols && !last.isEmpty() && !names.contains(last))
                    names.insert(last, QStringLiteral("%1:%2").arg(file.fileName()).arg(number));
            }
        }
    }
    return names;
}

} // namespace

TEST_F(SymbolIconTest, EverySymbolTheViewsUseHasADrawing)
{
    SymbolIcon::setSearchPaths({ QStringLiteral("/usr/share/icons") });
    const QMap<QString, QString> names = symbolNamesInSources();
    // Protects against a scan that finds nothing, for instance because the source folder has
    // moved: with no names, the loop would report nothing missing.
    ASSERT_GT(names.size(), 100);
    // Two plain and two dotted names, so that both ways of recognising a symbol are shown to work
    // before the result is relied on.
    for (const char *expected : { "paintbrush", "clock.arrow.circlepath", "xmark.circle.fill", "gearshape" })
        EXPECT_TRUE(names.contains(expected)) << expected;
    QStringList missing;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QPixmap pixmap = SymbolIcon::pixmap(it.key(), 16, Qt::black);
        // Painting onto white also finds a symbol whose file loads but draws nothing, which a test
        // for a null pixmap would miss.
        QImage onWhite(16, 16, QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        // The temporary painter ends with this statement, so the image is complete when its ink is
        // counted on the next line.
        QPainter(&onWhite).drawPixmap(0, 0, pixmap);
        if (pixmap.isNull() || test::inkPixels(onWhite, Qt::white) == 0)
            missing << it.key() + " (" + QDir(CORVANE_SOURCE_DIR).relativeFilePath(it.value()) + ")";
    }
    // Comparing with an empty list prints the whole list of missing symbols, with file and line,
    // in one failure.
    EXPECT_EQ(missing, QStringList());
}

// Share of a symbol's square that its tint covers.
double coverage(const QImage &image)
{
    // A pixel counts as covered when it is more than half opaque, so faint edges are left out. In
    // a 16 by 16 image, 64 such pixels give 0.25.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    return double(covered) / (image.width() * image.height());
}

// An x in a circle is an x (the same mirrored, crossing at the centre), not a "no entry" sign; a
// clock drawn large is still a clock, not a tinted disc.
TEST_F(SymbolIconTest, CircledXAndLargeSymbolsKeepTheirShape)
{
    SymbolIcon::setSearchPaths({ QStringLiteral("/usr/share/icons") });
    for (const bool filled : { false, true }) {
        const QString name = filled ? "xmark.circle.fill" : "xmark.circle";
        SCOPED_TRACE(name.toStdString());
        const QImage image = SymbolIcon::pixmap(name, 32, Qt::black).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        const QImage mirrored = image.mirrored(true, false);
        // Counts the pixels whose alpha differs strongly from that of their mirror image. A 32 by
        // 32 image must stay under 20 of them, which leaves room for uneven edges but not for a
        // single slanted bar.
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += std::abs(qAlpha(image.pixel(x, y)) - qAlpha(mirrored.pixel(x, y))) > 128;
        EXPECT_LT(differing, image.width() * image.height() / 50) << "the same mirrored";
        // The x's centre: ink on a ring, cut out of a disc; beside it, the reverse.
        EXPECT_EQ(qAlpha(image.pixel(16, 16)) > 128, !filled);
        // Eight pixels above the centre lies between the arms of the x: empty inside the ring,
        // covered in the filled disc.
        EXPECT_EQ(qAlpha(image.pixel(16, 8)) > 128, filled);
    }
    // A solid disc filling its square would cover about 0.79 of it, so a limit of 0.5 separates it
    // from a clock drawn in lines.
    for (const qreal size : { 16.0, 48.0 }) {
        const QImage clock = SymbolIcon::pixmap("clock.arrow.circlepath", size, Qt::black).toImage();
        EXPECT_LT(coverage(clock), 0.5) << size;
    }
}

// A symbol drawn larger, as a larger text size draws it, is the same figure in one colour: never the
// theme's full-colour picture of it, which one tint turns into a solid blot.
TEST_F(SymbolIconTest, EverySymbolKeepsItsFigureAtEveryTextSize)
{
    SymbolIcon::setSearchPaths({ QStringLiteral("/usr/share/icons") });
    const QMap<QString, QString> names = symbolNamesInSources();
    ASSERT_GT(names.size(), 100);
    QStringList blots;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QImage standard = SymbolIcon::pixmap(it.key(), 16, Qt::black).toImage();
        // A symbol without a drawing is the concern of the test that lists missing ones; here
        // there is nothing to compare a larger size with.
        if (standard.isNull())
            continue;
        const double base = coverage(standard);
        // The toolbar's icons (16 points) at the text sizes the settings offer, and beyond.
        for (const qreal scale : { 1.1, 1.2, 1.3, 1.4, 1.5, 1.75, 2.0, 3.0 }) {
            const QImage larger = SymbolIcon::pixmap(it.key(), 16 * scale, Qt::black).toImage();
            // The share of the square should hardly change with size. A symbol covering 0.30 at 16
            // may reach 0.50 when larger; beyond that it counts as a blot.
            if (coverage(larger) > base + 0.2) {
                blots << QStringLiteral("%1 at %2: %3 of its square covered, %4 at 16")
                             .arg(it.key())
                             .arg(16 * scale)
                             .arg(coverage(larger), 0, 'f', 2)
                             .arg(base, 0, 'f', 2);
                // One entry per symbol is enough, and it names the smallest scale at which the
                // figure was lost.
                break;
            }
        }
    }
    EXPECT_EQ(blots, QStringList());
}
