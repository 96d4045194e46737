/*
 * Drives the pull-request section by building three alternative widget trees once and showing one
 * of them at a time. The constructor builds the trees, then hands render() to a RenderObserver.
 * Each pass reads the inspector model and its current workspace afresh, picks the content and
 * pushes texts, colours and visibility into the widgets. Palette changes and a repeating timer ask
 * the same observer for another pass. The actions change the model or the workspace record, or
 * open a window, and leave the widgets alone, so what is on screen is decided in applyStyle() and
 * render().
 */
#include "ui/sourcecontrol/PullRequestSectionView.h"

#include "model/Profile.h"
#include "model/Project.h"
#include "platform/Clock.h"
#include "platform/WebLinks.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/OverviewRules.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/CreatePRWindowController.h"
#include "ui/sourcecontrol/PullRequestStyle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
namespace S = sourcecontrol::style::Section;

namespace {

// How often the "updated … ago" text is brought up to date.
constexpr qint64 ageRefreshMs = 60'000;

void setColor(QLabel *label, const QColor &color)
{
    design::useTextTone(label, color);
}

// The card's rounded background in the bar material with a separator outline.
class CardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the path sits half a pixel inside the widget.
        // For a 100 by 40 widget the shape runs from 0.5 to 99.5 and from 0.5 to 39.5, and the
        // stroke fills exactly the outermost pixels. On the plain rect, half of the stroke would
        // be clipped.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(DesignColors::of(this).separator, 1));
        // Pen and brush colours are looked up during painting, not stored, so a repaint is enough
        // to pick up a new palette.
        painter.setBrush(
            VisualEffectBackground::fillColor(VisualEffectBackground::Material::headerView, palette()));
        painter.drawRoundedRect(shape, S::cardRadius, S::cardRadius);
    }
};

// A label on a rounded fill of its own colour: the status badge and the message rows.
class TintedBox : public QWidget
{
public:
    // The fill is the opacity given to the tint. The tint itself has no usable colour until
    // setTint() is called: applyStyle() does that for the message rows, render() for the badge.
    TintedBox(qreal radius, qreal fill, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
        , m_fill(fill)
    {
    }
    // Colours the box only. The label inside keeps its own colour, so callers set both to the same
    // one.
    void setTint(const QColor &tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // Filled without an outline, so this shape needs no half-pixel inset as the card's does.
        painter.fillPath(shape, withAlpha(m_tint, m_fill));
    }

private:
    qreal m_radius;
    qreal m_fill;
    QColor m_tint;
};

} // namespace

