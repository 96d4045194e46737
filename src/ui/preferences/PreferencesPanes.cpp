/*
 * Holds the building blocks shared by the settings panes, the pointer to the installed
 * PreferencesHost, and the General, Updates and Appearance panes. Each pane's constructor reads
 * the stored values, builds cards of rows inside the column from makePaneColumn, sets its
 * controls, and only then connects them. From there a change goes straight to AppSettings,
 * UserDefaults or the host, with no apply step. That order matters: a control connected before it
 * is set would write back just because the pane was opened.
 */
#include "ui/preferences/PreferencesPanes.h"

#include "ui/design/SecondaryText.h"

#include "ui/design/PaletteFollower.h"

#include "platform/UserDefaults.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SwitchToggle.h"
#include "ui/preferences/PreferencesHost.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Null until install is called. The pointer is not owned, and nothing here deletes it, so a host
// must be taken out with install(nullptr) before it is destroyed.
PreferencesHost *g_host = nullptr;

// The rounded background behind a group of rows. It only paints; makeCard gives it its layout.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The fill is the primary text colour with the card's alpha, so it tints whatever lies
    // beneath. The colours are looked up at each paint, so nothing has to be stored or refreshed
    // when the palette changes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::withAlpha(design::DesignColors::of(this).primary, design::Alpha::cardFill));
        painter.drawRoundedRect(QRectF(rect()), design::Radius::card, design::Radius::card);
    }
};

// An empty or invalid address does nothing.
void openAddress(const QUrl &address)
{
    if (address.isValid() && !address.isEmpty())
        QDesktopServices::openUrl(address);
}

} // namespace

using preferences::textLabel;

PreferencesHost *PreferencesHost::installed()
{
    return g_host;
}

// Replaces the previous host without telling panes that are already open. GeneralPreferencesView
// asks for its addresses only while it is being built, so the host has to be in place before then
// for the link rows to appear.
void PreferencesHost::install(PreferencesHost *host)
{
    g_host = host;
}

namespace preferences {

// The parent may be null, in which case the caller has to put the label into a widget or layout
// that takes it over. With `secondary` false no text colour is set here, which leaves the caller
// free to choose one.
QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, points, weight);
    if (secondary)
        design::useSecondaryTextColor(label);
    return label;
}

// Installs a scrolling area in the pane and returns the innermost layout, to which the caller adds
// its cards. The pane must not have a layout yet, because a widget takes only one.
QVBoxLayout *makePaneColumn(QWidget *pane, int maxWidth)
{
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, which is needed as the horizontal scroll bar
    // is switched off below. Content taller than the viewport scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, design::Spacing::paneMargin, 0, design::Spacing::paneMargin);
    auto *columnWidget = new QWidget(canvas);
    columnWidget->setMaximumWidth(maxWidth);
    // Up to `maxWidth` wide, centred: the two stretches share what is left over.
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factors 1, 1000 and 1 give a narrow pane almost wholly to the column. Once the column
    // reaches its maximum, the rest is halved: with a maximum of 600 in a viewport of 1000, 200
    // stays free on each side.
    row->addStretch(1);
    row->addWidget(columnWidget, 1000, Qt::AlignTop);
    row->addStretch(1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::Spacing::paneSection);
    scroll->setWidget(canvas);
    return column;
}

// Puts the text in capitals itself, so callers pass and translate it in normal case.
QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    QLabel *label = textLabel(text.toUpper(), 11, QFont::DemiBold, true, parent);
    label->setContentsMargins(design::Spacing::sectionHeaderPaddingH, 0,
                              design::Spacing::sectionHeaderPaddingH,
                              design::Spacing::sectionHeaderPaddingBottom);
    return label;
}

// The layout has to stay a QVBoxLayout, because callers cast card->layout() to that type to add
// nested layouts. It has no margins or spacing, so each row brings its own padding and dividers
// can sit directly between rows.
QWidget *makeCard(QWidget *parent)
{
    auto *card = new Card(parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return card;
}

QWidget *settingRow(const QString &title, const QString &description, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                               design::Spacing::cardPaddingH, design::Spacing::cardPaddingV);
    layout->setSpacing(design::Spacing::cardPaddingH);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 13, QFont::DemiBold, false, row));
    QLabel *detail = textLabel(description, 11, QFont::Normal, true, row);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    // The row takes over the control, whatever parent it was made with. The caller's pointer stays
    // valid for as long as the row lives, and connections on the control are not affected.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The outer widget only supplies the side margins, so that the line is inset like the text of the
