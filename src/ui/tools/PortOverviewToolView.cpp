/*
 * Shows listening ports as a page of rows under three count tiles, where a row can open its port
 * in the browser or stop the process behind it. The service supplies the data: its change signals
 * lead to syncContent, which matches row widgets to ports by id, refills the tiles and picks the
 * scanning, list or empty panel. Project folders flow the other way, from the sidebar's projects
 * through updateScopes to the service. Coming on screen starts the scans and leaving it stops
 * them, with m_onScreen holding that state. Rows paint their own text, so measuring and painting
 * must agree on fonts and gaps.
 */
#include "ui/tools/PortOverviewToolView.h"

#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "ui/design/AnimatedValue.h"
#include "ui/design/KestoButton.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/ToolPageParts.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The paddings serve the row's layout margins, the rectangle paintEvent draws in and the height
// from sizeHint. A value changed in just one of those places would shift the text against the
// buttons.
constexpr int rowPaddingH = 12;
constexpr int rowPaddingV = 10;
constexpr int rowSpacing = 10;
constexpr int rowGap = 6;
constexpr qreal rowRadius = 8;
// The fills are opacities applied to the primary colour at paint time, not colours of their own.
constexpr qreal rowFill = 0.04;
constexpr qreal rowHoverFill = 0.07;
constexpr int lineGap = 3;
constexpr qreal badgeRadius = 3;
constexpr qreal projectBadgeFill = 0.06;
constexpr qreal pidBadgeFill = 0.05;
constexpr qreal metricFill = 0.04;

// The row fonts come from functions because contentHeight measures the project, process and path
// lines with the same fonts that paintEvent draws them in. A font built inline in one of the two
// would let lines overlap or sit off centre.
QFont portFont()
{
    return design::designFont(13, QFont::Bold, false, true);
}
QFont projectFont()
{
    return design::designFont(10, QFont::Medium, false);
}
QFont processFont()
{
    return design::designFont(13, QFont::Medium, false);
}
QFont pidFont()
{
    return design::designFont(9, QFont::Medium, false, true);
}
QFont pathFont()
{
    return design::designFont(11, QFont::Normal, false, true);
}

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// One tile of the counts over the list.
class MetricCard : public QWidget
{
public:
    // The tint is a pointer to a member of DesignColors rather than a colour, so each paint looks
    // it up in the colours it has just fetched.
    MetricCard(const QString &title, const QString &icon, ToolTint color, QWidget *parent)
        : QWidget(parent)
        , m_title(title)
        , m_icon(icon)
        , m_color(color)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(const QString &value)
    {
        m_value = value;
        update();
    }
    QString text() const { return m_value + QLatin1Char(' ') + m_title; }
    // Adds up the same pieces paintEvent stacks: 10 of padding, the value, a gap of 4, the
    // caption, 10 of padding. With a value 31 high and a caption 12 high that makes 67. The
    // vertical policy is Fixed, so the layout uses this height as it is.
    QSize sizeHint() const override
    {
        const int value = QFontMetrics(valueFont()).height();
        const int caption = QFontMetrics(design::designFont(10, QFont::Medium, false)).height();
        return { 120, 10 + value + 4 + caption + 10 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const design::DesignColors colors = design::DesignColors::of(this);
        fillRounded(painter, rect(), rowRadius, design::withAlpha(colors.primary, metricFill));
        const QRect inner = rect().adjusted(10, 10, -10, -10);
        painter.setFont(valueFont());
        painter.setPen(colors.primary);
        const int valueHeight = QFontMetrics(valueFont()).height();
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), valueHeight), Qt::AlignCenter,
                         m_value);
        const QFont caption = design::designFont(10, QFont::Medium, false);
        const QFontMetrics metrics(caption);
        const int iconSide = 12;
        // Icon, gap and caption are centred as one group. In an inner width of 100 with a caption
        // 60 wide the group takes 12 + 4 + 60 = 76, so it begins 12 from the inner left edge.
        const int width = iconSide + 4 + metrics.horizontalAdvance(m_title);
        const int top = inner.top() + valueHeight + 4;
        const int left = inner.left() + (inner.width() - width) / 2;
        design::SymbolIcon::paint(painter,
                                  QRectF(left, top + (metrics.height() - iconSide) / 2.0, iconSide, iconSide),
                                  m_icon, 10, colors.*m_color);
        painter.setFont(caption);
        painter.setPen(colors.secondary);
        painter.drawText(QRect(left + iconSide + 4, top, width, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    static QFont valueFont() { return design::designFont(26, QFont::Bold, false); }
    QString m_title;
    QString m_icon;
    ToolTint m_color;
    QString m_value;
};

// A column of items centred in the page, at most 800 points wide.
QWidget *centredColumn(QWidget *content, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both stretches have factor 0 and the content has factor 1, so the content takes the whole
    // width until it reaches its maximum, and what is left is split between the sides. In a page
    // 1000 wide the content gets 800 and each side 100; at 600 the sides get nothing.
    layout->addStretch(0);
    content->setMaximumWidth(PortOverviewToolView::maxContentWidth);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return holder;
}

} // namespace

