/*
 * Draws the page that lists terminals as rows under three counts, and sends each row's clicks
 * onward. The page owns the service: showing the page refreshes it and starts the periodic
 * refresh, hiding stops that. Every change signal leads to one render(), which rereads the
 * service's list, fills the counts, picks the loading, empty or list state and reconciles the rows
 * by terminal id. A row holds its own copy of the terminal data, paints its dot and backgrounds by
 * hand behind its child widgets, and asks before stopping a process. Both classes build all their
 * widgets before the first render, which uses the pointers unchecked.
 */
#include "ui/terminals/TerminalOverviewToolView.h"

#include "ui/agents/AgentsMetricCard.h"
#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/Hairline.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

using namespace design;

namespace {

// Pixel gaps: kRowSpacing lies between a row's dot, text and actions, kRowStack between the lines
// of its text, and kListSpacing between one row and the next.
constexpr int kRowSpacing = 10;
constexpr int kRowStack = 3;
constexpr int kListSpacing = 6;
constexpr int kHoverMs = 150;
constexpr qreal kDot = 8;
// The three fills are strengths given to scaledAlpha() with the palette's primary colour, so the
// shapes take their tone from the current palette instead of a fixed grey.
constexpr qreal kIdleDotFill = 0.15;
constexpr qreal kBadgeFill = 0.06;
constexpr qreal kTagFill = 0.05;
constexpr qreal kSmallRadius = 3;

void setTextColor(QLabel *label, const QColor &color)
{
    design::useTextTone(label, color);
}

// The label is a square 4 pixels larger than the symbol, so a 14 point symbol gets an 18 by 18
// label. A fractional side is cut down, not rounded: 13.5 points give 17.5 and a side of 17. The
// size is set anew on each call, which lets the empty state's icon grow with the text scale.
void setSymbol(QLabel *label, const QString &symbol, qreal points, const QColor &color)
{
    const qreal side = points + 4;
    label->setFixedSize(int(side), int(side));
    design::showSymbolInTone(label, symbol, points, color);
}

KestoButton *toolbarButton(const QString &icon, ToolbarTint tint, QWidget *parent)
{
    return new KestoButton(icon, QString(), KestoButtonStyle::toolbar(HoverButtonSize::regular, tint),
                           parent);
}

// These three are passed to the metric cards by address. A card gets a way to look a colour up for
// a widget, not a QColor fixed when the page was built.
QColor greenOf(const QWidget *widget)
{
    return DesignColors::of(widget).green;
}
QColor orangeOf(const QWidget *widget)
{
    return DesignColors::of(widget).orange;
}
QColor blueOf(const QWidget *widget)
{
    return DesignColors::of(widget).blue;
}

QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

// ---------------------------------------------------------------------------------------------

TerminalRowView::TerminalRowView(const TerminalInfo &terminal, TerminalService *service, QWidget *parent)
    : QWidget(parent)
    , m_terminal(terminal)
    , m_service(service)
    , m_hover(new AnimatedValue(this))
{
    setObjectName(QStringLiteral("terminalRow"));
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ToolCard::paddingH, ToolCard::paddingV, ToolCard::paddingH, ToolCard::paddingV);
    row->setSpacing(kRowSpacing);
    // An empty widget that only reserves room in the layout. paintEvent() draws the status dot at
    // its geometry.
    m_dot = new QWidget(this);
    m_dot->setFixedSize(int(kDot), int(kDot));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);

    auto *stack = new QVBoxLayout;
    stack->setSpacing(kRowStack);
    // The badge and the tag below must be direct children of the row: paintEvent() draws their
    // backgrounds from geometry(), which is relative to the parent widget. The margins around
    // their text are the part of that background that stays visible.
    m_badge = new QWidget(this);
    m_badge->setObjectName(QStringLiteral("projectBadge"));
    auto *badge = new QHBoxLayout(m_badge);
    badge->setContentsMargins(6, 1, 6, 1);
    badge->setSpacing(4);
    m_badgeDot = new ProfileColorBadge(std::nullopt, 6, m_badge);
    m_project = new QLabel(m_badge);
    design::followDesignFont(m_project, 10, QFont::Medium, false);
    badge->addWidget(m_badgeDot, 0, Qt::AlignVCenter);
    badge->addWidget(m_project);
    stack->addWidget(m_badge, 0, Qt::AlignLeft);

    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    design::followDesignFont(m_name, 13, QFont::Medium, false);
    m_tag = new QLabel(this);
    m_tag->setObjectName(QStringLiteral("tag"));
    design::followDesignFont(m_tag, 9, QFont::Medium, false);
    m_tag->setContentsMargins(5, 1, 5, 1);
    nameLine->addWidget(m_name, 0, Qt::AlignVCenter);
    nameLine->addWidget(m_tag, 0, Qt::AlignVCenter);
    nameLine->addStretch(1);
    stack->addLayout(nameLine);

    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("path"));
    design::followDesignFont(m_path, 11, QFont::Normal, false, true);
    // With Ignored the label's text does not count towards the row's width. Otherwise a long
    // folder would ask for its full length and the row could not shrink to the page, while the
    // elided text depends on the width the layout hands out.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(m_path);
    row->addLayout(stack, 1);

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("actions"));
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    m_open = toolbarButton(QStringLiteral("arrow.right.circle"), ToolbarTint::primary(), m_actions);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_stop = toolbarButton(QStringLiteral("stop.circle.fill"), ToolbarTint::destructive(), m_actions);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setHelp(tr("Stop process"));
    actions->addWidget(m_open);
    actions->addWidget(m_stop);
    // Invisible actions keep their room, so hovering does not move the row's text.
    for (QWidget *widget : { m_actions, static_cast<QWidget *>(m_stop) }) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    row->addWidget(m_actions, 0, Qt::AlignVCenter);

    connect(m_open, &KestoButton::clicked, this, &TerminalRowView::open);
    connect(m_stop, &KestoButton::clicked, this, &TerminalRowView::confirmStop);
    // The observer calls the same render() as setTerminal(). It is made last because render()
    // touches every child widget created above.
    auto *observer = new ui::RenderObserver(this, [this] { render(); });
    observer->render();
}

