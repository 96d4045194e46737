/*
 * Shows one profile as a card of widgets and turns each user action on it into a signal. The
 * ProfileCard constructor builds the whole widget tree once; render() then copies the profile, the
 * two sign-in states and the offered models into it, and can run again at any later time. A click
 * on a swatch, icon, menu entry or button changes nothing in the card itself: the signal goes out,
 * and the new choice shows only when a later render reads it back from the profile. The avatar
 * differs in that it reads the profile directly while painting. The two account rows follow the
 * same pattern on a smaller scale, with setState() as their render step and the card forwarding
 * their signals as its own.
 */
#include "ui/preferences/ProfileCard.h"

#include "model/HexColor.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/KestoPickerView.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/preferences/FilledBox.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/profiles/AddProfileSheetView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using preferences::textLabel;
using profilecard::AuthState;

namespace {

constexpr int kAvatar = 36;
// Alpha of the disc, which is painted in the profile's own colour so that the glyph in that same
// colour stands out from it.
constexpr qreal kAvatarFill = 0.2;
constexpr qreal kAvatarGlyph = 15;
constexpr int kItemSpacing = 10;
constexpr int kSectionSpacing = 6;
// The slot is 3 wider than the 13-point mark, so a centred mark has 1.5 free on each side, and the
// texts beside it start at the same x whichever mark is shown.
constexpr int kMarkSlot = 16;
constexpr qreal kMark = 13;
constexpr int kLogo = 12;
constexpr qreal kSwatchOutline = 0.15;
constexpr qreal kIconFillChosen = 0.12;
constexpr qreal kIconFill = 0.05;
constexpr qreal kIconSymbol = 10;
// The ring reaches 3 points beyond the 20-point circle.
constexpr int kChoiceBox = 28;

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = textLabel(text, 10, QFont::Normal, true, parent);
    // The captions are whole sentences; without wrapping, the longest one would set the card's
    // minimum width.
    label->setWordWrap(true);
    return label;
}

QWidget *divider(QWidget *parent)
{
    QWidget *line = preferences::cardDivider(parent);
    // The card's column already pads its content, so the divider's own margins are dropped to let
    // the line span the full content width. This relies on cardDivider() returning a widget that
    // has a layout.
    line->layout()->setContentsMargins(0, 0, 0, 0);
    return line;
}

QPushButton *smallButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    design::followDesignFont(button, 11, QFont::Normal);
    // Inside a dialog, push buttons become auto-default and can be triggered by Enter; these must
    // react only when they are used themselves.
    button->setAutoDefault(false);
    return button;
}

// The profile's round badge: its icon, or its initial, in its colour.
class ProfileAvatar : public QWidget
{
public:
    ProfileAvatar(store::Ref<Profile> profile, QWidget *parent)
        : QWidget(parent)
        , m_profile(std::move(profile))
    {
        setFixedSize(kAvatar, kAvatar);
    }

protected:
    // Reads colour, icon and initial from the profile at each paint and caches none of them, so a
    // changed profile needs just an update() of this widget. A successfully painted icon ends the
    // event; otherwise the initial is drawn over the same disc.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = m_profile->color();
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(tint, kAvatarFill));
        painter.drawEllipse(QRectF(rect()));
        // An icon outside the list is still drawn; a name the theme lacks falls back to the initial.
        if (const auto icon = m_profile->iconName();
            icon && SymbolIcon::paint(painter, QRectF(rect()), *icon, kAvatarGlyph, tint))
            return;
        QFont font = designFont(kAvatarGlyph, QFont::DemiBold);
        font.setStyleHint(QFont::SansSerif);
        painter.setFont(font);
        painter.setPen(tint);
        painter.drawText(rect(), Qt::AlignCenter, m_profile->initial());
    }

private:
    store::Ref<Profile> m_profile;
};

