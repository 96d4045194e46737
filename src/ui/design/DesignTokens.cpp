/*
 * Derives the colours, fonts and text-size factor that controls draw with. resolve picks light or
 * dark tones from a palette and makes the fainter text shades from its window text, while free
 * helpers blend colours and measure contrast. The size factor lives in one shared DesignScale,
 * which starts from the settings, reloads on a notification and tells readers when the value
 * changes. designFont reads it on every scaled call, so a font made earlier keeps its size until
 * it is requested again.
 */
#include "ui/design/DesignTokens.h"

#include "platform/NotificationCenter.h"
#include "services/AppSettings.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvane::design {

namespace {
// Shared by the whole process. Changing it notifies nobody; code sees the new value the next time
// it asks.
bool g_animationsEnabled = true;

// Resolved on every paint: a literal, not a parsed name.
QColor tone(QRgb rgb)
{
    return QColor(rgb);
}
} // namespace

void Timing::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

bool Timing::animationsEnabled()
{
    return g_animationsEnabled;
}

bool isDarkPalette(const QPalette &palette)
{
    // The window colour alone decides: 0xECECEC has lightness 0.93 and counts as light, 0x1E1E1E
    // has 0.12 and counts as dark.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

DesignColors DesignColors::resolve(const QPalette &palette)
{
    DesignColors c;
    c.dark = isDarkPalette(palette);
    c.primary = palette.color(QPalette::WindowText);
    // The text shades and the separator are the primary colour at lower alpha, so they follow the
    // palette's text colour and blend with whatever lies beneath.
    c.secondary = withAlpha(c.primary, Alpha::secondaryText);
    c.tertiary = withAlpha(c.primary, c.dark ? Alpha::tertiaryTextDark : Alpha::tertiaryTextLight);
    c.quaternary = withAlpha(c.primary, Alpha::quaternaryText);
    c.accent = palette.color(QPalette::Highlight);
    // The system tones in their light and dark variants.
    if (c.dark) {
        c.blue = tone(0x0A84FF);
        c.red = tone(0xFF453A);
        c.purple = tone(0xBF5AF2);
        c.teal = tone(0x40C8E0);
        c.green = tone(0x30D158);
        c.orange = tone(0xFF9F0A);
        c.yellow = tone(0xFFD60A);
        c.pink = tone(0xFF375F);
        c.indigo = tone(0x5E5CE6);
        c.link = tone(0x419CFF);
        c.terminalText = tone(0xE6E6E6);
        c.terminalBackground = tone(0x1C1C1E);
    } else {
        c.blue = tone(0x007AFF);
        c.red = tone(0xFF3B30);
        c.purple = tone(0xAF52DE);
        c.teal = tone(0x30B0C7);
        c.green = tone(0x34C759);
        c.orange = tone(0xFF9500);
        c.yellow = tone(0xFFCC00);
        c.pink = tone(0xFF2D55);
        c.indigo = tone(0x5856D6);
        c.link = tone(0x0068DA);
        c.terminalText = tone(0x1D1D1F);
        c.terminalBackground = tone(0xFFFFFF);
    }
    c.separator = withAlpha(c.primary, Alpha::separator);
    c.windowBackground = palette.color(QPalette::Window);
    c.contentBackground = palette.color(QPalette::Base);
    return c;
}

DesignColors DesignColors::of(const QWidget *widget)
{
    // Without a widget, a default-constructed palette decides.
    return resolve(widget ? widget->palette() : QPalette());
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

QColor scaledAlpha(QColor color, qreal alpha)
{
    // Clamped after multiplying, so a factor above 1 can strengthen a translucent colour up to
    // fully opaque.
    color.setAlphaF(std::clamp(color.alphaF() * alpha, 0.0, 1.0));
    return color;
}

QColor composited(const QColor &top, const QColor &ground)
{
    // Only top's alpha counts; ground's is ignored and the result is opaque. Black at alpha 0.25
    // over white gives 0.75 in each channel.
    const qreal a = top.alphaF();
    const auto mix = [a](qreal t, qreal g) { return t * a + g * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), ground.redF()), mix(top.greenF(), ground.greenF()),
                            mix(top.blueF(), ground.blueF()));
}

namespace {
qreal relativeLuminance(const QColor &color)
{
    // Undoes the sRGB gamma, because the weighted sum below is valid for linear light only. Alpha
    // plays no part, so translucent colours have to be composited first.
    const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}
} // namespace

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    // Taking the larger luminance first makes the argument order irrelevant. The 0.05 keeps the
    // divisor above zero and gives 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &text, const QColor &ground, qreal ratio)
{
    // A translucent ground is judged as if it lay on white; contrast needs two opaque colours.
    const QColor opaqueGround = composited(ground, Qt::white);
    QColor shown = composited(text, opaqueGround);
    // At luminance 0.18 black reaches 0.23 / 0.05 = 4.6 and white 1.05 / 0.23 ≈ 4.57, so either
    // target can meet the default ratio of 4.5 on its side of the limit.
    const QColor target = relativeLuminance(opaqueGround) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // Towards black or white in small steps: the hue stays recognisable.
    for (int step = 0; step < 40 && contrastRatio(shown, opaqueGround) < ratio; ++step) {
        // Each step covers 5% of the distance left, so 40 steps still leave about 13% of it. The
        // step limit ends the loop when the ratio is out of reach, and the last colour is
        // returned.
        const auto towards = [](qreal c, qreal t) { return c + (t - c) * 0.05; };
        shown
            = QColor::fromRgbF(towards(shown.redF(), target.redF()), towards(shown.greenF(), target.greenF()),
                               towards(shown.blueF(), target.blueF()));
    }
    return shown;
}