// rows.
QWidget *cardDivider(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(design::Spacing::cardPaddingH, 0, design::Spacing::cardPaddingH, 0);
    auto *line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    // autoFillBackground paints with the Window role, so the separator colour is put there, and
    // again each time the callback is given new colours.
    design::followPalette(line, [line](const design::DesignColors &colors) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, colors.separator);
        line->setPalette(palette);
    });
    layout->addWidget(line);
    return holder;
}

} // namespace preferences

// Each setting is read once here to place its control. Text fields and switches then write on
// their own, so there is nothing to save when the pane closes.
GeneralPreferencesView::GeneralPreferencesView(QWidget *parent)
    : QWidget(parent)
{
    using namespace preferences;
    AppSettings &settings = AppSettings::shared();
    UserDefaults &defaults = UserDefaults::standard();
    const QString enabledKey = QString::fromLatin1(onboardingKeys::enabled);
    // A key that was never stored counts as on, so only a stored false turns the switch off.
    const bool onboardingEnabled = !defaults.contains(enabledKey) || defaults.boolValue(enabledKey, true);

    QVBoxLayout *column = makePaneColumn(this, design::Size::paneMaxWidth);

    auto *profile = new QWidget(this);
    auto *profileLayout = new QVBoxLayout(profile);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->setSpacing(0);
    profileLayout->addWidget(sectionHeader(tr("Profile"), profile));
    QWidget *nameCard = makeCard(profile);
    auto *names = new QHBoxLayout;
    names->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                              design::Spacing::cardPaddingH, design::Spacing::cardPaddingV);
    names->setSpacing(12);
    // Makes a caption with its field below and returns the field. The captures by reference are
    // fine because the lambda is called only inside this constructor. The caption doubles as the
    // placeholder of an empty field.
    const auto nameColumn = [&](const QString &text, const QString &value) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(textLabel(text, 11, QFont::Normal, true, nameCard));
        auto *field = new QLineEdit(value, nameCard);
        field->setPlaceholderText(text);
        box->addWidget(field);
        names->addLayout(box, 1);
        return field;
    };
    // The two calls set the order from left to right, and equal stretch gives both fields the same
    // width.
    m_firstName = nameColumn(tr("First Name"), settings.firstName());
    m_lastName = nameColumn(tr("Last Name"), settings.lastName());
    static_cast<QVBoxLayout *>(nameCard->layout())->addLayout(names);
    profileLayout->addWidget(nameCard);
    column->addWidget(profile);

    // Stored as typed, key by key; setting the text above was no edit.
    connect(m_firstName, &QLineEdit::textEdited, this,
            [](const QString &text) { AppSettings::shared().setFirstName(text); });
    connect(m_lastName, &QLineEdit::textEdited, this,
            [](const QString &text) { AppSettings::shared().setLastName(text); });

    m_onboarding = new design::SwitchToggle(this);
    m_onboarding->setObjectName(QStringLiteral("onboardingSwitch"));
    // Has to come before the connection to toggled, which setChecked also triggers. Otherwise
    // opening the pane with the switch on would reset hasCompleted and bring the onboarding back.
    m_onboarding->setChecked(onboardingEnabled);
    QWidget *onboardingCard = makeCard(this);
    onboardingCard->layout()->addWidget(settingRow(
        tr("Show Onboarding on Launch"), tr("When enabled, the onboarding setup flow will appear on launch."),
        m_onboarding, onboardingCard));
    column->addWidget(onboardingCard);
    connect(m_onboarding, &QAbstractButton::toggled, this, [](bool on) {
        UserDefaults &store = UserDefaults::standard();
        // Turning the switch off writes only this key and leaves hasCompleted as it was.
        store.set(QString::fromLatin1(onboardingKeys::enabled), on);
        // Turning it back on offers the flow again at the next launch.
        if (on)
            store.set(QString::fromLatin1(onboardingKeys::hasCompleted), false);
    });

    m_hiddenFiles = new design::SwitchToggle(this);
    m_hiddenFiles->setObjectName(QStringLiteral("hiddenFilesSwitch"));
    m_hiddenFiles->setChecked(settings.showHiddenFilesInInspector());
    QWidget *hiddenCard = makeCard(this);
    hiddenCard->layout()->addWidget(settingRow(
        tr("Show Hidden Files in the Inspector"),
        tr("Display files and folders starting with a dot (e.g. .git, .env). .DS_Store is always hidden."),
        m_hiddenFiles, hiddenCard));
    column->addWidget(hiddenCard);
    // toggled also fires for changes made in code, so the position was set from the settings
    // before this connection.
    connect(m_hiddenFiles, &QAbstractButton::toggled, this,
            [](bool on) { AppSettings::shared().setShowHiddenFilesInInspector(on); });

    // A link row only where this build has the page's address.
    const PreferencesHost *host = PreferencesHost::installed();
    // Without a host both addresses are empty, and the whole card is left out below.
    const QUrl roadmap = host ? host->roadmapAddress() : QUrl();
    const QUrl donate = host ? host->donateAddress() : QUrl();
    if (!roadmap.isEmpty() || !donate.isEmpty()) {
        QWidget *links = makeCard(this);
        // Builds one row and returns its button. The address is captured by value, because a click
        // comes long after this constructor and its local addresses are gone.
        const auto linkRow
            = [&](const QString &title, const QString &text, const QString &button, const QUrl &url) {
                  auto *push = new QPushButton(button, links);
                  connect(push, &QPushButton::clicked, this, [url] { openAddress(url); });
                  links->layout()->addWidget(settingRow(title, text, push, links));
                  return push;
              };
        if (!roadmap.isEmpty())
            m_roadmap = linkRow(tr("Roadmap"), tr("See what's planned, in progress, and recently shipped."),
                                tr("View Roadmap"), roadmap);
        // A divider is needed only between two rows, so both addresses must be there.
        if (!roadmap.isEmpty() && !donate.isEmpty())
            links->layout()->addWidget(preferences::cardDivider(links));
        if (!donate.isEmpty())
            m_donate = linkRow(tr("Donate"), tr("Support Corvane's development with a donation."),
                               tr("Donate"), donate);
        column->addWidget(links);
    }
    column->addStretch(1);
}