// The configuration folder on one line, shortened in the middle, selectable.
class PathLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // Use this in place of setText(): the label's text is only the shortened form, while m_path
    // and the tooltip keep the full path.
    void setPath(const QString &path)
    {
        m_path = path;
        setToolTip(path);
        relayout();
    }
    QString path() const { return m_path; }
    // A QLabel normally asks for at least the width of its text. The fixed 40 lets a layout
    // squeeze the label below that, and the text is then shortened to fit.
    QSize minimumSizeHint() const override { return { 40, QLabel::minimumSizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }

private:
    // Shortens from the full m_path each time, not from the current text, so that characters
    // dropped while the label was narrow return when it widens.
    void relayout() { setText(fontMetrics().elidedText(m_path, Qt::ElideMiddle, std::max(0, width()))); }

    QString m_path;
};

QPixmap symbolPixmap(const QString &symbol, qreal size, const QColor &tint, qreal dpr)
{
    return SymbolIcon::pixmap(symbol, size, tint, dpr);
}

} // namespace

// A colour takes precedence: with one set, the button is a swatch and the symbol is ignored.
// Without one, an empty symbol means the choice that removes the icon.
ProfileChoiceButton::ProfileChoiceButton(std::optional<ProfileColor> color, QString symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_symbol(std::move(symbol))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_color)
        setToolTip(profile_color::displayName(*m_color));
    else
        setToolTip(m_symbol.isEmpty() ? tr("No icon") : m_symbol);
    // The button has no text, so the tooltip also serves as its name for assistive technology; it
    // has to be set first.
    setAccessibleName(toolTip());
}

// Called by the card's render, not by a click, so the ring marks what the profile holds. The early
// return spares a repaint for the choices that did not change.
void ProfileChoiceButton::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize ProfileChoiceButton::sizeHint() const
{
    // Together with the Fixed size policy this keeps the button at 28 by 28 in a layout. The
    // 20-point circle then has 4 points free on each side, enough for the ring's 3.
    return { kChoiceBox, kChoiceBox };
}

void ProfileChoiceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    // The conversion to QRectF matters: it gives 14, 14 for a 28-point box, whereas the integer
    // QRect::center() would give 13, 13 and shift the circle off centre.
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = diameter / 2;
    painter.setPen(Qt::NoPen);
    if (m_color) {
        // A colour whose hex text does not parse is painted in the design's blue.
        painter.setBrush(colorFromHex(profile_color::hex(*m_color)).value_or(colors.blue));
        painter.drawEllipse(centre, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(colors.primary, kSwatchOutline), 0.5));
        // The pen is 0.5 wide and centred on its path. With radius 10 the path lies at 9.75, so
        // the stroke covers 9.5 to 10 and ends exactly at the swatch's edge instead of spilling
        // over it.
        painter.drawEllipse(centre, radius - 0.25, radius - 0.25);
    } else {
        painter.setBrush(withAlpha(colors.primary, m_chosen ? kIconFillChosen : kIconFill));
        painter.drawEllipse(centre, radius, radius);
        // The symbol is painted within the circle's bounding square, from 4 to 24 on both axes in
        // a 28-point box.
        const QRectF box(centre.x() - radius, centre.y() - radius, diameter, diameter);
        if (m_symbol.isEmpty())
            SymbolIcon::paint(painter, box, QStringLiteral("slash.circle"), kIconSymbol, colors.tertiary);
        else
            SymbolIcon::paint(painter, box, m_symbol, kIconSymbol, colors.primary);
    }
    // Painted last and for both kinds, outside the circle, so the fill does not cover it.
    if (m_chosen)
        profiles::paintSelectionRing(painter, centre, colors.primary, diameter);
}