QColor adjustBrightness(QColor color, qreal delta)
{
    // Channels are clamped one by one: with delta 0.1, 0.95 becomes 1.0 while 0.5 becomes 0.6, so
    // strong shifts can change the hue.
    const auto shift = [delta](qreal v) { return std::clamp(v + delta, 0.0, 1.0); };
    QColor out = QColor::fromRgbF(shift(color.redF()), shift(color.greenF()), shift(color.blueF()));
    // fromRgbF made an opaque colour, so the input's alpha is put back.
    out.setAlphaF(color.alphaF());
    return out;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, tone(0xECECEC));
    p.setColor(QPalette::WindowText, tone(0x1D1D1F));
    p.setColor(QPalette::Base, tone(0xFFFFFF));
    p.setColor(QPalette::AlternateBase, tone(0xF5F5F5));
    p.setColor(QPalette::Text, tone(0x1D1D1F));
    p.setColor(QPalette::Button, tone(0xF2F2F2));
    p.setColor(QPalette::ButtonText, tone(0x1D1D1F));
    // The same value as the light blue tone in resolve, so accent and blue coincide under this
    // palette; the dark palette pairs them likewise.
    p.setColor(QPalette::Highlight, tone(0x007AFF));
    p.setColor(QPalette::HighlightedText, tone(0xFFFFFF));
    p.setColor(QPalette::ToolTipBase, tone(0xFFFFFF));
    p.setColor(QPalette::ToolTipText, tone(0x1D1D1F));
    p.setColor(QPalette::PlaceholderText, tone(0x8E8E93));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, tone(0x1E1E1E));
    p.setColor(QPalette::WindowText, tone(0xF2F2F7));
    p.setColor(QPalette::Base, tone(0x282828));
    p.setColor(QPalette::AlternateBase, tone(0x2F2F2F));
    p.setColor(QPalette::Text, tone(0xF2F2F7));
    p.setColor(QPalette::Button, tone(0x323232));
    p.setColor(QPalette::ButtonText, tone(0xF2F2F7));
    p.setColor(QPalette::Highlight, tone(0x0A84FF));
    p.setColor(QPalette::HighlightedText, tone(0xFFFFFF));
    p.setColor(QPalette::ToolTipBase, tone(0x2C2C2E));
    p.setColor(QPalette::ToolTipText, tone(0xF2F2F7));
    p.setColor(QPalette::PlaceholderText, tone(0x8E8E93));
    return p;
}

DesignScale::DesignScale()
    : m_source([] { return AppSettings::shared().textSizeScale(); })
{
    m_scale = m_source();
    // Written as a negated test so that NaN is replaced too, along with zero and negative values.
    if (!(m_scale > 0))
        m_scale = 1.0;
    auto token = std::make_shared<ObserverToken>(
        NotificationCenter::shared().addObserver(QStringLiteral("textSizeScaleChanged"), this,
                                                 [this](const QString &, const QVariantMap &) { reload(); }));
    // A shared_ptr<void> still destroys the token through its real type, so the header need not
    // name that type.
    m_observer = token;
}

DesignScale &DesignScale::shared()
{
    // Allocated once and never deleted, so references stay valid even while other static objects
    // are being destroyed at exit.
    static DesignScale *instance = new DesignScale();
    return *instance;
}

void DesignScale::setTextSizeScale(double scale)
{
    if (!(scale > 0))
        scale = 1.0;
    // Both values are above zero here, which the relative comparison needs to work. Setting the
    // same factor again notifies nobody.
    if (qFuzzyCompare(scale, m_scale))
        return;
    // Stored before either notification, so a reader that reacts at once gets the new factor.
    m_scale = scale;
    m_changes.notifyChanged();
    Q_EMIT textSizeScaleChanged(m_scale);
}

void DesignScale::setSource(std::function<double()> source)
{
    // An empty function is accepted: reload then leaves the current factor as it is.
    m_source = std::move(source);
    reload();
}

void DesignScale::reload()
{
    if (m_source)
        setTextSizeScale(m_source());
}

namespace {
// Code lines up when every glyph advances alike. (QFontInfo::fixedPitch() is not the test: Qt
// reports it false for some monospaced families, Noto Sans Mono among them.)
bool advancesAlike(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // A narrow and a wide letter stand in for the whole font; equal advances are taken as
    // monospaced.
    return qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char('i')),
                         metrics.horizontalAdvance(QLatin1Char('W')));
}

// Some platform plugins (offscreen, no desktop theme) answer the general font for the fixed one;
// code must still line up, so fall back to the fontconfig "monospace" family.
QFont monospacedSystemFont()
{
    // Decided on the first call and kept, so a later change of the system's fixed font is not
    // picked up.
    static const QFont font = [] {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (advancesAlike(fixed))
            return fixed;
        QFont fallback(QStringLiteral("monospace"));
        fallback.setStyleHint(QFont::TypeWriter);
        fallback.setFixedPitch(true);
        return fallback;
    }();
    return font;
}

// Asked for on every row render; the platform's answer goes through fontconfig each time.
QFont generalSystemFont()
{
    static const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return font;
}
} // namespace

QFont designFont(qreal basePoints, QFont::Weight weight, bool scaled, bool monospaced)
{
    // A copy, so the size and weight set below do not alter the cached font.
    QFont font = monospaced ? monospacedSystemFont() : generalSystemFont();
    const qreal size = scaled ? DesignScale::scaled(basePoints) : basePoints;
    // Rounds to whole pixels, 11 × 1.25 = 13.75 becoming 14, and stays at 1 or more because Qt
    // rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

} // namespace corvane::design