// The inspector model is used without a null check and is not owned, so it must be there for as
// long as the section is used. A null clock means the system clock; a passed one supplies both the
// timer and the "now" of the age text.
PullRequestSectionView::PullRequestSectionView(InspectorViewModel *inspectorVM, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_vm(inspectorVM)
    , m_clock(clock ? clock : &Clock::system())
    , m_webOpener([](const QUrl &url) { return openWebAddress(url); })
{
    setObjectName(QStringLiteral("pullRequestSection"));
    // Must come before the first render, which uses the widgets without checking them.
    build();
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
    // The age in the details line stays current.
    m_ageTimer = m_clock->schedule(
        ageRefreshMs, this, [this] { m_observer->scheduleRender(); }, true);
}

// Defined here because destroying the timer's unique_ptr needs the complete TimerHandle type,
// which the header only declares.
PullRequestSectionView::~PullRequestSectionView() = default;

// Called once, from the constructor. Texts that depend on the pull request are left empty here and
// filled by render(); names, layout and signal connections are fixed for the section's life.
void PullRequestSectionView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Content 1: the linked pull request.
    m_linked = new QWidget(this);
    auto *linked = new QVBoxLayout(m_linked);
    linked->setContentsMargins(S::contentPaddingH, S::contentPaddingV, S::contentPaddingH,
                               S::contentPaddingV);
    linked->setSpacing(S::column);
    m_card = new CardFrame(m_linked);
    m_card->setObjectName(QStringLiteral("prCard"));
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(S::cardPadding, S::cardPadding, S::cardPadding, S::cardPadding);
    card->setSpacing(S::cardSpacing);
    auto *header = new QHBoxLayout;
    header->setSpacing(S::headerSpacing);
    m_number = new QLabel(m_card);
    m_number->setObjectName(QStringLiteral("prNumber"));
    header->addWidget(m_number);
    auto *badgeBox = new TintedBox(S::badgeRadius, S::badgeFill, m_card);
    badgeBox->setObjectName(QStringLiteral("prBadge"));
    auto *badgeLayout = new QHBoxLayout(badgeBox);
    badgeLayout->setContentsMargins(S::badgePaddingH, S::badgePaddingV, S::badgePaddingH, S::badgePaddingV);
    // Must stay a direct child of the tinted box: render() reaches the box through the label's
    // parent and casts it to TintedBox.
    m_badge = new QLabel(badgeBox);
    badgeLayout->addWidget(m_badge);
    // Keeps the badge at the size of its text, so the row's spare width goes to the stretch that
    // pushes the menu to the far edge.
    badgeBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(badgeBox, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_menu = new KestoMenuButton(
        QStringLiteral("ellipsis"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary(), false), m_card);
    m_menu->setObjectName(QStringLiteral("prMenu"));
    QMenu *menu = m_menu->contentMenu();
    m_refreshAction = menu->addAction(
        SymbolIcon::icon(QStringLiteral("arrow.clockwise"), 12, palette().color(QPalette::Text)),
        QStringLiteral("Refresh"));
    connect(m_refreshAction, &QAction::triggered, this, &PullRequestSectionView::refresh);
    m_changeAction = menu->addAction(
        SymbolIcon::icon(QStringLiteral("arrow.triangle.2.circlepath"), 12, palette().color(QPalette::Text)),
        QStringLiteral("Change Pull Request\u2026"));
    connect(m_changeAction, &QAction::triggered, this, &PullRequestSectionView::openConnectPanel);
    menu->addSeparator();
    m_disconnectAction = menu->addAction(
        SymbolIcon::icon(QStringLiteral("link.badge.plus"), 12, palette().color(QPalette::Text)),
        QStringLiteral("Disconnect"));
    connect(m_disconnectAction, &QAction::triggered, this, &PullRequestSectionView::disconnect);
    header->addWidget(m_menu);
    card->addLayout(header);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("prTitle"));
    // The title comes from the pull request, so it is shown literally. With the label's default
    // format, text that looks like markup could be drawn as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    card->addWidget(m_title);
    m_details = new QLabel(m_card);
    m_details->setObjectName(QStringLiteral("prDetails"));
    // Rich text lets one label mix colours and fonts. In return, whatever render() puts in here
    // has to be HTML-escaped first.
    m_details->setTextFormat(Qt::RichText);
    card->addWidget(m_details);
    linked->addWidget(m_card);

    // Builds one message row and returns it, handing its text label back through the reference so
    // the caller can keep it in a field. Only a dismissable row gets the close button. Icons and
    // colours are left to applyStyle().
    const auto messageRow = [this](QWidget *parent, QLabel *&text, bool dismissable) {
        auto *row = new TintedBox(S::messageRadius, S::messageFill, parent);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(S::messagePaddingH, S::messagePaddingV, S::messagePaddingH,
                                      S::messagePaddingV);
        rowLayout->setSpacing(S::headerSpacing);
        auto *symbol = new QLabel(row);
        // This name is the key by which applyStyle() finds the icon label. The search is made
        // inside one row, so both rows can use the same name, but the result is used unchecked, so
        // a rename has to be made in both places.
        symbol->setObjectName(QStringLiteral("symbol"));
        rowLayout->addWidget(symbol, 0, Qt::AlignVCenter);
        text = new QLabel(row);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        rowLayout->addWidget(text, 1);
        if (dismissable) {
            auto *dismiss = new QToolButton(row);
            dismiss->setObjectName(QStringLiteral("dismissError"));
            dismiss->setAutoRaise(true);
            connect(dismiss, &QToolButton::clicked, this, &PullRequestSectionView::dismissError);
            rowLayout->addWidget(dismiss);
        }
        return row;
    };
    m_warning = messageRow(m_linked, m_warningText, false);
    m_warning->setObjectName(QStringLiteral("prBranchWarning"));
    linked->addWidget(m_warning);
    m_error = messageRow(m_linked, m_errorText, true);
    m_error->setObjectName(QStringLiteral("prError"));
    linked->addWidget(m_error);

    auto *links = new QHBoxLayout;
    links->setSpacing(S::headerSpacing);
    // Has no title yet, because the title carries the pull request's number; render() sets it
    // together with the help text.
    m_open = new KestoButton(QStringLiteral("arrow.up.right.square"), QString(),
                             KestoButtonStyle::filled(FilledTone::green(), true), m_linked);
    m_open->setObjectName(QStringLiteral("openPR"));
    connect(m_open, &KestoButton::clicked, this, &PullRequestSectionView::openInBrowser);
    links->addWidget(m_open, 1);
    m_copy = new KestoButton(
        QStringLiteral("doc.on.doc"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary(), false), m_linked);
    m_copy->setObjectName(QStringLiteral("copyPRLink"));
    m_copy->setHelp(QStringLiteral("Copy PR link"));
    connect(m_copy, &KestoButton::clicked, this, &PullRequestSectionView::copyLink);
    links->addWidget(m_copy);
    linked->addLayout(links);
    layout->addWidget(m_linked);

    // Content 2: the sign-in hint.
    m_hint = new QWidget(this);
    m_hint->setObjectName(QStringLiteral("prSignInHint"));
    auto *hint = new QHBoxLayout(m_hint);
    hint->setContentsMargins(S::hintPaddingH, S::hintPaddingV, S::hintPaddingH, S::hintPaddingV);
    hint->setSpacing(S::hintSpacing);
    hint->addStretch(1);
    m_hintSymbol = new QLabel(m_hint);
    hint->addWidget(m_hintSymbol);
    m_hintText = new QLabel(QStringLiteral("Sign in to GitHub to create PRs"), m_hint);
    hint->addWidget(m_hintText);
    hint->addStretch(1);
    layout->addWidget(m_hint);

    // Content 3: create or connect.
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(S::contentPaddingH, S::contentPaddingV, S::contentPaddingH,
                                S::contentPaddingV);
    buttons->setSpacing(S::headerSpacing);
    m_createButton = new KestoButton(QStringLiteral("arrow.triangle.pull"), QStringLiteral("Create PR"),
                                     KestoButtonStyle::filled(FilledTone::purple(), true), m_buttons);
    m_createButton->setObjectName(QStringLiteral("createPR"));
    connect(m_createButton, &KestoButton::clicked, this, [this] { create(false); });
    // Create and Draft share the spare width through equal stretch factors, while Connect Existing
    // has none and keeps its own width.
    buttons->addWidget(m_createButton, 1);
    m_draftButton = new KestoButton(QStringLiteral("arrow.triangle.pull"), QStringLiteral("Draft PR"),
                                    KestoButtonStyle::filled(FilledTone::purple(), true), m_buttons);
    m_draftButton->setObjectName(QStringLiteral("draftPR"));
    connect(m_draftButton, &KestoButton::clicked, this, [this] { create(true); });
    buttons->addWidget(m_draftButton, 1);
    m_connectExisting = new KestoButton(
        QStringLiteral("link"), QStringLiteral("Connect Existing"),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary(), false), m_buttons);
    m_connectExisting->setObjectName(QStringLiteral("connectExisting"));
    m_connectExisting->setHelp(QStringLiteral("Connect an existing GitHub PR to this workspace"));
    connect(m_connectExisting, &KestoButton::clicked, this, &PullRequestSectionView::openConnectPanel);
    buttons->addWidget(m_connectExisting);
    layout->addWidget(m_buttons);
    // Has to come last, since it styles widgets from all three contents.
    applyStyle();
}