// ---- Row ----

PortRowView::PortRowView(const PortInfo &port, PortService *service, QWidget *parent)
    : QWidget(parent)
    , m_port(port)
    , m_service(service)
{
    // Without this attribute Qt sends the widget no HoverEnter or HoverLeave events.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(rowPaddingH, rowPaddingV, rowPaddingH, rowPaddingV);
    // The stretch holds the left part of the row open for the text, which is painted and not made
    // of child widgets, and pushes the buttons to the right edge.
    layout->addStretch(1);
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    m_browser = new design::KestoButton(QStringLiteral("globe"), QString(),
                                        design::KestoButtonStyle::toolbar(), m_actions);
    m_browser->setObjectName(QStringLiteral("portBrowserButton"));
    m_stop = new design::KestoButton(QStringLiteral("xmark.circle.fill"), QString(),
                                     design::KestoButtonStyle::toolbar(design::HoverButtonSize::regular,
                                                                       design::ToolbarTint::destructive()),
                                     m_actions);
    m_stop->setObjectName(QStringLiteral("portStopButton"));
    m_stop->setHelp(tr("Stop this process"));
    actions->addWidget(m_browser);
    actions->addWidget(m_stop);
    layout->addWidget(m_actions, 0, Qt::AlignVCenter);
    // The buttons are faded rather than hidden, so they keep their place in the layout and the
    // text does not reflow when the pointer comes in. The effect belongs to m_actions once set;
    // actionsOpacity and setHovered cast it back without a check, so it must stay installed and
    // keep this type.
    auto *effect = new QGraphicsOpacityEffect(m_actions);
    effect->setOpacity(0);
    m_actions->setGraphicsEffect(effect);
    connect(m_browser, &design::KestoButton::clicked, this, &PortRowView::openInBrowser);
    connect(m_stop, &design::KestoButton::clicked, this, &PortRowView::askToStop);
    // Comes last because setPort writes the browser button's help text, so the button has to
    // exist.
    setPort(port);
}

// Reuses the row for newer data about its port. The project and folder lines are optional, so the
// height may change with the data: updateGeometry makes the layout ask for sizeHint again, and
// update repaints even when the size stays the same.
void PortRowView::setPort(const PortInfo &port)
{
    m_port = port;
    m_browser->setHelp(browserHelp(port));
    updateGeometry();
    update();
}

qreal PortRowView::actionsOpacity() const
{
    return static_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect())->opacity();
}

QString PortRowView::browserHelp(const PortInfo &port)
{
    return tr("Open http://%1:%2 in browser").arg(port.displayAddress()).arg(port.port);
}