// Unlike the addresses in the General pane, the host is asked for again whenever a control is
// used. With none installed, the controls stay usable but have no effect.
UpdatesPreferencesView::UpdatesPreferencesView(QWidget *parent)
    : QWidget(parent)
{
    using namespace preferences;
    QVBoxLayout *column = makePaneColumn(this, design::Size::paneMaxWidth);
    const PreferencesHost *host = PreferencesHost::installed();

    QWidget *settingsCard = makeCard(this);
    m_autoCheck = new design::SwitchToggle(this);
    // Off if there is no host. As this is set before the connection below, opening the pane does
    // not call setAutomaticUpdateChecks.
    m_autoCheck->setChecked(host && host->automaticUpdateChecks());
    settingsCard->layout()->addWidget(settingRow(tr("Check for Updates Automatically"),
                                                 tr("Periodically check for new versions of Corvane."),
                                                 m_autoCheck, settingsCard));
    settingsCard->layout()->addWidget(cardDivider(settingsCard));
    m_autoDownload = new design::SwitchToggle(this);
    // The switch is disabled and has no connection; the row is there for its explanation.
    m_autoDownload->setEnabled(false);
    settingsCard->layout()->addWidget(settingRow(tr("Download and Install Automatically"),
                                                 tr("Corvane offers new versions as a download page, so "
                                                    "nothing is downloaded or installed in the background."),
                                                 m_autoDownload, settingsCard));
    column->addWidget(settingsCard);
    // Looked up again at each change: the host may come or go while the window is open.
    connect(m_autoCheck, &QAbstractButton::toggled, this, [](bool on) {
        if (PreferencesHost *current = PreferencesHost::installed())
            current->setAutomaticUpdateChecks(on);
    });

    QWidget *checkCard = makeCard(this);
    m_checkNow = new QPushButton(tr("Check Now"), this);
    checkCard->layout()->addWidget(settingRow(tr("Check for Updates"),
                                              tr("Manually check if a newer version is available."),
                                              m_checkNow, checkCard));
    column->addWidget(checkCard);
    connect(m_checkNow, &QPushButton::clicked, this, [] {
        if (PreferencesHost *current = PreferencesHost::installed())
            current->checkForUpdates();
    });
    column->addStretch(1);
}