void PullRequestSectionView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The observer is still null while the constructor builds the widgets, and a palette event may
    // arrive then. Skipping it loses nothing, as the first render reads the current palette.
    if (event->type() == QEvent::PaletteChange && m_observer)
        m_observer->scheduleRender();
}

// Sets the icons, fonts and colours that do not depend on the pull request. It runs at the end of
// build() and again in each render(), so it must stay repeatable: it may replace values but not
// add widgets or connections.
void PullRequestSectionView::applyStyle()
{
    const DesignColors colors = DesignColors::of(this);
    const auto symbolOf = [](QWidget *row) { return row->findChild<QLabel *>(QStringLiteral("symbol")); };
    symbolOf(m_warning)->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                      DesignScale::scaled(S::messageFont), colors.orange));
    symbolOf(m_error)->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.octagon.fill"),
                                                    DesignScale::scaled(S::messageFont), colors.red));
    // The rows are held as QWidget because TintedBox is private to this source file. The cast is
    // unchecked and holds only as long as build() creates both rows as TintedBox.
    static_cast<TintedBox *>(m_warning)->setTint(colors.orange);
    static_cast<TintedBox *>(m_error)->setTint(colors.red);
    for (QLabel *label : { m_warningText, m_errorText })
        design::followDesignFont(label, S::messageFont, QFont::Normal);
    setColor(m_warningText, colors.orange);
    setColor(m_errorText, colors.red);
    // Only the error row was built with a close button, so a search by type finds the right one.
    if (auto *dismiss = m_error->findChild<QToolButton *>()) {
        dismiss->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), S::dismissSymbol, colors.secondary));
        dismiss->setIconSize(QSize(int(S::dismissSymbol) + 2, int(S::dismissSymbol) + 2));
    }
    m_hintSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.badge.key"),
                                               DesignScale::scaled(S::hintFont), colors.secondary));
    design::followDesignFont(m_hintText, S::hintFont, QFont::Normal);
    setColor(m_hintText, colors.secondary);
    design::followDesignFont(m_number, S::numberFont, QFont::DemiBold, true, true);
    setColor(m_number, colors.secondary);
    design::followDesignFont(m_badge, S::badgeFont, QFont::DemiBold);
    design::followDesignFont(m_title, S::titleFont, QFont::Medium);
    // Caps the wrapped title at a number of lines; with a line spacing of 16 pixels, two lines
    // would give 32, and text beyond that is cut off. It measures the label's font, so it has to
    // follow the call that sets that font.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * S::titleLines);
    design::followDesignFont(m_details, S::detailFont, QFont::Normal);
    // Replaces the plain purple style given in build() with a tinted one. The tint is made from
    // the current palette's purple, so it is set anew on each pass.
    m_draftButton->setStyle(KestoButtonStyle::filled(FilledTone::tinted(colors.purple, S::draftTint), true));
}

