#pragma once

#include "platform/ObservableSource.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

#include <functional>

class QWidget;

namespace corvane::design {

// Corner radii.
namespace Radius {
inline constexpr qreal control = 8; // buttons, pickers, tab-bar track
inline constexpr qreal tabHighlight = 6; // selected / hovered tab
inline constexpr qreal badge = 4; // shortcut chip
inline constexpr qreal iconSquircle = 4; // squircle icons in pickers
inline constexpr qreal tabPill = 6; // workspace tab pills
inline constexpr qreal tabPillIcon = 4; // tool icon of a chat pill
inline constexpr qreal menuAnchorHighlight = 5;
inline constexpr qreal banner = 6; // automation run banner card
inline constexpr qreal card = 8; // settings cards and appearance pictures
inline constexpr qreal iconTile = 6; // a settings row's icon tile
inline constexpr qreal smallBadge = 3; // a settings row's text badge
} // namespace Radius

// Opacities.
namespace Alpha {
inline constexpr qreal hoverFill = 0.08;
inline constexpr qreal pressedFill = 0.15;
inline constexpr qreal brightness = 0.1; // filled hover (+) and press (-)
inline constexpr qreal disabledButton = 0.45; // KestoButton (filled), pickers
inline constexpr qreal disabledNSButton = 0.5; // KestoNSButton
inline constexpr qreal destructive = 0.8;
inline constexpr qreal overlayHover = 0.1; // white over a filled KestoNSButton
inline constexpr qreal overlayPressed = 0.12; // black over a filled KestoNSButton
inline constexpr qreal badgeTextOnFilled = 0.85;
inline constexpr qreal badgeChipOnFilled = 0.18;
inline constexpr qreal badgeChipOnTransparent = 0.1;
inline constexpr qreal trailingBadgeText = 0.85;
inline constexpr qreal tabTrack = 0.04;
inline constexpr qreal tabSelected = 0.2;
inline constexpr qreal profileBadgeBorder = 0.08;
inline constexpr qreal stopPulseHigh = 0.8;
inline constexpr qreal stopPulseLow = 0.4;
inline constexpr qreal secondaryText = 0.55;
inline constexpr qreal tertiaryTextLight = 0.26;
inline constexpr qreal tertiaryTextDark = 0.25;
inline constexpr qreal quaternaryText = 0.1;
inline constexpr qreal separator = 0.12;
inline constexpr qreal pulseEffectLow = 0.35; // icon opacity at the bottom of a pulse
inline constexpr qreal variableColorEffectLow = 0.55; // icon opacity at the bottom of a variable-colour cycle
inline constexpr qreal tabPillSelected = 0.1;
inline constexpr qreal tabPillHovered = 0.05;
inline constexpr qreal bannerFill = 0.06;
inline constexpr qreal cardFill = 0.06; // settings cards over the primary colour
inline constexpr qreal textBadgeFill = 0.15; // a text badge over the secondary colour
inline constexpr qreal bannerReviewFill = 0.08;
inline constexpr qreal bannerBorder = 0.25;
inline constexpr qreal bannerReviewingBorder = 0.2;
inline constexpr qreal bannerReviewBorder = 0.35;
// Materials: brightness offset from the window colour (light, dark).
inline constexpr qreal sidebarMaterialLight = -0.03;
inline constexpr qreal sidebarMaterialDark = 0.03;
inline constexpr qreal headerMaterialLight = -0.015;
inline constexpr qreal headerMaterialDark = 0.02;
} // namespace Alpha

// Spacings and paddings.
namespace Spacing {
inline constexpr int contentRow = 6;
inline constexpr int filledPaddingV = 6;
inline constexpr int filledPaddingH = 10;
inline constexpr int toolbarPaddingH = 8;
inline constexpr int badgePaddingH = 5;
inline constexpr int badgePaddingV = 2;
inline constexpr int dateRow = 4;
inline constexpr int tabBarPadding = 2;
inline constexpr int menuOffset = 2;
inline constexpr int calendarPadding = 12;
inline constexpr int pickerFilledExtraHeight = 12;
// Workspace tab bar and its pills.
inline constexpr int tabStripSpacing = 4;
inline constexpr int tabStripPadding = 8;
inline constexpr int pillInset = 8; // icon and trailing controls from the pill's edges
inline constexpr int pillGap = 4; // between icon, title and trailing controls
inline constexpr int pillControlGap = 2; // between the options and close buttons
inline constexpr int dirtyDotGap = 4; // dirty dot before the close button
// Automation run banner.
inline constexpr int bannerPadding = 10;
inline constexpr int bannerStack = 6;
inline constexpr int bannerReviewStack = 8;
inline constexpr int bannerReviewingRow = 8;
inline constexpr int bannerReviewingText = 1;
// Settings panes.
inline constexpr int paneSection = 16;
inline constexpr int paneMargin = 20;
inline constexpr int cardPaddingH = 14;
inline constexpr int cardPaddingV = 12;
inline constexpr int sectionHeaderPaddingH = 4;
inline constexpr int sectionHeaderPaddingBottom = 6;
inline constexpr int modelsPaneColumn = 20;
inline constexpr int modelRowPaddingV = 10;
} // namespace Spacing

// Fixed frame sides and base (unscaled) point sizes.
namespace Size {
inline constexpr int nsFilledIconOnlyHeight = 28;
inline constexpr int nsFilledTitledHeight = 26;
inline constexpr int tabBarHeight = 32;
inline constexpr int tabHeight = 28;
inline constexpr int spinnerStroke = 2;
inline constexpr int menuIconSquircle = 16;
inline constexpr qreal profileBadgeBorder = 0.5;
inline constexpr qreal bounceOvershoot = 1.25; // icon scale at the top of a bounce
inline constexpr qreal bounceUndershoot = 0.92;
// Base font / icon point sizes, multiplied by the text-size scale.
inline constexpr qreal titleFont = 12;
inline constexpr qreal filledIcon = 14;
inline constexpr qreal badgeFont = 10;
inline constexpr qreal trailingBadgeFont = 11;
inline constexpr qreal tabIcon = 14;
inline constexpr qreal tabPillFont = 11;
inline constexpr qreal tabPillSymbol = 10;
inline constexpr qreal filePillSymbol = 11;
inline constexpr qreal bannerTitleFont = 11;
inline constexpr qreal bannerMessageFont = 10;
inline constexpr qreal bannerIterationFont = 9;
// Workspace tab bar and its pills (frames, not scaled).
inline constexpr int minTabWidth = 120;
inline constexpr int tabAddButton = 28;
inline constexpr int tabPillIconBox = 14;
inline constexpr int tabPillControl = 20;
inline constexpr int dirtyDot = 6;
inline constexpr int feedbackMinLines = 2;
inline constexpr int feedbackMaxLines = 5;
// Fixed (unscaled) symbol sizes.
inline constexpr qreal chevron = 9;
inline constexpr qreal clearIcon = 10;
// Switch toggle.
inline constexpr int switchWidth = 32;
inline constexpr int switchHeight = 18;
inline constexpr qreal switchKnobInset = 2;
// Settings window.
inline constexpr int paneMaxWidth = 500;
inline constexpr int paneHeaderHeight = 52;
inline constexpr int modePictureHeight = 61;
inline constexpr int modePictureWidth = 88;
inline constexpr int modelsPaneMaxWidth = 560;
inline constexpr int iconTile = 28;
inline constexpr int iconTileImage = 18;
inline constexpr int toolPictureWidth = 90;
inline constexpr qreal toolPictureAspect = 28.0 / 19.0;
} // namespace Size

// Animation durations.
namespace Timing {
inline constexpr int hoverMs = 150;
inline constexpr int pressMs = 100;
inline constexpr int tabSelectionMs = 280;
inline constexpr int pulseMs = 800;
inline constexpr int spinnerRevolutionMs = 1000;
inline constexpr int bounceMs = 400;
inline constexpr int symbolEffectCycleMs = 1000;
inline constexpr int raysFadeMs = 300;
inline constexpr int raysRevolutionMs = 2000;

// Tests and the gallery turn transitions off so a state shows at once.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();
} // namespace Timing

// The inspector's Files tab: rows, their hover and drop highlights, and the tab's insets.
namespace FileRows {
inline constexpr int rowHeight = 24;
inline constexpr int indentPerDepth = 16;
inline constexpr int gap = 6; // between chevron, icon and name
inline constexpr int chevronBox = 10;
inline constexpr int iconBox = 16;
inline constexpr int paddingH = 10;
inline constexpr int paddingV = 4;
inline constexpr int dropAreaMinimum = 60;
inline constexpr qreal radius = 5;
inline constexpr qreal chevronFont = 10; // scaled
inline constexpr qreal iconFont = 13; // scaled
inline constexpr qreal nameFont = 13; // scaled
inline constexpr qreal hoverFill = 0.06;
inline constexpr qreal dropFill = 0.15;
inline constexpr qreal dropStroke = 0.5;
inline constexpr qreal dropAreaFill = 0.08;
} // namespace FileRows

// Colours resolved for one palette (light or dark).
struct DesignColors {
    bool dark = false;
    QColor primary; // label colour
    QColor secondary; // secondary label colour
    QColor tertiary; // tertiary label colour (markers, notes)
    QColor quaternary; // quaternary label colour (faint fills)
    QColor link;
    QColor accent;
    QColor blue, red, purple, teal, green, orange, yellow, pink, indigo;
    QColor separator;
    QColor windowBackground;
    QColor contentBackground;
    QColor terminalText; // "TerminalText": an embedded terminal's text and caret
    QColor terminalBackground; // "TerminalBackground": an embedded terminal's page
    QColor white = Qt::white;
    QColor black = Qt::black;