// A checkable button that paints itself. It does not uncheck its neighbours:
// AppearancePreferencesView::refreshButtons sets the state of the whole group. The fixed size
// policy makes sizeHint the actual size in a layout.
AppearanceModeButton::AppearanceModeButton(Preview preview, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_preview(preview)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Its own font, given again at each text size, makes it measure itself again.
    design::followDesignFont(this, 11, QFont::Normal);
}

// Starts from the widget's own font, so the text size carries over, and changes only the weight.
QFont AppearanceModeButton::labelFont() const
{
    QFont label = font();
    label.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    return label;
}

// Measures the label in DemiBold even when it is unchecked, so that selecting a button does not
// change its width and shift its neighbours. The wider of picture and label decides: a picture of
// 80 and a label of 95 give 95. The 8 is the gap between the two and must match the one in
// paintEvent.
QSize AppearanceModeButton::sizeHint() const
{
    QFont widest = font();
    widest.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(widest);
    return { std::max(design::Size::modePictureWidth, metrics.horizontalAdvance(text())),
             design::Size::modePictureHeight + 8 + metrics.height() };
}

// Paints in three steps: the miniature window clipped to the rounded shape, the frame around it,
// then the label. `colors` are the widget's current ones, while `light` and `dark` come from fixed
// palettes, so the Light picture looks the same when the application is dark.
void AppearanceModeButton::paintEvent(QPaintEvent *)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const design::DesignColors light = design::DesignColors::resolve(design::lightPalette());
    const design::DesignColors dark = design::DesignColors::resolve(design::darkPalette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred over a label wider than it.
    const QRectF picture((width() - design::Size::modePictureWidth) / 2.0 + 1.5, 1.5,
                         design::Size::modePictureWidth - 3, design::Size::modePictureHeight - 3);
    const qreal radius = design::Radius::card;
    QPainterPath shape;
    shape.addRoundedRect(picture, radius, radius);

    // A miniature window: its background, a sidebar strip and two text lines, in the mode's colours.
    const auto drawWindow = [&](const design::DesignColors &mode) {
        // The sidebar below is a plain rectangle; its outer corners come out round only because
        // the caller has set the shape as clip.
        painter.fillPath(shape, mode.windowBackground);
        const QRectF sidebar(picture.left(), picture.top(), picture.width() * 0.3, picture.height());
        painter.fillRect(sidebar, design::withAlpha(mode.primary, design::Alpha::hoverFill));
        painter.setPen(Qt::NoPen);
        painter.setBrush(mode.secondary);
        // For a picture 100 wide with its left edge at 0, the sidebar ends at 30 and the lines
        // start at 38. They end at 83 and 68, and the accent bar ends at 58.
        const qreal x = sidebar.right() + 8;
        painter.drawRoundedRect(QRectF(x, picture.top() + 14, picture.width() * 0.45, 5), 2.5, 2.5);
        painter.drawRoundedRect(QRectF(x, picture.top() + 26, picture.width() * 0.3, 5), 2.5, 2.5);
        // The accent comes from the widget's own colours, so both halves of the automatic picture
        // share it.
        painter.setBrush(colors.accent);
        painter.drawRoundedRect(QRectF(x, picture.top() + 40, picture.width() * 0.2, 8), 4, 4);
    };
    painter.save();
    painter.setClipPath(shape);
    switch (m_preview) {
    case Preview::light:
        drawWindow(light);
        break;
    case Preview::dark:
        drawWindow(dark);
        break;
    // The light window is painted in full first, then the dark one over the triangle below the
    // diagonal from top right to bottom left.
    case Preview::automatic: {
        drawWindow(light);
        QPainterPath half;
        half.moveTo(picture.topRight());
        half.lineTo(picture.bottomRight());
        half.lineTo(picture.bottomLeft());
        half.closeSubpath();
        // setClipPath replaces the clip set before, so the triangle is intersected with the
        // rounded shape to keep the corners round.
        painter.setClipPath(shape.intersected(half));
        drawWindow(dark);
        break;
    }
    }
    // Removes the clip before the frame is drawn. A stroke lies half outside its path, and the
    // clip would cut that half away.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    // The checked pen is 3 wide and reaches 1.5 beyond the path, which is just the inset the
    // picture was given, so the frame stays inside the area meant for the picture.
    painter.setPen(
        QPen(isChecked() ? colors.accent : design::withAlpha(colors.primary, design::Alpha::separator),
             isChecked() ? 3 : 1));
    painter.drawPath(shape);

    painter.setFont(labelFont());
    painter.setPen(isChecked() ? colors.primary : colors.secondary);
    // Starts 8 below the picture's area, as sizeHint reserved it, and spans the full width so that
    // the label is centred under the picture.
    painter.drawText(QRectF(0, design::Size::modePictureHeight + 8, width(),
                            height() - design::Size::modePictureHeight - 8),
                     Qt::AlignHCenter | Qt::AlignTop, text());
}