// The colours are passed in so the mapping needs no widget or palette. A link whose state is not
// known yet reads "Linked" in the secondary colour.
std::pair<QString, QColor> PullRequestSectionView::badge(std::optional<PullRequestState> state,
                                                         const QColor &green, const QColor &secondary,
                                                         const QColor &red, const QColor &purple)
{
    if (!state)
        return { QStringLiteral("Linked"), secondary };
    switch (*state) {
    case PullRequestState::open:
        return { QStringLiteral("Open"), green };
    case PullRequestState::draft:
        return { QStringLiteral("Draft"), secondary };
    case PullRequestState::closed:
        return { QStringLiteral("Closed"), red };
    case PullRequestState::merged:
        return { QStringLiteral("Merged"), purple };
    }
    // Reached only if the value matches none of the cases. Leaving out a default branch lets the
    // compiler warn when a new state is added without a badge.
    return { QStringLiteral("Linked"), secondary };
}

QString PullRequestSectionView::branchWarningText(const QString &head, const QString &branch)
{
    // Joined with + rather than filled into a pattern, so a percent sign in a branch name stays as
    // it is.
    return QStringLiteral("PR head `") + head + QStringLiteral("` differs from branch `") + branch
        + QStringLiteral("`.");
}

// Each author or age entry brings its own leading dot, and a dot left in first place is dropped at
// the end. With no head, author "ann" and an update time, the list starts as dot, ann, dot, age
// and is returned as ann, dot, age. With nothing known it is empty, and render() hides the line.
QStringList PullRequestSectionView::detailParts(const Workspace &workspace, const QDateTime &now)
{
    QStringList parts;
    // A head adds exactly three entries, with a dash standing in for a missing base, and render()
    // relies on those positions for its fonts and colours. A base without a head is not shown.
    if (const std::optional<QString> head = workspace.prHeadBranch())
        parts << *head << QStringLiteral("\u2192")
              << workspace.prBaseBranch().value_or(QStringLiteral("\u2014"));
    if (const std::optional<QString> author = workspace.prAuthorLogin())
        parts << QStringLiteral("\u00b7") << *author;
    if (const std::optional<QDateTime> updated = workspace.prUpdatedAt())
        parts << QStringLiteral("\u00b7")
              << QStringLiteral("updated ") + overview::relativeTimeText(*updated, now);
    // No leading separator when the head is missing.
    if (!parts.isEmpty() && parts.first() == QStringLiteral("\u00b7"))
        parts.removeFirst();
    return parts;
}