// Replaces the whole copy, so the new data may differ in any field. The page calls this only for a
// terminal with the same id, and hover state and an open confirmation are left alone.
void TerminalRowView::setTerminal(const TerminalInfo &terminal)
{
    m_terminal = terminal;
    render();
}

void TerminalRowView::setHovered(bool hovered)
{
    // Without this return a repeated call would start the animation again towards the value it is
    // already heading for.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The background fades over kHoverMs while the buttons appear and vanish at once. paintEvent()
    // reads the running value, 0 for not hovered and 1 for fully hovered.
    m_hover->animateTo(hovered ? 1.0 : 0.0, kHoverMs, QEasingCurve::InOutQuad);
    m_actions->setVisible(hovered);
}

// Brings every child in line with m_terminal and the current palette. It can run any number of
// times, since it derives everything from stored state and keeps nothing from the last run.
void TerminalRowView::render()
{
    const DesignColors colors = DesignColors::of(this);
    m_badge->setVisible(m_terminal.projectName.has_value());
    m_project->setText(m_terminal.projectName.value_or(QString()));
    setTextColor(m_project, colors.secondary);
    m_badgeDot->setColorHex(m_terminal.profileColorHex);
    m_name->setText(m_terminal.name);
    // The tag names the workspace if there is one and falls back to the chat. A terminal with
    // workspace "api" in chat "Fix login" shows "api"; without a workspace it shows "Fix login".
    m_tag->setText(m_terminal.workspaceName.value_or(m_terminal.chatName));
    setTextColor(m_tag, colors.tertiary);
    setTextColor(m_path, colors.tertiary);
    // The tooltip carries the full path, because the label's own text may be shortened in the
    // middle to fit.
    m_path->setToolTip(pathOf(m_terminal.workingDirectory));
    m_path->setText(QFontMetrics(m_path->font())
                        .elidedText(pathOf(m_terminal.workingDirectory), Qt::ElideMiddle, m_path->width()));
    m_open->setHelp(m_terminal.workspaceId ? tr("Open workspace") : tr("Open chat"));
    m_stop->setEnabled(m_terminal.isRunning);
    // The stop button follows the process and its parent m_actions follows the mouse, so it is
    // seen only when both agree. Its retained size keeps the open button in place when a process
    // ends under the pointer.
    m_stop->setVisible(m_terminal.isRunning);
    m_actions->setVisible(m_hovered);
    update();
}