// Keeps the modes and the scale as members, so that a click can be compared with the current
// choice and the buttons can be redrawn from it. The two mode cards are alike and differ only in
// the setting they write.
AppearancePreferencesView::AppearancePreferencesView(QWidget *parent)
    : QWidget(parent)
    , m_mode(AppSettings::shared().appearanceMode())
    , m_terminalMode(AppSettings::shared().terminalAppearanceMode())
    , m_scale(AppSettings::shared().textSizeScale())
{
    using namespace preferences;
    using Preview = AppearanceModeButton::Preview;
    QVBoxLayout *column = makePaneColumn(this, design::Size::paneMaxWidth);

    // Builds one card and appends its three buttons to the list passed in. The signals are
    // connected further down, once both lists are full.
    const auto modeCard = [&](const QString &title, QList<AppearanceModeButton *> &buttons) {
        QWidget *card = makeCard(this);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                                design::Spacing::cardPaddingH, design::Spacing::cardPaddingV);
        row->setSpacing(design::Spacing::cardPaddingH);
        QLabel *heading = textLabel(title, 13, QFont::DemiBold, false, card);
        // At a large text size the title wraps rather than pushing the pictures over each other.
        heading->setWordWrap(true);
        row->addWidget(heading, 0, Qt::AlignTop);
        row->addStretch(1);
        auto *choices = new QHBoxLayout;
        choices->setSpacing(16);
        // The order here is a contract: index 0 is automatic, 1 light and 2 dark. The arrays of
        // modes below and refreshButtons use the same positions, so a change here must be made
        // there too.
        const std::pair<Preview, QString> options[] = { { Preview::automatic, QStringLiteral("Auto") },
                                                        { Preview::light, QStringLiteral("Light") },
                                                        { Preview::dark, QStringLiteral("Dark") } };
        for (const auto &[preview, label] : options) {
            auto *button = new AppearanceModeButton(preview, label, card);
            choices->addWidget(button);
            buttons << button;
        }
        row->addLayout(choices);
        static_cast<QVBoxLayout *>(card->layout())->addLayout(row);
        column->addWidget(card);
    };
    modeCard(tr("Appearance"), m_modeButtons);
    modeCard(tr("Terminal Appearance"), m_terminalButtons);
    const AppSettings::AppearanceMode modes[]
        = { AppSettings::AppearanceMode::system, AppSettings::AppearanceMode::light,
            AppSettings::AppearanceMode::dark };
    const AppSettings::TerminalAppearanceMode terminalModes[]
        = { AppSettings::TerminalAppearanceMode::automatic, AppSettings::TerminalAppearanceMode::light,
            AppSettings::TerminalAppearanceMode::dark };
    // Wires both groups by position. It uses clicked, not toggled, so the setChecked calls in
    // refreshButtons do not come back as a new choice.
    for (int i = 0; i < 3; ++i) {
        const auto mode = modes[i];
        const auto terminalMode = terminalModes[i];
        connect(m_modeButtons[i], &QAbstractButton::clicked, this, [this, mode] { selectMode(mode); });
        connect(m_terminalButtons[i], &QAbstractButton::clicked, this,
                [this, terminalMode] { selectTerminalMode(terminalMode); });
    }
    // Shows the stored modes; both button lists have to be complete by now.
    refreshButtons();

    QWidget *sizeCard = makeCard(this);
    auto *sizeLayout = static_cast<QVBoxLayout *>(sizeCard->layout());
    sizeLayout->setSpacing(10);
    QLabel *sizeTitle = textLabel(tr("Text Size"), 13, QFont::DemiBold, false, sizeCard);
    sizeTitle->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                                  design::Spacing::cardPaddingH, 0);
    sizeLayout->addWidget(sizeTitle);
    auto *sliderRow = new QHBoxLayout;
    sliderRow->setContentsMargins(design::Spacing::cardPaddingH, 0, design::Spacing::cardPaddingH, 0);
    sliderRow->setSpacing(8);
    sliderRow->addWidget(textLabel(tr("A"), 10, QFont::Normal, true, sizeCard));
    m_slider = new QSlider(Qt::Horizontal, sizeCard);
    // A QSlider holds whole numbers, so it counts tenths of the scale: a scale of 1.2 is position
    // 12. Rounding, not cutting, keeps a product that falls just short of a whole number from
    // losing a step.
    m_slider->setRange(int(std::lround(minimumScale * 10)), int(std::lround(maximumScale * 10)));
    m_slider->setSingleStep(1);
    // The page step equals the single step, so a click beside the handle also moves it by one
    // tenth.
    m_slider->setPageStep(1);
    // A stored scale outside the range shows at its nearest end and is not written until moved.
    m_slider->setValue(int(std::lround(std::clamp(m_scale, minimumScale, maximumScale) * 10)));
    // The handle rests on whole tenths even if the stored scale lies between two. Within the
    // range, a stored 1.25 puts it at 13, as lround takes halves upwards here, while the label
    // reads 125%.
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(textLabel(tr("A"), 18, QFont::Normal, true, sizeCard));
    sizeLayout->addLayout(sliderRow);
    // The label tells the size in force, also one the slider cannot show (its position is the
    // nearest end then).
    m_scaleLabel = textLabel(percentText(m_scale), 12, QFont::Normal, true, sizeCard);
    design::followDesignFont(m_scaleLabel, 12, QFont::Normal, true, true);
    m_scaleLabel->setAlignment(Qt::AlignHCenter);
    m_scaleLabel->setContentsMargins(0, 0, 0, design::Spacing::cardPaddingV);
    sizeLayout->addWidget(m_scaleLabel);
    column->addWidget(sizeCard);
    column->addStretch(1);

    // Every position passed while dragging is written at once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int tenths) {
        // The connection is made after the first setValue, so merely placing the handle writes
        // nothing. Position 12 becomes 1.2, and the label reads 120%.
        m_scale = tenths / 10.0;
        m_scaleLabel->setText(percentText(m_scale));
        AppSettings::shared().setTextSizeScale(m_scale);
    });
}