QString PortRowView::confirmationTitle(const PortInfo &port)
{
    return tr("Stop %1 on port %2?").arg(port.processName).arg(port.port);
}

QString PortRowView::confirmationMessage(const PortInfo &port)
{
    return tr("This will stop the %1 process that is running on port %2. Any active connections will be "
              "closed.")
        .arg(port.processName)
        .arg(port.port);
}

std::optional<QUrl> PortRowView::browserUrl(const PortInfo &port)
{
    QString host = port.displayAddress();
    // An IPv6 literal needs its brackets in a URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Strict mode makes QUrl refuse malformed text instead of repairing it. The checks after it
    // also turn down an empty host and a port outside 1 to 65535, in which case openInBrowser does
    // nothing.
    const QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(port.port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || port.port <= 0 || port.port > 65535)
        return std::nullopt;
    return url;
}

void PortRowView::openInBrowser()
{
    if (const auto url = browserUrl(m_port))
        QDesktopServices::openUrl(*url);
}

void PortRowView::askToStop()
{
    // One confirmation per row at a time: a second click while the box is open is ignored.
    if (m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, confirmationTitle(m_port), confirmationTitle(m_port),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("portStopConfirmation"));
    box->setInformativeText(confirmationMessage(m_port));
    QPushButton *stop = box->addButton(tr("Stop Process"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("portStopProcess"));
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = box;
    // The port is copied because a rescan may call setPort on this row while the box is open; the
    // process named in the question must be the one that is stopped. The service is held through a
    // QPointer since it may be gone by the time the answer comes.
    const PortInfo port = m_port;
    const QPointer<PortService> service = m_service;
    connect(box, &QMessageBox::finished, this, [this, box, stop, port, service] {
        const bool confirmed = box->clickedButton() == stop;
        // Cleared here and not left to the deletion of the box, which comes later, so that
        // showsKillConfirm turns false and the button can ask again at once.
        m_confirm = nullptr;
        if (confirmed && service) {
            // Only the process that was listed is signalled (checked by its start time); the
            // service rescans half a second later either way.
            clog("Ports") << "Stopping" << port.processName << "pid" << port.pid << "on port" << port.port;
            service->stopProcess(port);
        }
    });
    // Returns at once without waiting for an answer; the rest happens in the handler of finished.
    box->open();
}

// Hover and plain enter or leave events both arrive for one move of the pointer. setHovered drops
// the repeat, and the event still goes on to QWidget for its own handling.
bool PortRowView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::Enter:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHovered(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PortRowView::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    static_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect())->setOpacity(hovered ? 1 : 0);
    update();
}

// Height of the text block, which must match the steps paintEvent adds to y. The process line is
// there in any case; a project adds its badge (font height plus 2) and a gap, a folder adds its
// line and a gap. With line heights of 16, 12 and 14 this gives 16 + 17 + 17 = 50.
int PortRowView::contentHeight() const
{
    int height = QFontMetrics(processFont()).height();
    if (m_port.projectName)
        height += QFontMetrics(projectFont()).height() + 2 + lineGap;
    if (m_port.workingDirectory)
        height += QFontMetrics(pathFont()).height() + lineGap;
    return height;
}

// The taller of text and buttons decides, so a row with just a process line still has room for its
// buttons. A text block of 50 beside buttons 28 high gives 50 + 20 = 70.
QSize PortRowView::sizeHint() const
{
    const int height = std::max(contentHeight(), m_actions->sizeHint().height());
    return { 400, height + 2 * rowPaddingV };
}

void PortRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const design::DesignColors colors = design::DesignColors::of(this);
    fillRounded(painter, rect(), rowRadius,
                design::withAlpha(colors.primary, m_hovered ? rowHoverFill : rowFill));

    const QRect inner = rect().adjusted(rowPaddingH, rowPaddingV, -rowPaddingH, -rowPaddingV);
    // The text ends where the buttons begin, less the spacing, whether or not they are visible at
    // the moment. This reads the geometry the layout has given them.
    const int right = m_actions->geometry().left() - rowSpacing;
    // The port, centred vertically.
    const QString portText = QLatin1Char(':') + QString::number(m_port.port);
    painter.setFont(portFont());
    painter.setPen(colors.blue);
    const int portWidth = QFontMetrics(portFont()).horizontalAdvance(portText);
    painter.drawText(QRect(inner.left(), inner.top(), portWidth, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, portText);

    int x = inner.left() + portWidth + rowSpacing;
    // A narrow row can put the buttons left of x; the clamp keeps the width given to the elision
    // from going negative.
    const int width = std::max(0, right - x);
    // Centres the whole text block, not its first line. An inner height of 60 around a block of 50
    // starts it 5 below the top.
    int y = inner.top() + (inner.height() - contentHeight()) / 2;
    if (m_port.projectName) {
        const QFontMetrics metrics(projectFont());
        const int textWidth = metrics.horizontalAdvance(*m_port.projectName);
        // The sum is padding, dot, gap, text, padding: a name 50 wide makes a badge of 6 + 6 + 4 +
        // 50 + 6 = 72.
        const QRectF badge(x, y, 6 + 6 + 4 + textWidth + 6, metrics.height() + 2);
        fillRounded(painter, badge, badgeRadius, design::withAlpha(colors.primary, projectBadgeFill));
        const QColor dot = design::ProfileColorBadge::resolveColor(m_port.profileColorHex);
        const QRectF circle(badge.left() + 6, badge.center().y() - 3, 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(circle);
        // The dot is a filled shape without outline. The brush is taken off again here, and the
        // text below needs a pen set anew.
        painter.setBrush(Qt::NoBrush);
        painter.setFont(projectFont());
        painter.setPen(colors.secondary);
        painter.drawText(QRectF(circle.right() + 4, badge.top(), textWidth + 1, badge.height()),
                         Qt::AlignVCenter, *m_port.projectName);
        y += int(badge.height()) + lineGap;
    }
    {
        const QFontMetrics metrics(processFont());
        const QFontMetrics pidMetrics(pidFont());
        const QString pid = QString::number(m_port.pid);
        // The pid badge is measured before the name, because the name gives way: it is cut to what
        // remains after the badge and a gap of 6. With a width of 268 and a badge of 40 the name
        // gets at most 222, and the badge then follows the name's drawn end.
        const int pidWidth = pidMetrics.horizontalAdvance(pid) + 10;
        const QString name
            = metrics.elidedText(m_port.processName, Qt::ElideRight, std::max(0, width - pidWidth - 6));
        painter.setFont(processFont());
        painter.setPen(colors.primary);
        const int nameWidth = metrics.horizontalAdvance(name);
        painter.drawText(QRect(x, y, nameWidth + 1, metrics.height()), Qt::AlignVCenter, name);
        const QRectF badge(x + nameWidth + 6, y + (metrics.height() - pidMetrics.height() - 2) / 2.0,
                           pidWidth, pidMetrics.height() + 2);
        fillRounded(painter, badge, badgeRadius, design::withAlpha(colors.primary, pidBadgeFill));
        painter.setFont(pidFont());
        painter.setPen(colors.tertiary);
        painter.drawText(badge, Qt::AlignCenter, pid);
        y += metrics.height() + lineGap;
    }
    if (m_port.workingDirectory) {
        const QFontMetrics metrics(pathFont());
        painter.setFont(pathFont());
        painter.setPen(colors.tertiary);
        // Cut in the middle, so that both the start of the path and its last folder stay readable.
        painter.drawText(QRect(x, y, width, metrics.height()), Qt::AlignVCenter,
                         metrics.elidedText(*m_port.workingDirectory, Qt::ElideMiddle, width));
    }
}

// ---- Page ----

PortOverviewToolView::PortOverviewToolView(WindowStateModel *windowState, SidebarViewModel *sidebarVM,
                                           PortService *service, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_sidebarVM(sidebarVM)
{
    setObjectName(QStringLiteral("portOverviewToolView"));
    // The page becomes the owner: the service is deleted with it, which is why the raw pointer can
    // be used throughout the page without a check.
    m_service->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new ToolPageHeader(QStringLiteral("network"), &design::DesignColors::blue, tr("Ports"),
                                  windowState, this);
    connect(m_header, &ToolPageHeader::toggleSidebar, this, &PortOverviewToolView::toggleSidebar);
    m_refresh = m_header->addTrailingButton(QStringLiteral("arrow.clockwise"),
                                            QStringLiteral("portsRefreshButton"));
    connect(m_refresh, &design::KestoButton::clicked, this, [this] { m_service->refresh(); });
    layout->addWidget(m_header);
    layout->addWidget(new ToolDivider(this));

    // The counts.
    auto *cards = new QWidget(this);
    auto *cardsLayout = new QHBoxLayout(cards);
    cardsLayout->setContentsMargins(12, 10, 12, 10);
    cardsLayout->setSpacing(8);
    const struct {
        QString title;
        QString icon;
        ToolTint color;
    } tiles[] = { { tr("Open Ports"), QStringLiteral("network"), &design::DesignColors::blue },
                  { tr("Processes"), QStringLiteral("gearshape.2"), &design::DesignColors::orange },
                  { tr("Projects Active"), QStringLiteral("folder.fill"), &design::DesignColors::green } };
    // The order of the tiles is a contract with syncMetrics, which fills them by index: ports,
    // processes, projects.
    for (const auto &tile : tiles) {
        auto *card = new MetricCard(tile.title, tile.icon, tile.color, cards);
        cardsLayout->addWidget(card, 1);
        m_metricCards << card;
    }
    m_metricsRow = centredColumn(cards, this);
    m_metricsRow->setObjectName(QStringLiteral("portsMetricsRow"));
    layout->addWidget(m_metricsRow);

    m_content = new QStackedWidget(this);
    layout->addWidget(m_content, 1);

    // Scanning.
    m_scanning = new QWidget(m_content);
    {
        auto *stack = new QVBoxLayout(m_scanning);
        stack->setSpacing(12);
        stack->addStretch(1);
        auto *spinner = new design::ProgressSpinner(32, m_scanning);
        stack->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *text = toolLabel(tr("Scanning ports..."), design::designFont(13, QFont::Normal),
                               &design::DesignColors::secondary, m_scanning);
        text->setObjectName(QStringLiteral("portsScanningText"));
        stack->addWidget(text, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }
    m_content->addWidget(m_scanning);

    // The list.
    m_list = new QScrollArea(m_content);
    m_list->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so the centred column can shrink with the page
    // and no horizontal bar is needed.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    auto *listBody = new QWidget;
    listBody->setAutoFillBackground(false);
    auto *listLayout = new QVBoxLayout(listBody);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsHolder = new QWidget(listBody);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(12, 8, 12, 8);
    m_rowsLayout->setSpacing(rowGap);
    listLayout->addWidget(centredColumn(m_rowsHolder, listBody));
    // Takes the spare height, so that a short list stays at the top and is not spread over the
    // page.
    listLayout->addStretch(1);
    // Set after the body has its layout, as QScrollArea requires, and it takes over the body,
    // which was created without a parent.
    m_list->setWidget(listBody);
    m_content->addWidget(m_list);

    // Empty.
    m_empty = new QWidget(m_content);
    {
        auto *stack = new QVBoxLayout(m_empty);
        stack->setSpacing(12);
        stack->addStretch(1);
        auto *symbol = new ToolSymbol(QStringLiteral("network.slash"), design::DesignScale::scaled(40),
                                      &design::DesignColors::tertiary, m_empty);
        stack->addWidget(symbol, 0, Qt::AlignHCenter);
        auto *title = toolLabel(tr("No Listening Ports"), design::designFont(16, QFont::DemiBold),
                                &design::DesignColors::primary, m_empty);
        title->setObjectName(QStringLiteral("portsEmptyTitle"));
        stack->addWidget(title, 0, Qt::AlignHCenter);
        auto *message
            = toolLabel(tr("No TCP ports are currently listening from your projects."),
                        design::designFont(13, QFont::Normal), &design::DesignColors::secondary, m_empty);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        stack->addWidget(message);
        stack->addStretch(1);
    }
    m_content->addWidget(m_empty);

    // Both signals end in the same full sync, since the panel to show depends on the ports and the
    // loading state together. The connections are made after the widgets exist because syncContent
    // touches the header button, the tiles and the panels.
    connect(m_service, &PortService::portsChanged, this, &PortOverviewToolView::syncContent);
    connect(m_service, &PortService::isLoadingChanged, this, &PortOverviewToolView::syncContent);
    m_scopeObserver = new ui::RenderObserver(this, [this] { updateScopes(); });
    syncContent();
}

PortOverviewToolView::~PortOverviewToolView() = default;

// For a project in /a with workspaces in /a, in /b and without a folder, the paths are /a and /b.
// The project folder comes first, and a project without a profile leaves the colour as
// ProjectScope sets it.
QList<PortService::ProjectScope>
PortOverviewToolView::projectScopes(const std::vector<store::Ref<Project>> &projects)
{
    QList<PortService::ProjectScope> scopes;
    for (const auto &project : projects) {
        PortService::ProjectScope scope;
        scope.name = project->name();
        const QUrl path = project->path();
        scope.paths << path;
        for (const auto &workspace : project->workspaces()) {
            const auto directory = workspace->workingDirectory();
            if (!directory || *directory == path)
                continue;
            scope.paths << *directory;
        }
        if (const auto profile = project->profile())
            scope.profileColorHex = profile->colorHex();
        scopes << scope;
    }
    return scopes;
}

// Counts distinct pids and distinct project names. Three ports, two of them held by pid 10 for
// project "A" and one by pid 11 without a project, give 3, 2 and 1.
PortOverviewToolView::Metrics PortOverviewToolView::metrics(const QList<PortInfo> &ports)
{
    QSet<qint64> pids;
    QSet<QString> projects;
    for (const PortInfo &port : ports) {
        pids.insert(port.pid);
        if (port.projectName)
            projects.insert(*port.projectName);
    }
    return { int(ports.size()), int(pids.size()), int(projects.size()) };
}

// A scan that runs while ports are already known keeps the list up, so the periodic rescans do not
// flash the spinner. The spinner is for a scan that has nothing to show yet.
PortOverviewToolView::ContentState PortOverviewToolView::contentStateFor(bool isLoading, bool hasPorts)
{
    if (isLoading && !hasPorts)
        return ContentState::scanning;
    return hasPorts ? ContentState::list : ContentState::empty;
}

PortOverviewToolView::ContentState PortOverviewToolView::contentState() const
{
    return contentStateFor(m_service->isLoading(), !m_service->ports().isEmpty());
}

QStringList PortOverviewToolView::metricTexts() const
{
    QStringList texts;
    // isHidden reports an explicit hide, not whether the page is on screen, so the texts can be
    // read before the window is shown.
    if (m_metricsRow->isHidden())
        return texts;
    for (QWidget *card : m_metricCards)
        texts << static_cast<MetricCard *>(card)->text();
    return texts;
}

// Walks the layout and not m_rows, because a hash has no order.
QList<PortRowView *> PortOverviewToolView::rows() const
{
    QList<PortRowView *> list;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto *row = qobject_cast<PortRowView *>(m_rowsLayout->itemAt(i)->widget()))
            list << row;
    return list;
}

void PortOverviewToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window also sends a show event. m_onScreen is still true then, so the
    // running refresh is not started a second time.
    if (m_onScreen)
        return;
    m_onScreen = true;
    // Emptied before the render so that the next updateScopes takes its first-value branch, which
    // hands the scopes over without a scan. The refresh below is then the one scan for coming on
    // screen, and the scopes should be in place before it.
    m_scopes.reset();
    m_scopeObserver->render();
    m_service->refresh();
    m_service->startAutoRefresh(refreshIntervalSeconds);
}

void PortOverviewToolView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its page on screen as far as the scans go.
    if (event->spontaneous() || !m_onScreen)
        return;
    m_onScreen = false;
    m_service->stopAutoRefresh();
}

