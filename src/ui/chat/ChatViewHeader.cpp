/*
 * Lays out and paints the strip at the top of the chat column by setting frames directly, without
 * a Qt layout. Setters record what is shown in flags and then run layoutButtons(), which places
 * the whole row from those flags, the size hints and the current width. Resizes and layout
 * requests from child widgets lead to the same pass, so callers need not place anything. Clicks
 * leave as signals, and heightChanged follows when adding or removing the tab bar changes the
 * height.
 */
#include "ui/chat/ChatViewHeader.h"

#include "ui/chat/ChatTabsController.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

namespace corvane::ui {

using namespace corvane::design;

namespace {

// A one-pixel separator stroke in the palette's separator colour.
class SeparatorLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is looked up on each paint, so a new palette needs no extra handling here.
        painter.fillRect(rect(), separatorLineColor(palette()));
    }
};

} // namespace

// ---- BranchButton

BranchButton::BranchButton(QWidget *parent)
    : QAbstractButton(parent)
{
    design::followDesignFont(this, 10, QFont::Normal, true, true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Asks for room for the whole text plus two pixels of slack. layoutButtons() may grant less, and
// paintEvent() then elides.
QSize BranchButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 2, metrics.height() };
}

void BranchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Colour and disabled state are read at paint time, so nothing has to be stored or refreshed
    // when either changes.
    QColor colour = DesignColors::of(this).secondary;
    if (!isEnabled())
        colour = scaledAlpha(colour, Alpha::disabledNSButton);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

// ---- ChatViewHeader

ChatViewHeader::ChatViewHeader(QWidget *parent)
    : VisualEffectBackground(Material::headerView, parent)
{
    setObjectName(QStringLiteral("chatHeader"));
    m_sidebarToggle = makeButton(QStringLiteral("sidebar.leading"), tr("Toggle Sidebar"));
    // Hidden to match m_sidebarToggleShown, which starts false; the layout trusts the flag and not
    // the widget.
    m_sidebarToggle->hide();
    // The pane toggles fade in and out with the pane they stand for.
    m_sidebarFader = new HeaderButtonFader(m_sidebarToggle, toggleFadeMs);
    m_branchIcon = makeButton(QStringLiteral("arrow.triangle.branch"), tr("Branch"));
    m_branchIcon->setContentTint(DesignColors::of(this).secondary);

    m_titleView = new QWidget(this);
    m_chatName = new QLabel(m_titleView);
    // QLabel guesses the format by default, so a title containing markup would otherwise be
    // rendered as rich text.
    m_chatName->setTextFormat(Qt::PlainText);
    design::followDesignFont(m_chatName, 13, QFont::Medium);
    m_branchButton = new BranchButton(m_titleView);
    m_branchButton->setToolTip(tr("Click to switch branch"));
    // A new text size gives the title a new font: it is cut and laid out again for it.
    m_titleView->installEventFilter(this);
    // No frame is set by this call: layoutButtons() returns early until m_inspectorToggle exists.
    setTitle(tr("New Chat"));
    m_branchButton->setText(QStringLiteral("main"));

    m_actionRow = new QWidget(this);
    m_actionSettings = makeButton(QStringLiteral("gearshape.2.fill"), tr("Action Settings"));
    m_actionDivider = new SeparatorLine(this);
    m_actionDivider->hide();
    m_addChat = makeButton(QStringLiteral("plus.message"), tr("Add Chat to Workspace"));
    m_addChat->hide();
    m_archivedChats = makeButton(QStringLiteral("archivebox"), tr("Archived Chats"));
    m_archivedChats->hide();
    m_archivedFader = new HeaderButtonFader(m_archivedChats);
    // When the fade ends the button still has the full width it was laid out with; this further
    // pass collapses it to zero.
    connect(m_archivedFader, &HeaderButtonFader::buttonHidden, this, &ChatViewHeader::layoutButtons);
    m_openProject = makeButton(QStringLiteral("folder"), tr("Open Project"));
    m_terminal = makeButton(QStringLiteral("terminal"), tr("Toggle Terminal"));
    m_chatMenu = makeButton(QStringLiteral("ellipsis"), tr("Chat Options"));
    // Must stay the last of the laid-out widgets created here, because layoutButtons() takes a
    // non-null m_inspectorToggle as the sign that the others exist.
    m_inspectorToggle = makeButton(QStringLiteral("sidebar.trailing"), tr("Toggle Inspector"));
    m_inspectorToggle->hide();
    m_inspectorFader = new HeaderButtonFader(m_inspectorToggle, toggleFadeMs);

    connect(m_sidebarToggle, &QAbstractButton::clicked, this, &ChatViewHeader::sidebarToggleClicked);
    connect(m_branchIcon, &QAbstractButton::clicked, this, &ChatViewHeader::branchIconClicked);
    connect(m_branchButton, &QAbstractButton::clicked, this, &ChatViewHeader::branchButtonClicked);
    connect(m_actionSettings, &QAbstractButton::clicked, this, &ChatViewHeader::actionSettingsClicked);
    connect(m_addChat, &QAbstractButton::clicked, this, &ChatViewHeader::addChatClicked);
    connect(m_archivedChats, &QAbstractButton::clicked, this, &ChatViewHeader::archivedChatsClicked);
    connect(m_openProject, &QAbstractButton::clicked, this, [this] { Q_EMIT openClicked(m_openProject); });
    connect(m_terminal, &QAbstractButton::clicked, this, &ChatViewHeader::terminalClicked);
    connect(m_chatMenu, &QAbstractButton::clicked, this, [this] { Q_EMIT chatMenuClicked(m_chatMenu); });
    connect(m_inspectorToggle, &QAbstractButton::clicked, this, &ChatViewHeader::inspectorClicked);
    // The first pass that really places the row, now that all its widgets exist.
    updateTrailingButtonChain();
}