    static DesignColors resolve(const QPalette &palette);
    static DesignColors of(const QWidget *widget); // the widget's own palette
};

QColor withAlpha(QColor color, qreal alpha); // replaces the alpha
QColor scaledAlpha(QColor color, qreal alpha); // multiplies the alpha
QColor adjustBrightness(QColor color, qreal delta); // adds delta to each channel (−1…1)
bool isDarkPalette(const QPalette &palette);
// `top` painted over the opaque `ground` (alpha compositing).
QColor composited(const QColor &top, const QColor &ground);
// WCAG contrast ratio of two opaque colours (1…21).
qreal contrastRatio(const QColor &a, const QColor &b);
// `text` as it shows over `ground`, darkened (on a light ground) or lightened (on a dark one) just
// enough to read at `ratio`: for tinted texts such as orange on a pale orange card.
QColor readableOn(const QColor &text, const QColor &ground, qreal ratio = 4.5);

// Palettes used by the gallery and tests to show both appearances.
QPalette lightPalette();
QPalette darkPalette();

// The user's text-size factor, read by every control for its fonts and icon sizes (frames do not
// scale). Its source is the settings' `textSizeScale` (replaceable), re-read whenever
// "textSizeScaleChanged" is posted; setTextSizeScale() sets the value directly.
class DesignScale : public QObject
{
    Q_OBJECT
public:
    static DesignScale &shared();

    // Observable (ObservableSource): a render that read it runs again when it changes.
    double textSizeScale() const
    {
        m_changes.access();
        return m_scale;
    }
    void setTextSizeScale(double scale);

    // The source is asked once now and again on every "textSizeScaleChanged".
    void setSource(std::function<double()> source);
    void reload();

    static double scaled(qreal base) { return base * shared().textSizeScale(); }

Q_SIGNALS:
    void textSizeScaleChanged(double scale);

private:
    DesignScale();
    double m_scale = 1.0;
    std::function<double()> m_source;
    std::shared_ptr<void> m_observer;
    ObservableSource m_changes;
};

// System font at `basePoints` × text-size scale (or unscaled), as a pixel size.
QFont designFont(qreal basePoints, QFont::Weight weight = QFont::Medium, bool scaled = true,
                 bool monospaced = false);

} // namespace corvane::design