// render() elides for the width the label has at that moment, which may be from before the layout
// ran. The text is therefore cut again from the full path on each resize; cutting the label's
// present text would lose characters for good when the row widens.
void TerminalRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_path->setText(QFontMetrics(m_path->font())
                        .elidedText(pathOf(m_terminal.workingDirectory), Qt::ElideMiddle, m_path->width()));
}

void TerminalRowView::open()
{
    if (m_terminal.workspaceId)
        emit navigateToWorkspaceRequested(*m_terminal.workspaceId);
    else
        emit navigateToChatRequested(m_terminal.chatId);
}

void TerminalRowView::confirmStop()
{
    // One question at a time, and none for a process that has already ended. m_confirm is cleared
    // when the box finishes, after which the row can ask again.
    if (m_confirm || !m_terminal.isRunning)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Stop %1?").arg(m_terminal.name),
                                tr("Stop %1?").arg(m_terminal.name), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("stopConfirmation"));
    box->setInformativeText(
        tr("This will stop the running process and close the %1 tab.").arg(m_terminal.name));
    // The button is kept by pointer so that the handler can tell it from Cancel without relying on
    // its text, which is translated.
    QPushButton *stop = box->addButton(tr("Stop Process"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("stopProcess"));
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = box;
    // The terminal as it was when asked: a refresh meanwhile does not retarget the answer.
    const TerminalInfo terminal = m_terminal;
    // open() below returns at once and the answer comes later through a signal. If the service has
    // been deleted by then, this pointer is null and the answer only closes the box.
    const QPointer<TerminalService> service = m_service;
    connect(box, &QMessageBox::buttonClicked, this, [box, stop, terminal, service](QAbstractButton *button) {
        if (button == stop && service)
            service->stopTerminal(terminal);
        box->close();
    });
    connect(box, &QDialog::finished, this, [this] { m_confirm = nullptr; });
    // The box is a child of the row, so it is destroyed along with a row whose terminal has gone
    // from the list.
    box->open();
}

void TerminalRowView::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void TerminalRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Paints only what lies behind the children: Qt draws child widgets after their parent, so the
// labels and buttons end up on top of these shapes.
void TerminalRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    painter.setPen(Qt::NoPen);
    // Linear blend between the two card fills. Hover value 0 gives ToolCard::fill, 1 gives
    // ToolCard::hoverFill, and 0.5 lands halfway between them.
    const qreal fill = ToolCard::fill + (ToolCard::hoverFill - ToolCard::fill) * m_hover->value();
    painter.setBrush(scaledAlpha(colors.primary, fill));
    painter.drawRoundedRect(QRectF(rect()), ToolCard::radius, ToolCard::radius);
    painter.setBrush(m_terminal.isRunning ? colors.green : scaledAlpha(colors.primary, kIdleDotFill));
    painter.drawEllipse(QRectF(m_dot->geometry()));
    // A hidden badge keeps its last geometry, so without this test a terminal without a project
    // could show an empty box there.
    if (m_badge->isVisible()) {
        painter.setBrush(scaledAlpha(colors.primary, kBadgeFill));
        painter.drawRoundedRect(QRectF(m_badge->geometry()), kSmallRadius, kSmallRadius);
    }
    painter.setBrush(scaledAlpha(colors.primary, kTagFill));
    painter.drawRoundedRect(QRectF(m_tag->geometry()), kSmallRadius, kSmallRadius);
}