QString PullRequestSectionView::openButtonTitle(std::optional<qint64> number)
{
    return number ? QStringLiteral("Open PR #%1 on GitHub").arg(*number)
                  : QStringLiteral("Open PR on GitHub");
}

// A stored address wins over the credential check, so a linked pull request stays visible when
// signed out. Without a workspace the credential alone decides, so the buttons can be shown with
// nothing to act on; create() and openConnectPanel() therefore check for the workspace themselves.
PullRequestSectionView::Content PullRequestSectionView::content() const
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    if (workspace && workspace->prURL())
        return Content::linked;
    return m_vm->hasGitHubCredentials() ? Content::createOrConnect : Content::signInHint;
}

void PullRequestSectionView::render()
{
    const DesignColors colors = DesignColors::of(this);
    DesignScale::shared().textSizeScale();
    applyStyle();
    const Content shown = content();
    // All three tests compare the same value, so exactly one content is visible after each pass.
    m_linked->setVisible(shown == Content::linked);
    m_hint->setVisible(shown == Content::signInHint);
    m_buttons->setVisible(shown == Content::createOrConnect);
    // The menu is updated before the early return below, so its state is current even while the
    // card is hidden. Refresh is disabled during a running refresh, and choosing another pull
    // request needs a credential, while Disconnect does not.
    const bool refreshing = m_vm->isRefreshingPR();
    m_refreshAction->setText(refreshing ? QStringLiteral("Refreshing\u2026") : QStringLiteral("Refresh"));
    m_refreshAction->setEnabled(!refreshing);
    m_changeAction->setEnabled(m_vm->hasGitHubCredentials());
    const std::optional<QString> error = m_vm->prConnectError();
    // Everything after this relies on content() having found a workspace with an address; that is
    // why the workspace is used below without a null check.
    if (shown != Content::linked)
        return;

    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    const std::optional<qint64> number = workspace->prNumber();
    m_number->setVisible(number.has_value());
    m_number->setText(number ? QStringLiteral("#") + QString::number(*number) : QString());
    const auto [badgeText, badgeColor]
        = badge(workspace->prState(), colors.green, colors.secondary, colors.red, colors.purple);
    m_badge->setText(badgeText);
    setColor(m_badge, badgeColor);
    // Only the badge's box is tinted here rather than in applyStyle(), because its colour depends
    // on the pull request's state.
    static_cast<TintedBox *>(m_badge->parentWidget())->setTint(badgeColor);
    m_title->setText(workspace->prTitle().value_or(QStringLiteral("Pull Request")));

    // The details line: branches monospaced, separators and the arrow fainter.
    const QStringList parts = detailParts(*workspace, m_clock->now());
    QStringList html;
    const bool hasHead = workspace->prHeadBranch().has_value();
    for (int i = 0; i < parts.size(); ++i) {
        // With a head, the list starts with head, arrow, base: index 1 is the faint arrow, and 0
        // and 2 are the monospaced branches. Without a head those positions hold other texts, so
        // the index tests are switched off and only the dots are faint.
        const bool faint = parts.at(i) == QStringLiteral("\u00b7") || (hasHead && i == 1);
        const bool mono = hasHead && (i == 0 || i == 2);
        // The three values go in through a single arg() call, which does not search inserted text
        // again, so a branch name containing "%1" survives. The colour is written with its alpha,
        // so a translucent tone is not turned opaque.
        html << QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
                    .arg((faint ? colors.tertiary : colors.secondary).name(QColor::HexArgb),
                         mono ? QStringLiteral("font-family:monospace;") : QString(),
                         parts.at(i).toHtmlEscaped());
    }
    // Ordinary spaces in a row would collapse to one in rich text; the non-breaking ones keep the
    // gap between parts.
    m_details->setText(html.join(QStringLiteral("&nbsp;&nbsp;")));
    m_details->setVisible(!parts.isEmpty());

    // Against the branch git reports for the shown folder, which a switch made in a terminal
    // changes too; the stored one is only what the app last switched to.
    const std::optional<QString> head = workspace->prHeadBranch();
    const std::optional<QString> branch = m_vm->currentBranch();
    // Warns only when both names are known and not identical, case included. If either is missing
    // there is nothing to compare and the row stays hidden.
    const bool differs = head && branch && *head != *branch;
    m_warning->setVisible(differs);
    if (differs)
        m_warningText->setText(branchWarningText(*head, *branch));
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_open->setTitle(openButtonTitle(number));
    m_open->setHelp(workspace->prURL().value_or(QString()));
}