// 1.15 times 100 comes out just below 115 in binary and would be cut to 114; the slack lifts it to
// 115. A scale of 1.259 still reads 125%, as real fractions are dropped.
QString AppearancePreferencesView::percentText(double scale)
{
    // Truncated, with a hair of slack so that 1.1 reads 110% despite its binary form.
    return QStringLiteral("%1%").arg(static_cast<long long>(std::trunc(scale * 100 + 1e-9)));
}

// Writes the setting only if the choice has changed. The member is updated first, so it already
// holds the new mode while AppSettings handles the call.
void AppearancePreferencesView::selectMode(AppSettings::AppearanceMode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        AppSettings::shared().setAppearanceMode(mode);
    }
    // Needed even when nothing changed: a click on the checked button has already unchecked it by
    // the time clicked arrives, and this checks it again.
    refreshButtons();
}

// Works like selectMode for the terminal's own setting, and refreshes in every case for the same
// reason.
void AppearancePreferencesView::selectTerminalMode(AppSettings::TerminalAppearanceMode mode)
{
    if (mode != m_terminalMode) {
        m_terminalMode = mode;
        AppSettings::shared().setTerminalAppearanceMode(mode);
    }
    refreshButtons();
}

// Derives all six check marks from the two members, which makes each group exclusive without a
// QButtonGroup. It needs three buttons in each list, in the order automatic, light, dark.
void AppearancePreferencesView::refreshButtons()
{
    m_modeButtons[0]->setChecked(m_mode == AppSettings::AppearanceMode::system);
    m_modeButtons[1]->setChecked(m_mode == AppSettings::AppearanceMode::light);
    m_modeButtons[2]->setChecked(m_mode == AppSettings::AppearanceMode::dark);
    m_terminalButtons[0]->setChecked(m_terminalMode == AppSettings::TerminalAppearanceMode::automatic);
    m_terminalButtons[1]->setChecked(m_terminalMode == AppSettings::TerminalAppearanceMode::light);
    m_terminalButtons[2]->setChecked(m_terminalMode == AppSettings::TerminalAppearanceMode::dark);
}

} // namespace corvane