ChatViewHeader::~ChatViewHeader() = default;

// The button becomes a direct child of the header, so its frame is in header coordinates and its
// layout requests arrive in event().
KestoNSButton *ChatViewHeader::makeButton(const QString &symbol, const QString &toolTip)
{
    auto *button = new KestoNSButton(
        KestoButtonStyle::toolbar(HoverButtonSize::large, ToolbarTint::primary(), false), symbol, {}, toolTip,
        this);
    return button;
}

void ChatViewHeader::setTitle(const QString &title)
{
    // The full text is kept here because the label holds only the elided one, from which a longer
    // title could not be restored when the row widens.
    m_title = title;
    m_chatName->setToolTip(title);
    elideTitle();
}

void ChatViewHeader::elideTitle()
{
    // Cut to the width the layout gives it.
    layoutButtons();
}

int ChatViewHeader::titleWidthLimit(int room) const
{
    // The widest at the standard text size, wider with a larger one where the row has the room.
    const int scaled = qRound(titleMaxWidth * DesignScale::shared().textSizeScale());
    // The room limits only the growth beyond 250. At scale 1.2 the scaled width is 300: with 400
    // of room the result is 300, with 280 it is 280, and with 200 it is 250.
    return std::min(scaled, std::max(titleMaxWidth, room));
}

void ChatViewHeader::updateBranchLayout()
{
    layoutButtons();
}

// The flag changes at once while the button may still be fading, so the branch icon moves to its
// new place without waiting for the animation.
void ChatViewHeader::setSidebarToggleVisible(bool visible)
{
    m_sidebarToggleShown = visible;
    m_sidebarFader->setButtonVisible(visible);
    layoutButtons();
}

void ChatViewHeader::setInspectorToggleVisible(bool visible)
{
    m_inspectorToggleShown = visible;
    m_inspectorFader->setButtonVisible(visible);
    updateTrailingButtonChain();
}

// A repeated value returns early, so it neither restarts the fade nor overrides a chain state set
// through updateTrailingButtonChain().
void ChatViewHeader::setArchivedChatsVisible(bool visible)
{
    if (visible == m_archivedShown)
        return;
    m_archivedShown = visible;
    m_archivedFader->setButtonVisible(visible);
    updateTrailingButtonChain(visible);
}

// An explicit value lasts only until the next call without one, which goes back to
// m_archivedShown. Tab bar and inspector changes make such calls.
void ChatViewHeader::updateTrailingButtonChain(std::optional<bool> archivedVisible)
{
    m_archivedInChain = archivedVisible.value_or(m_archivedShown);
    layoutButtons();
}

void ChatViewHeader::setActionButtons(const QList<QPair<QString, QString>> &symbolsAndNames)
{
    // The old buttons are destroyed immediately, so pointers taken from actionButtons() before
    // this call must not be used after it.
    qDeleteAll(m_actionButtons);
    m_actionButtons.clear();
    for (int i = 0; i < symbolsAndNames.size(); ++i) {
        auto *button = new KestoNSButton(
            KestoButtonStyle::toolbar(HoverButtonSize::large, ToolbarTint::primary(), false),
            symbolsAndNames[i].first, {}, symbolsAndNames[i].second, m_actionRow);
        button->setProperty("tag", i);
        // The captured index is the position in the list passed in, so whoever handles the signal
        // must look it up in that same order.
        connect(button, &QAbstractButton::clicked, this, [this, i] { Q_EMIT actionButtonClicked(i); });
        // Qt does not show a child added to an already visible parent by itself.
        button->show();
        m_actionButtons.append(button);
    }
    m_actionDivider->setVisible(!m_actionButtons.isEmpty());
    layoutButtons();
}