// ---------------------------------------------------------------------------------------------

TerminalOverviewToolView::TerminalOverviewToolView(WindowStateModel *windowState, TerminalService *service,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
    , m_service(service)
{
    setObjectName(QStringLiteral("toolPage-terminals"));
    // Qt parenthood is what makes the page the owner: the service is deleted with it and any
    // former parent gives it up. The service must not be null, since it is used here and later
    // without a check.
    m_service->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(m_header);
    layout->addWidget(new Hairline(this));
    buildContent();
    layout->addWidget(m_metricStrip);
    layout->addWidget(m_states, 1);

    connect(m_service, &TerminalService::terminalsChanged, this, [this] { render(); });
    connect(m_service, &TerminalService::isLoadingChanged, this, [this] { render(); });
    // The window state may be null. Then nothing reports a collapsed sidebar and render() keeps
    // the sidebar button hidden.
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this, [this] { render(); });
    auto *observer = new ui::RenderObserver(this, [this] { render(); });
    observer->render();
}

// The explicit refresh updates the list as soon as the page appears, without relying on the first
// periodic one. hideEvent() is the counterpart, so a page that is not on screen does not keep
// scanning.
void TerminalOverviewToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_service->refresh();
    m_service->startAutoRefresh(autoRefreshSeconds);
}

void TerminalOverviewToolView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_service->stopAutoRefresh();
}

void TerminalOverviewToolView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("terminalsHeader"));
    m_header->setFixedHeight(ToolPage::headerHeight);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(ToolPage::headerLeading, 0, ToolPage::headerTrailing, 0);
    row->setSpacing(ToolPage::headerSpacing);
    m_sidebarButton = toolbarButton(QStringLiteral("sidebar.leading"), ToolbarTint::primary(), m_header);
    m_sidebarButton->setObjectName(QStringLiteral("sidebarButton"));
    auto *icon = new QLabel(m_header);
    // render() finds this label by its object name to draw the symbol, and does not check the
    // result, so the two names must stay equal.
    icon->setObjectName(QStringLiteral("titleIcon"));
    auto *title = new QLabel(tr("Terminals"), m_header);
    title->setObjectName(QStringLiteral("title"));
    design::followDesignFont(title, ToolPage::titleFont, QFont::Medium, false);
    m_refreshButton = toolbarButton(QStringLiteral("arrow.clockwise"), ToolbarTint::primary(), m_header);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setHelp(tr("Refresh"));
    row->addWidget(m_sidebarButton);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_refreshButton);
    connect(m_sidebarButton, &KestoButton::clicked, this, &TerminalOverviewToolView::toggleSidebarRequested);
    connect(m_refreshButton, &KestoButton::clicked, this, [this] { m_service->refresh(); });
}