// Builds the row without any state: mark, detail, status line and state button are empty until the
// first setState(), which the card's render calls.
ProfileAccountRow::ProfileAccountRow(profilecard::AccountTool tool, QWidget *parent)
    : QWidget(parent)
    , m_tool(tool)
{
    const bool claude = tool == profilecard::AccountTool::claude;
    setObjectName(claude ? QStringLiteral("claudeRow") : QStringLiteral("chatGPTRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *slot = new QWidget(this);
    // Mark and spinner share this fixed-width slot and only one is visible at a time, so the texts
    // do not move when a check starts or ends.
    slot->setFixedWidth(kMarkSlot);
    auto *slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_mark = new QLabel(slot);
    m_mark->setObjectName(QStringLiteral("statusMark"));
    m_mark->setAlignment(Qt::AlignCenter);
    m_spinner = new ProgressSpinner(int(kMark), slot);
    m_spinner->hide();
    slotLayout->addWidget(m_mark, 0, Qt::AlignCenter);
    slotLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    row->addWidget(slot, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(5);
    auto *logo = new QLabel(this);
    const QString logoName = claude ? QStringLiteral("claude") : QStringLiteral("chatgpt");
    QPixmap picture = assetImage(logoName, kLogo, devicePixelRatioF());
    // When there is no picture asset for the tool, a symbol of the same name in the primary text
    // colour takes its place, rendered at the same size.
    if (picture.isNull())
        picture = symbolPixmap(logoName, kLogo, DesignColors::of(this).primary, devicePixelRatioF());
    logo->setPixmap(picture);
    logo->setFixedSize(kLogo, kLogo);
    line->addWidget(logo, 0, Qt::AlignVCenter);
    line->addWidget(textLabel(claude ? tr("Claude") : tr("ChatGPT"), 12, QFont::DemiBold, false, this));
    QLabel *bullet = textLabel(QStringLiteral("\u2022"), 12, QFont::Normal, false, this);
    QPalette palette = bullet->palette();
    palette.setColor(QPalette::WindowText, DesignColors::resolve(palette).tertiary);
    bullet->setPalette(palette);
    line->addWidget(bullet);
    m_detail = textLabel(QString(), 12, QFont::Normal, false, this);
    m_detail->setObjectName(QStringLiteral("accountDetail"));
    line->addWidget(m_detail, 1);
    texts->addLayout(line);
    m_statusLine = textLabel(QString(), 10, QFont::Normal, true, this);
    m_statusLine->setObjectName(QStringLiteral("accountStatusLine"));
    m_statusLine->setWordWrap(true);
    texts->addWidget(m_statusLine);
    row->addLayout(texts, 1);

    // Only the ChatGPT row gets this button. In the Claude row m_apiKey stays null, so every use
    // of it has to test for that.
    if (!claude) {
        m_apiKey = smallButton(tr("Use API Key\u2026"), this);
        m_apiKey->setObjectName(QStringLiteral("useApiKeyButton"));
        row->addWidget(m_apiKey, 0, Qt::AlignVCenter);
        connect(m_apiKey, &QPushButton::clicked, this, &ProfileAccountRow::apiKeyClicked);
    }
    m_stateButton = smallButton(QString(), this);
    m_stateButton->setObjectName(QStringLiteral("stateButton"));
    row->addWidget(m_stateButton, 0, Qt::AlignVCenter);
    // One button serves several purposes. The handler reads m_button at the moment of the click,
    // so setState() can change the meaning without reconnecting: signIn asks for a sign-in, any
    // other kind except none asks for a refresh.
    connect(m_stateButton, &QPushButton::clicked, this, [this] {
        if (m_button == profilecard::StateButton::signIn)
            Q_EMIT signInClicked();
        else if (m_button != profilecard::StateButton::none)
            Q_EMIT refreshClicked();
    });
}

// Brings every part of the row in line with the given state and keeps nothing of the previous one
// but the hidden mark's picture. The colours and the pixel ratio are looked up on each call
// because the marks are rendered to pixmaps here.
void ProfileAccountRow::setState(const AuthState &state, const std::optional<QString> &storedEmail,
                                 const std::optional<QDateTime> &loginDate)
{
    const DesignColors colors = DesignColors::of(this);
    const qreal dpr = devicePixelRatioF();
    const profilecard::StatusMark mark = profilecard::statusMark(state);
    m_spinner->setVisible(mark == profilecard::StatusMark::checking);
    m_mark->setVisible(mark != profilecard::StatusMark::checking);
    switch (mark) {
    case profilecard::StatusMark::verified:
        m_mark->setPixmap(symbolPixmap(QStringLiteral("checkmark.seal.fill"), kMark, colors.green, dpr));
        break;
    case profilecard::StatusMark::notChecked:
        m_mark->setPixmap(symbolPixmap(QStringLiteral("circle.dashed"), kMark, colors.tertiary, dpr));
        break;
    case profilecard::StatusMark::signedOut:
        m_mark->setPixmap(
            symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), kMark, colors.orange, dpr));
        break;
    case profilecard::StatusMark::unreachable:
        m_mark->setPixmap(
            symbolPixmap(QStringLiteral("questionmark.circle.fill"), kMark, colors.secondary, dpr));
        break;
    // Nothing to draw, since the spinner stands in for the mark; the old pixmap stays on the
    // hidden label.
    case profilecard::StatusMark::checking:
        break;
    }
    m_detail->setText(profilecard::accountDetail(state, storedEmail));
    const auto statusLine = profilecard::accountStatusLine(state, loginDate, m_tool);
    m_statusLine->setText(statusLine.value_or(QString()));
    // A hidden label takes no room in the layout, so a row without a status line is one line high
    // instead of keeping a blank second line.
    m_statusLine->setVisible(statusLine.has_value());
    if (m_apiKey)
        m_apiKey->setVisible(profilecard::offersApiKey(state));
    // Stored because the click handler decides by it; title and visibility come from the same
    // value, so what the button says and what it does agree.
    m_button = profilecard::stateButton(state);
    m_stateButton->setText(profilecard::stateButtonTitle(m_button));
    m_stateButton->setVisible(m_button != profilecard::StateButton::none);
}

// Creates all widgets, connects them and only then renders. Name, email, path, menus and rings
// stay empty here because render() fills them. The two position flags keep the values given here,
// and the menu entries depend on them.
ProfileCard::ProfileCard(store::Ref<Profile> profile, bool isFirst, bool isLast, AuthState claudeAuthState,
                         AuthState codexAuthState, QWidget *parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
    , m_isFirst(isFirst)
    , m_isLast(isLast)
    , m_claudeState(std::move(claudeAuthState))
    , m_codexState(std::move(codexAuthState))
{
    setObjectName(QStringLiteral("profileCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Spacing::cardPaddingH, Spacing::cardPaddingH, Spacing::cardPaddingH,
                               Spacing::cardPaddingH);
    column->setSpacing(kItemSpacing);
    // Appends a titled box to the card's column and returns it for the caller to fill. Sections
    // appear in the order of these calls, with the dividers added between them.
    const auto section = [&](const QString &title) {
        auto *box = new QVBoxLayout;
        box->setSpacing(kSectionSpacing);
        box->addWidget(textLabel(title, 11, QFont::Medium, true, this));
        column->addLayout(box);
        return box;
    };

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_avatar = new ProfileAvatar(m_profile, this);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    m_name = textLabel(QString(), 14, QFont::DemiBold, false, this);
    m_name->setObjectName(QStringLiteral("profileName"));
    nameRow->addWidget(m_name);
    auto *badge = new preferences::FilledBox(Radius::smallBadge, true, this);
    badge->setObjectName(QStringLiteral("defaultBadge"));
    badge->setText(tr("DEFAULT"));
    design::followDesignFont(badge, 9, QFont::Bold);
    badge->setContentsMargins(5, 1, 5, 1);
    QPalette badgePalette = badge->palette();
    badgePalette.setColor(QPalette::WindowText, DesignColors::resolve(badgePalette).secondary);
    badge->setPalette(badgePalette);
    // Created for every profile and only shown or hidden by render(), so a change of the default
    // profile needs no rebuilding.
    m_badge = badge;
    nameRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    m_email = textLabel(QString(), 11, QFont::Normal, true, this);
    m_email->setObjectName(QStringLiteral("profileEmail"));
    names->addWidget(m_email);
    header->addLayout(names, 1);
    m_menuButton = new KestoMenuButton(
        QStringLiteral("ellipsis.circle"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()), this);
    m_menuButton->setObjectName(QStringLiteral("profileMenuButton"));
    m_menuButton->setHelp(tr("Profile actions"));
    // Filled as it opens, so it shows the card's state at that moment.
    connect(m_menuButton->contentMenu(), &QMenu::aboutToShow, this, [this] {
        // Without clearing, each opening would append another full set of entries to the same
        // menu.
        m_menuButton->contentMenu()->clear();
        fillMenu(m_menuButton->contentMenu());
    });
    header->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(divider(this));

    // Accounts.
    QVBoxLayout *accounts = section(tr("Accounts"));
    m_claudeRow = new ProfileAccountRow(profilecard::AccountTool::claude, this);
    m_chatGPTRow = new ProfileAccountRow(profilecard::AccountTool::chatGPT, this);
    accounts->addWidget(m_claudeRow);
    accounts->addWidget(m_chatGPTRow);
    // The rows do not know which card signal they stand for. This wiring gives the same row signal
    // its Claude or Codex meaning.
    connect(m_claudeRow, &ProfileAccountRow::signInClicked, this, &ProfileCard::onClaudeSignIn);
    connect(m_claudeRow, &ProfileAccountRow::refreshClicked, this, &ProfileCard::onRefreshClaudeAuth);
    connect(m_chatGPTRow, &ProfileAccountRow::signInClicked, this, &ProfileCard::onCodexSignIn);
    connect(m_chatGPTRow, &ProfileAccountRow::refreshClicked, this, &ProfileCard::onRefreshCodexAuth);
    connect(m_chatGPTRow, &ProfileAccountRow::apiKeyClicked, this, &ProfileCard::onCodexUseApiKey);
    column->addWidget(divider(this));

    // The two model choices.
    const auto modelMenu = [&](const QString &title, const QString &text, const QString &name) {
        QVBoxLayout *box = section(title);
        auto *menu = new QComboBox(this);
        menu->setObjectName(name);
        // The menu sizes itself to its entries, so this cap keeps a long model name from
        // stretching the card.
        menu->setMaximumWidth(maxMenuWidth);
        design::followDesignFont(menu, 12, QFont::Normal);
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->addWidget(menu, 0, Qt::AlignLeft);
        box->addWidget(caption(text, this));
        return menu;
    };
    m_defaultModel = modelMenu(tr("Default Model"),
                               tr("Preselected when starting new chats in this profile. Only models from "
                                  "signed-in accounts are listed."),
                               QStringLiteral("defaultModelMenu"));
    m_commitModel = modelMenu(tr("Commit Message Model"),
                              tr("Used to generate commit titles and PR descriptions. Defaults to Sonnet 4.5 "
                                 "when Claude is signed in, otherwise GPT-5.5."),
                              QStringLiteral("commitMessageModelMenu"));
    // Connects a menu to the card signal passed as a member pointer, so both model menus share one
    // handler.
    const auto reportPick = [this](QComboBox *menu,
                                   void (ProfileCard::*signal)(const std::optional<QString> &)) {
        // The activated signal fires only when the user picks an entry, not on setCurrentIndex().
        // With currentIndexChanged, each refill in fillModelMenu() would be reported as a pick.
        connect(menu, QOverload<int>::of(&QComboBox::activated), this, [this, menu, signal](int index) {
            const QVariant value = menu->itemData(index);
            // The first entry carries a null QVariant and is reported as nullopt, meaning no model
            // of the profile's own; the others report their model id.
            Q_EMIT(this->*signal)(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
        });
    };
    reportPick(m_defaultModel, &ProfileCard::onPickDefaultModel);
    reportPick(m_commitModel, &ProfileCard::onPickCommitMessageModel);
    column->addWidget(divider(this));

    // Colour.
    QVBoxLayout *colorBox = section(tr("Color"));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(4);
    // Makes one swatch for each raw text of the enum, in the enum's order. A text that does not
    // convert back falls back to blue.
    for (const char *raw : EnumTexts<ProfileColor>::raw) {
        const ProfileColor color
            = enumFromRaw<ProfileColor>(QString::fromLatin1(raw)).value_or(ProfileColor::blue);
        auto *swatch = new ProfileChoiceButton(color, QString(), this);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { Q_EMIT onPickColor(color); });
        swatches->addWidget(swatch);
        m_colors << swatch;
    }
    swatches->addStretch(1);
    colorBox->addLayout(swatches);

    // Icon.
    QVBoxLayout *iconBox = section(tr("Icon"));
    auto *icons = new QHBoxLayout;
    icons->setSpacing(4);
    // The empty string put in front of the list becomes the "No icon" choice; its click is
    // reported as nullopt, not as an empty name.
    for (const QString &symbol : QStringList { QString() } + profileIconChoices) {
        auto *choice = new ProfileChoiceButton(std::nullopt, symbol, this);
        connect(choice, &QAbstractButton::clicked, this, [this, symbol] {
            Q_EMIT onPickIcon(symbol.isEmpty() ? std::nullopt : std::optional<QString>(symbol));
        });
        icons->addWidget(choice);
        m_icons << choice;
    }
    icons->addStretch(1);
    iconBox->addLayout(icons);

    // Configuration folder.
    QVBoxLayout *folderBox = section(tr("Config Directory"));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    auto *path = new PathLabel(this);
    path->setObjectName(QStringLiteral("configDirPath"));
    design::followDesignFont(path, 11, QFont::Normal, true, true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The width hint of this label comes from its already shortened text. Ignoring it lets the
    // stretch factor decide the width; otherwise the shortened text would influence the very width
    // it is cut to.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_configDir = path;
    folderRow->addWidget(m_configDir, 1);
    m_reveal = smallButton(tr("Reveal"), this);
    m_reveal->setObjectName(QStringLiteral("revealButton"));
    m_reveal->setToolTip(tr("Show Config Dir in File Manager"));
    connect(m_reveal, &QPushButton::clicked, this, &ProfileCard::onRevealConfigDir);
    folderRow->addWidget(m_reveal);
    folderBox->addLayout(folderRow);
    folderBox->addWidget(caption(tr("CLAUDE_CONFIG_DIR set to this path when launching `claude` for projects "
                                    "assigned to this profile."),
                                 this));

    // Has to come after all the widgets exist, because render() uses them without null checks.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

// The sign-in states are the card's own copies and not part of the profile, so a change has to ask
// for a render explicitly. Equal states return early, which avoids refilling the model menus for
// nothing.
void ProfileCard::setAuthStates(const AuthState &claudeAuthState, const AuthState &codexAuthState)
{
    if (claudeAuthState == m_claudeState && codexAuthState == m_codexState)
        return;
    m_claudeState = claudeAuthState;
    m_codexState = codexAuthState;
    m_observer->render();
}

// Unlike the ellipsis button's menu, this one is filled once and does not follow later changes, so
// it should be made just before it is shown. Its lifetime is tied to the given parent.
QMenu *ProfileCard::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillMenu(menu);
    return menu;
}

// Appends to whatever the menu already holds. The entries and their enabled state follow from
// whether the profile is the default and whether the card is first or last, read at the time of
// the call.
void ProfileCard::fillMenu(QMenu *menu)
{
    using Action = profilecard::MenuEntry::Action;
    for (const profilecard::MenuEntry &entry :
         profilecard::menuEntries(m_profile->isDefault(), m_isFirst, m_isLast)) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.destructive)
            action->setProperty("destructive", true);
        // The switch only selects which signal the entry stands for; the single connection below
        // then emits it. A new action needs its own case here.
        void (ProfileCard::*signal)() = nullptr;
        switch (entry.action) {
        case Action::rename:
            signal = &ProfileCard::onRename;
            break;
        case Action::setDefault:
            signal = &ProfileCard::onSetDefault;
            break;
        case Action::moveUp:
            signal = &ProfileCard::onMoveUp;
            break;
        case Action::moveDown:
            signal = &ProfileCard::onMoveDown;
            break;
        case Action::revealConfigDir:
            signal = &ProfileCard::onRevealConfigDir;
            break;
        case Action::remove:
            signal = &ProfileCard::onDelete;
            break;
        case Action::none:
            break;
        }
        // Queued: the action may rebuild the pane, and with it this card and its menu.
        connect(
            action, &QAction::triggered, this,
            [this, signal] {
                // Since the card is the connection's context object, Qt drops the queued call if
                // the card is destroyed before it is delivered.
                Q_EMIT(this->*signal)
                ();
            },
            Qt::QueuedConnection);
    }
}

// Rebuilds the menu with the "none" entry at index 0 and the models after it. With two models and
// the second one selected, findData() gives index 2; no selection gives 0; an id that is not in
// the list gives -1, which leaves the box blank.
void ProfileCard::fillModelMenu(QComboBox *menu, const QString &noneTitle,
                                const QList<AgentModelDescriptor> &models,
                                const std::optional<QString> &selected)
{
    menu->clear();
    menu->addItem(noneTitle, QVariant());
    for (const AgentModelDescriptor &model : models)
        menu->addItem(profilecard::modelEntryTitle(model), model.id);
    // A stored model that is not offered shows no entry and stays stored.
    menu->setCurrentIndex(selected ? menu->findData(*selected) : 0);
}

// Writes all of the card's variable content from the profile and the stored sign-in states. It
// sends no signals of its own and builds no widgets, so it can be repeated freely.
void ProfileCard::render()
{
    const Profile &profile = *m_profile;
    m_name->setText(profile.name());
    m_badge->setVisible(profile.isDefault());
    m_email->setText(profilecard::headerDetail(m_claudeState, profile.accountEmail()));
    (void)profile.iconName();
    (void)profile.colorHex();
    // The avatar takes its icon and colour from the profile only while painting, so it has to be
    // told to repaint.
    m_avatar->update();

    m_claudeRow->setState(m_claudeState, profile.accountEmail(), profile.lastLoginAt());
    m_chatGPTRow->setState(m_codexState, profile.codexAccountEmail(), profile.codexLastLoginAt());

    // The offer depends on both sign-in states and on the hidden ids in the settings. It is
    // computed once, so the two menus list the same models.
    const QList<AgentModelDescriptor> models = profilecard::availableModels(
        m_claudeState, m_codexState, AppSettings::shared().hiddenModelIdsSet());
    fillModelMenu(m_defaultModel, tr("Use global default"), models, profile.defaultModelId());
    fillModelMenu(m_commitModel, tr("Use default"), models, profile.commitMessageModelId());

    const ProfileColor chosen = profilecard::selectedColor(profile.colorHex());
    for (ProfileChoiceButton *swatch : std::as_const(m_colors))
        swatch->setChosen(swatch->color() == chosen);
    const std::optional<QString> icon = profile.iconName();
    // With no icon stored, the "No icon" choice is ringed. A stored icon that is not among the
    // choices matches none of them, so no ring shows although the avatar may still draw it.
    for (ProfileChoiceButton *choice : std::as_const(m_icons))
        choice->setChosen(choice->symbol().isEmpty() ? !icon.has_value() : icon == choice->symbol());

    // The cast holds because the constructor stores a PathLabel in this QLabel pointer and nothing
    // else assigns it. Calling setText() instead would be undone by the next resize.
    static_cast<PathLabel *>(m_configDir)->setPath(profile.configDirPath());
}

// Paints only the rounded background; the child widgets paint themselves on top of it afterwards.
void ProfileCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(DesignColors::of(this).primary, Alpha::cardFill));
    painter.drawRoundedRect(QRectF(rect()), Radius::card, Radius::card);
}

} // namespace corvane