// Safe to repeat: an existing bar is returned as it is, and since the height is then unchanged no
// signal goes out.
WorkspaceTabBar *ChatViewHeader::ensureTabBar()
{
    // Told only when it changes: the host lays the whole chat column out again, and a bound
    // chat's rows are measured for it.
    const int before = headerHeight();
    if (!m_tabBar) {
        m_tabBar = new WorkspaceTabBar(this);
        m_tabBar->show();
    }
    m_chatMenuShown = false;
    m_addChatShown = false;
    m_chatMenu->hide();
    m_addChat->hide();
    updateTrailingButtonChain();
    // Sent last, so that a receiver reading the header finds the flags and frames already updated.
    if (headerHeight() != before)
        Q_EMIT heightChanged(headerHeight());
    return m_tabBar;
}

// Also valid without a bar: deleting null does nothing, the two buttons are still shown and no
// height change is reported. This is where m_addChatShown becomes true, as it starts out false.
void ChatViewHeader::removeTabBar()
{
    const int before = headerHeight();
    delete m_tabBar.data();
    m_tabBar = nullptr;
    m_chatMenuShown = true;
    m_addChatShown = true;
    m_chatMenu->show();
    m_addChat->show();
    updateTrailingButtonChain();
    if (headerHeight() != before)
        Q_EMIT heightChanged(headerHeight());
}