void TerminalOverviewToolView::buildContent()
{
    auto *strip = new QWidget(this);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(ToolPage::countsPaddingH, ToolPage::countsPaddingV,
                                    ToolPage::countsPaddingH, ToolPage::countsPaddingV);
    stripLayout->setSpacing(ToolPage::countsSpacing);
    // render() fills the cards by position: 0 is the number of terminals, 1 the running ones, 2
    // the projects. Changing the order here means changing it there.
    m_metrics = { new AgentsMetricCard(tr("Terminals"), QStringLiteral("terminal"), &greenOf, strip),
                  new AgentsMetricCard(tr("Running"), QStringLiteral("play.circle"), &orangeOf, strip),
                  new AgentsMetricCard(tr("Projects"), QStringLiteral("folder.fill"), &blueOf, strip) };
    for (AgentsMetricCard *card : std::as_const(m_metrics))
        stripLayout->addWidget(card, 1);
    // The wrapper returned here is what the page stores and hides, so the strip's margins vanish
    // together with the cards.
    m_metricStrip = centredAtMost(strip, ToolPage::maxContentWidth, this);
    m_metricStrip->setObjectName(QStringLiteral("metricStrip"));

    m_states = new QStackedWidget(this);
    // Adds a page to the stack whose layout begins with a stretch. The caller adds the content and
    // then a second stretch, and the two together centre it vertically.
    auto stateStack = [this](const QString &name) {
        auto *state = new QWidget(m_states);
        state->setObjectName(name);
        auto *stack = new QVBoxLayout(state);
        stack->setSpacing(ToolPage::stateSpacing);
        stack->addStretch(1);
        m_states->addWidget(state);
        return std::pair { state, stack };
    };
    // Stores the unscaled size and weight on the label. render() always computes from these, so
    // repeated renders at scale 1.2 do not multiply the size again and again.
    auto scaled = [this](QLabel *label, qreal points, QFont::Weight weight) {
        label->setProperty("basePoints", points);
        label->setProperty("weight", int(weight));
        m_scaledLabels << label;
    };
    auto [loading, loadingStack] = stateStack(QStringLiteral("loadingState"));
    m_loading = loading;
    loadingStack->addWidget(new ProgressSpinner(ToolPage::largeSpinner, loading), 0, Qt::AlignHCenter);
    auto *scanning = new QLabel(tr("Scanning terminals..."), loading);
    scaled(scanning, 13, QFont::Normal);
    loadingStack->addWidget(scanning, 0, Qt::AlignHCenter);
    loadingStack->addStretch(1);

    auto [empty, emptyStack] = stateStack(QStringLiteral("emptyState"));
    m_empty = empty;
    m_emptyIcon = new QLabel(empty);
    auto *emptyTitle = new QLabel(tr("No Active Terminals"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    scaled(emptyTitle, ToolPage::emptyTitle, QFont::DemiBold);
    auto *emptyText = new QLabel(tr("Open a terminal in any chat to see it here."), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    scaled(emptyText, 13, QFont::Normal);
    emptyStack->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyStack->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    // Added without an alignment so that it takes the full width. Its lines are wrapped to that
    // width and centred inside the label.
    emptyStack->addWidget(emptyText);
    emptyStack->addStretch(1);

    m_list = new QScrollArea(m_states);
    m_list->setObjectName(QStringLiteral("terminalList"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget(m_list);
    rows->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(rows);
    m_rowLayout->setContentsMargins(0, ToolPage::gridPaddingV, 0, ToolPage::gridPaddingV);
    m_rowLayout->setSpacing(kListSpacing);
    // The stretch stays the last item and pushes the rows to the top. renderRows() inserts in
    // front of it.
    m_rowLayout->addStretch(1);
    auto *holder = centredAtMost(rows, ToolPage::maxContentWidth, m_list);
    holder->layout()->setContentsMargins(ToolPage::gridPaddingH, 0, ToolPage::gridPaddingH, 0);
    holder->setAutoFillBackground(false);
    m_list->setWidget(holder);
    m_states->addWidget(m_list);
}

// The single place where the page is brought up to date, reached from the service's signals, the
// sidebar's signal and the observer.
void TerminalOverviewToolView::render()
{
    const DesignColors colors = DesignColors::of(this);
    m_sidebarButton->setVisible(m_windowState && m_windowState->isSidebarCollapsed());
    setSymbol(m_header->findChild<QLabel *>(QStringLiteral("titleIcon")), QStringLiteral("terminal.fill"),
              ToolPage::gridTitleIcon, colors.green);
    m_refreshButton->setEnabled(!m_service->isLoading());

    const QList<TerminalInfo> &terminals = m_service->terminals();
    int running = 0;
    QSet<QString> projects;
    for (const TerminalInfo &terminal : terminals) {
        running += terminal.isRunning ? 1 : 0;
        // A set counts distinct names. Three terminals with projects "A", "A" and none give 1, and
        // two projects of the same name count once.
        if (terminal.projectName)
            projects.insert(*terminal.projectName);
    }
    m_metrics[0]->setValue(QString::number(terminals.size()));
    m_metrics[1]->setValue(QString::number(running));
    m_metrics[2]->setValue(QString::number(projects.size()));
    m_metricStrip->setVisible(!terminals.isEmpty());

    // The spinner shows only while there is nothing else to show. Loading with 0 terminals gives
    // the spinner, loading with 3 keeps the list in place during a refresh, and 0 terminals when
    // not loading gives the empty state.
    if (m_service->isLoading() && terminals.isEmpty())
        m_states->setCurrentWidget(m_loading);
    else if (!terminals.isEmpty())
        m_states->setCurrentWidget(m_list);
    else
        m_states->setCurrentWidget(m_empty);

    // The loading and empty states follow the text size.
    const double scale = DesignScale::shared().textSizeScale();
    for (QLabel *label : std::as_const(m_scaledLabels)) {
        QFont font = designFont(label->property("basePoints").toReal(),
                                QFont::Weight(label->property("weight").toInt()), false);
        // Rounded to the nearest pixel: a base of 13 pixels at scale 1.2 is 15.6 and becomes 16.
        // The lower bound of 1 is there because QFont does not accept a pixel size of zero or
        // less.
        font.setPixelSize(qMax(1, int(std::lround(font.pixelSize() * scale))));
        label->setFont(font);
        const bool title = label->objectName() == QLatin1String("emptyTitle");
        setTextColor(label, title ? colors.primary : colors.secondary);
    }
    setSymbol(m_emptyIcon, QStringLiteral("terminal"), ToolPage::emptyIcon * scale, colors.tertiary);
    renderRows();
}

// Matches the rows to the service's list in its order. With rows A, B, C and a new list C, A, row
// C is taken and put at 0, row A at 1, and B remains in the hash and is removed.
void TerminalOverviewToolView::renderRows()
{
    // Rows are kept by terminal id, so hover and an open confirmation survive a refresh.
    QHash<QUuid, TerminalRowView *> existing;
    for (TerminalRowView *row : std::as_const(m_rows))
        existing.insert(row->terminal().id, row);
    QList<TerminalRowView *> rows;
    for (const TerminalInfo &terminal : m_service->terminals()) {
        TerminalRowView *row = existing.take(terminal.id);
        if (row)
            row->setTerminal(terminal);
        else {
            row = new TerminalRowView(terminal, m_service, m_rowLayout->parentWidget());
            connect(row, &TerminalRowView::navigateToWorkspaceRequested, this,
                    &TerminalOverviewToolView::navigateToWorkspaceRequested);
            connect(row, &TerminalRowView::navigateToChatRequested, this,
                    &TerminalOverviewToolView::navigateToChatRequested);
        }
        // Taken out before being put back, as an existing row may sit at another position.
        // rows.size() is the number already placed, hence the index of this one, and everything
        // not yet handled slides down behind it.
        m_rowLayout->removeWidget(row);
        m_rowLayout->insertWidget(int(rows.size()), row);
        row->show();
        rows << row;
    }
    for (TerminalRowView *gone : std::as_const(existing)) {
        m_rowLayout->removeWidget(gone);
        gone->hide();
        // Deletion waits for the event loop, so a render that was reached from one of the row's
        // own handlers does not destroy the row under it. Until then the row is still a child of
        // the list, which is why it is hidden first.
        gone->deleteLater();
    }
    m_rows = rows;
}

} // namespace corvane