void PullRequestSectionView::refresh()
{
    m_vm->refreshPR(false);
}

void PullRequestSectionView::openConnectPanel()
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    if (!workspace)
        return;
    // A workspace that already has a panel gets that one brought forward. Returning here also
    // avoids connecting the handler below to the same panel a second time.
    if (auto *open = ConnectPRWindowController::openPanel(workspace->id())) {
        m_connectController = open;
        open->showInFront();
        return;
    }
    auto *controller = ConnectPRWindowController::open(workspace, window(), m_prAPIEndpoint);
    // Kept in a QPointer, which turns null once the panel is destroyed, so connectController() can
    // return null at any time.
    m_connectController = controller;
    const QPointer<PullRequestSectionView> self(this);
    // The link goes to the workspace the panel was opened for, even when another one is shown now.
    connect(controller, &ConnectPRWindowController::connectChosen, this,
            [self, workspace](const PRSummary &summary) {
                // The link is written first, and only a successful one clears the old error. The
                // section is needed just for that second step, so its pointer is tested after the
                // link call.
                if (linkChosenPullRequest(workspace, summary) && self)
                    self->m_vm->setPrConnectError(std::nullopt);
            });
}

// This name hides QObject::disconnect inside the class, so code here that wants to drop a signal
// connection must write the QObject:: prefix.
void PullRequestSectionView::disconnect()
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    if (!workspace)
        return;
    workspace->clearPullRequest();
    // Removes the message that belonged to the dropped link, so it does not appear under the next
    // pull request that is connected.
    m_vm->setPrConnectError(std::nullopt);
}

void PullRequestSectionView::openInBrowser()
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    const std::optional<QString> address = workspace ? workspace->prURL() : std::nullopt;
    if (!address)
        return;
    // Strict parsing rejects a malformed address instead of repairing it: one with a bare space in
    // its path is invalid here and nothing opens. The opener's result is not used, and an empty
    // function set through setWebOpener() would throw when called.
    const QUrl url(*address, QUrl::StrictMode);
    if (url.isValid())
        m_webOpener(url);
}

void PullRequestSectionView::copyLink()
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    // Copies the stored text exactly as it is, without the URL parsing that openInBrowser() does.
    if (const std::optional<QString> address = workspace ? workspace->prURL() : std::nullopt)
        QApplication::clipboard()->setText(*address);
}

// Create and Draft differ only in the flag passed to the model. Nothing happens unless both a
// workspace and a working directory are known.
void PullRequestSectionView::create(bool draft)
{
    const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
    const std::optional<QUrl> directory = m_vm->workingDirectory();
    if (!workspace || !directory)
        return;
    // A workspace may have no project; the model then gets a null profile and no GitHub user name.
    const store::Ref<Project> project = workspace->project();
    auto model = std::make_shared<CreatePRViewModel>(workspace, *directory, draft,
                                                     project ? project->profile() : nullptr,
                                                     project ? project->githubUsername() : std::nullopt);
    // Must be set before the next line, which moves the model into the window and leaves the local
    // pointer empty.
    model->setPRAPIEndpoint(m_prAPIEndpoint);
    CreatePRWindowController::show(std::move(model), window());
}

void PullRequestSectionView::dismissError()
{
    // Clears only the model's error; the row disappears when render() next finds none.
    m_vm->setPrConnectError(std::nullopt);
}

} // namespace corvane