// Works in two halves. The trailing chain goes first, each button anchored to the one on its
// right; the leading group follows, because the title's limit depends on where the trailing
// buttons ended up. Hidden buttons get frames too, which keeps the anchors defined.
void ChatViewHeader::layoutButtons()
{
    if (!m_inspectorToggle)
        return; // still being built
    const int w = width();
    // Centres on y = 26 using the preferred height: a button 28 high gets y = 12. Only the width
    // is the caller's choice, so zero collapses a button while its x still serves as an anchor.
    auto centred = [](QWidget *widget, int x, int width) {
        const int h = widget->sizeHint().height();
        widget->setGeometry(x, rowCentre - h / 2, width, h);
    };
    auto side = [](QWidget *widget) { return widget->sizeHint().width(); };

    // Trailing chain, from the right edge inwards; a hidden button of zero width keeps its gaps.
    centred(m_inspectorToggle, w - trailingEdge - side(m_inspectorToggle), side(m_inspectorToggle));
    // With a header 800 wide and buttons 28 wide, the inspector toggle sits at x = 764. The chat
    // menu then ends at 760 when the toggle is shown, or takes the edge at 792 when it is not.
    const int chatMenuRight
        = m_inspectorToggleShown ? m_inspectorToggle->geometry().left() - buttonGap : w - trailingEdge;
    centred(m_chatMenu, chatMenuRight - side(m_chatMenu), side(m_chatMenu));
    // The anchor is the leftmost shown button of the fixed right end: the chat menu, else the
    // inspector toggle, else the edge itself.
    int anchorRight = w - trailingEdge;
    if (m_chatMenuShown)
        anchorRight = m_chatMenu->geometry().left() - buttonGap;
    else if (m_inspectorToggleShown)
        anchorRight = m_inspectorToggle->geometry().left() - buttonGap;
    // A fading-out button keeps its width until its fade ends.
    const int archivedWidth = m_archivedChats->isHidden() ? 0 : side(m_archivedChats);
    const int addWidth = m_addChatShown ? side(m_addChat) : 0;
    int addRight = anchorRight;
    // The archived button gets the same frame either way; being in the chain only decides whether
    // it pushes add-chat to the left. Out of the chain, add-chat takes over the slot at once, even
    // during a fade-out.
    if (m_archivedInChain) {
        centred(m_archivedChats, anchorRight - archivedWidth, archivedWidth);
        addRight = m_archivedChats->geometry().x() - buttonGap;
    } else {
        centred(m_archivedChats, anchorRight - archivedWidth, archivedWidth);
    }
    centred(m_addChat, addRight - addWidth, addWidth);
    const int terminalRight = m_addChat->geometry().x() - buttonGap;
    centred(m_terminal, terminalRight - side(m_terminal), side(m_terminal));
    centred(m_openProject, m_terminal->geometry().x() - buttonGap - side(m_openProject), side(m_openProject));
    centred(m_actionSettings, m_openProject->geometry().x() - buttonGap - side(m_actionSettings),
            side(m_actionSettings));
    const int dividerX = m_actionSettings->geometry().x() - dividerGap - 1;
    m_actionDivider->setGeometry(dividerX, rowCentre - 10, 1, 20);
    int rowWidth = 0;
    for (KestoNSButton *button : std::as_const(m_actionButtons)) {
        const QSize hint = button->sizeHint();
        button->setGeometry(rowWidth, 0, hint.width(), hint.height());
        rowWidth += hint.width() + 4;
    }
    // Takes off the gap added after the last button: two buttons 28 wide give 64 - 4 = 60. An
    // empty list would give -4, hence the lower bound.
    rowWidth = std::max(0, rowWidth - 4);
    const int rowHeight = m_actionButtons.isEmpty() ? 0 : m_actionButtons.front()->sizeHint().height();
    m_actionRow->setGeometry(dividerX - dividerGap - rowWidth, rowCentre - rowHeight / 2, rowWidth, rowHeight);

    // Leading group, its title cut to the room the trailing buttons leave.
    centred(m_sidebarToggle, sidebarToggleX, side(m_sidebarToggle));
    // QRect::right() is x + width - 1, so the + 1 gives the true edge and 8 is the gap. A toggle
    // 28 wide at 78 puts the icon at 114; without it the icon stays at 12.
    const int branchX = m_sidebarToggleShown ? m_sidebarToggle->geometry().right() + 1 + 8 : branchIconX;
    centred(m_branchIcon, branchX, side(m_branchIcon));
    const int titleX = m_branchIcon->geometry().right() + 1 + 4;
    // An empty action row has no width, so the settings button is then the title's neighbour.
    const int trailingLeft
        = m_actionButtons.isEmpty() ? m_actionSettings->geometry().x() : m_actionRow->geometry().x();
    const int maxWidth = titleWidthLimit(trailingLeft - dividerGap - titleX);
    // Always cut from the full title, so it can grow back. In a visible header a changed text
    // makes QLabel post a layout request, which leads back here through eventFilter(); the second
    // pass sets the same text, which QLabel ignores, so the cycle ends.
    m_chatName->setText(QFontMetrics(m_chatName->font()).elidedText(m_title, Qt::ElideRight, maxWidth));
    const int nameWidth = std::min(m_chatName->sizeHint().width(), maxWidth);
    const int nameHeight = m_chatName->sizeHint().height();
    const int branchHeight = m_branchButton->sizeHint().height();
    // The two lines overlap by two pixels. A name 16 high over a branch 13 high makes a block of
    // 27, with the branch starting at y = 14.
    const int titleHeight = nameHeight - 2 + branchHeight;
    // The wider line decides, each capped at the same limit, so a long branch name cannot outgrow
    // a long title.
    const int titleWidth = std::max(nameWidth, std::min(m_branchButton->sizeHint().width(), maxWidth));
    m_titleView->setGeometry(titleX, rowCentre - titleHeight / 2, titleWidth, titleHeight);
    m_chatName->setGeometry(0, 0, titleWidth, nameHeight);
    m_branchButton->setGeometry(0, nameHeight - 2, titleWidth, branchHeight);

    if (m_tabBar)
        m_tabBar->setGeometry(0, titleRowHeight, w, tabBarHeight);
    update();
}

void ChatViewHeader::resizeEvent(QResizeEvent *event)
{
    VisualEffectBackground::resizeEvent(event);
    layoutButtons();
}

bool ChatViewHeader::event(QEvent *event)
{
    // A button's size changed (its title at a new text size): the row is laid out again.
    if (event->type() == QEvent::LayoutRequest)
        layoutButtons();
    return VisualEffectBackground::event(event);
}

// The name and the branch button are children of m_titleView, so their layout requests go there
// and not to event(); the filter picks them up.
bool ChatViewHeader::eventFilter(QObject *watched, QEvent *event)
{
    // Posted after the title's or the branch's font or text changed, never inside the change.
    if (watched == m_titleView && event->type() == QEvent::LayoutRequest)
        elideTitle();
    return VisualEffectBackground::eventFilter(watched, event);
}

void ChatViewHeader::changeEvent(QEvent *event)
{
    VisualEffectBackground::changeEvent(event);
    // The tint is a colour handed to the button once, so it has to be fetched again, unlike the
    // colours read during painting.
    if (event->type() == QEvent::PaletteChange)
        m_branchIcon->setContentTint(DesignColors::of(this).secondary);
}

void ChatViewHeader::paintEvent(QPaintEvent *event)
{
    // The base class paints first; otherwise its background would cover the bottom line.
    VisualEffectBackground::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), separatorLineColor(palette()));
}

} // namespace corvane::ui