// Passes the projects' folders to the service when they differ from the last ones sent. A run
// while the page is off screen still reads the projects but stores and sends nothing; showEvent
// starts afresh. Once the sidebar model is gone, the service keeps the scopes it has.
void PortOverviewToolView::updateScopes()
{
    if (!m_sidebarVM)
        return;
    QList<PortService::ProjectScope> scopes = projectScopes(m_sidebarVM->projects());
    if (!m_onScreen)
        return;
    if (!m_scopes) {
        // The value the page came on screen with: assigned, not a change.
        m_scopes = scopes;
        m_service->setProjectScopes(scopes);
        return;
    }
    // The observer may run for changes that leave names, folders and colours alike; these must not
    // cost a scan.
    if (*m_scopes == scopes)
        return;
    m_scopes = scopes;
    m_service->setProjectScopes(scopes);
    m_service->refresh();
}

// Brings the page in line with the service and can be called at any time after construction, as it
// works from the current state and not from what changed.
void PortOverviewToolView::syncContent()
{
    // The button rests while a scan runs, so it cannot ask for another on top of it.
    m_refresh->setEnabled(!m_service->isLoading());
    syncRows();
    syncMetrics();
    switch (contentState()) {
    case ContentState::scanning:
        m_content->setCurrentWidget(m_scanning);
        break;
    case ContentState::list:
        m_content->setCurrentWidget(m_list);
        break;
    case ContentState::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    }
}

// Reuses widgets by port id, so a row that survives a rescan keeps its hover state and its open
// confirmation. This relies on ids being unique within the list.
void PortOverviewToolView::syncRows()
{
    const QList<PortInfo> &ports = m_service->ports();
    QHash<QString, PortRowView *> kept;
    for (const PortInfo &port : ports) {
        PortRowView *row = m_rows.take(port.id);
        if (row)
            row->setPort(port);
        else
            row = new PortRowView(port, m_service, m_rowsHolder);
        kept.insert(port.id, row);
    }
    // Taking the matched rows out leaves m_rows with those whose port is gone. Deletion is
    // deferred, so a row whose own handler is still running can finish.
    for (PortRowView *gone : std::as_const(m_rows))
        gone->deleteLater();
    m_rows = kept;
    // Deletes the layout items, not the widgets in them. The layout is emptied and refilled as a
    // whole because the order of the ports may have changed as well as their set.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    for (const PortInfo &port : ports) {
        PortRowView *row = m_rows.value(port.id);
        m_rowsLayout->addWidget(row);
        // A child added to a parent that is already visible starts out hidden.
        row->show();
    }
}

void PortOverviewToolView::syncMetrics()
{
    const QList<PortInfo> &ports = m_service->ports();
    m_metricsRow->setHidden(ports.isEmpty());
    const Metrics counts = metrics(ports);
    // The casts hold because the constructor puts nothing but MetricCards in this list; the header
    // cannot name their type, which is local to this source file.
    static_cast<MetricCard *>(m_metricCards[0])->setValue(QString::number(counts.openPorts));
    static_cast<MetricCard *>(m_metricCards[1])->setValue(QString::number(counts.processes));
    static_cast<MetricCard *>(m_metricCards[2])->setValue(QString::number(counts.projectsActive));
}

} // namespace corvane
