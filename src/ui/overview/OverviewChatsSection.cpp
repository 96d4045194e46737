#include "ui/overview/OverviewChatsSection.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "session/SessionManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/overview/OverviewControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

QList<QUuid> chatIdsOf(const Workspace &workspace)
{
    QList<QUuid> ids;
    for (const auto &chat : workspace.chats())
        ids << chat->id();
    return ids;
}

overview::ActivityQuery sharedRegistry()
{
    return { [](const QUuid &id) { return SessionManager::shared().hasSession(id); },
             [](const QUuid &id) { return SessionManager::shared().activityState(id); } };
}

} // namespace

// "square.stack" at rest, "rays" while a chat works, turning once every two seconds.
class OverviewWorkspaceRow::Indicator : public QWidget
{
public:
    explicit Indicator(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(20);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(Timing::raysRevolutionMs);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void set(ChatActivityState state, bool live, bool spinning)
    {
        m_state = state;
        m_live = live;
        if (spinning && Timing::animationsEnabled())
            m_turn.start();
        else
            m_turn.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        const qreal points = DesignScale::scaled(13);
        if (m_state == ChatActivityState::idle || m_state == ChatActivityState::completed) {
            SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("square.stack"), points,
                              m_live ? colors.secondary : colors.quaternary);
            return;
        }
        const QColor tint = m_state == ChatActivityState::waitingForPermission ? colors.orange : colors.green;
        p.translate(width() / 2.0, height() / 2.0);
        if (m_turn.state() == QAbstractAnimation::Running)
            p.rotate(m_turn.currentValue().toReal());
        p.translate(-width() / 2.0, -height() / 2.0);
        SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("rays"), points, tint);
    }

private:
    ChatActivityState m_state = ChatActivityState::idle;
    bool m_live = false;
    QVariantAnimation m_turn;
};

OverviewWorkspaceRow::OverviewWorkspaceRow(const overview::ActivityQuery &query, QWidget *parent)
    : QWidget(parent)
    , m_query(query)
    , m_card(new OverviewCard(true, this))
    , m_indicator(new Indicator(m_card))
    , m_mark(new QLabel(m_card))
    , m_name(new QLabel(m_card))
    , m_detail(new QWidget(m_card))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    auto *layout = new QHBoxLayout(m_card);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addWidget(m_indicator);
    m_mark->setFixedWidth(14 + 2);
    m_mark->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(m_mark);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(8, 0, 0, 0);
    text->setSpacing(1);
    m_name->setTextFormat(Qt::PlainText);
    text->addWidget(m_name);
    auto *detail = new QHBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(4);
    text->addWidget(m_detail);
    layout->addLayout(text, 1);
    m_card->setCursor(Qt::PointingHandCursor);
    connect(m_card, &OverviewCard::clicked, this, &OverviewWorkspaceRow::selected);
}

QString OverviewWorkspaceRow::name() const
{
    return m_name->text();
}

bool OverviewWorkspaceRow::showsWorktreeMark() const
{
    return !m_mark->isHidden();
}

void OverviewWorkspaceRow::click()
{
    Q_EMIT m_card->clicked();
}

void OverviewWorkspaceRow::setWorkspace(store::Ref<Workspace> workspace, const QDateTime &now)
{
    m_workspace = std::move(workspace);
    const DesignColors colors = DesignColors::of(this);
    m_name->setText(m_workspace->name());
    m_name->setFont(designFont(13, QFont::Normal));
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText, colors.primary);
    m_name->setPalette(namePalette);
    m_mark->setVisible(m_workspace->usesWorktree());
    m_mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.triangle.branch"), DesignScale::scaled(10), colors.orange,
                                         devicePixelRatioF()));

    const auto chats = m_workspace->chats();
    m_detailParts = overview::workspaceDetailParts(m_workspace->gitBranch(), chats.size(), m_workspace->updatedAt(), now);
    auto *detail = static_cast<QHBoxLayout *>(m_detail->layout());
    while (QLayoutItem *item = detail->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_detailParts.size(); ++i) {
        const bool isBranch = i == 0 && m_workspace->gitBranch().has_value();
        QLabel *part = isBranch ? overviewLabel(m_detailParts.at(i), 10, QFont::Medium, colors.tertiary, false, true)
                                : overviewLabel(m_detailParts.at(i), 11, QFont::Normal, colors.tertiary);
        detail->addWidget(part);
        if (i + 1 < m_detailParts.size())
            detail->addWidget(overviewLabel(QStringLiteral("\u2022"), 8, QFont::Normal, colors.quaternary, false));
    }
    detail->addStretch();
    refreshActivity();
}

void OverviewWorkspaceRow::refreshActivity()
{
    if (!m_workspace)
        return;
    const QList<QUuid> ids = chatIdsOf(*m_workspace);
    const ChatActivityState state = overview::workspaceActivity(ids, m_query);
    m_live = overview::workspaceHasLiveSession(ids, m_query);
    // The first display is no change: an active row shows still rays until its state next changes.
    if (m_hasState && state != m_state)
        m_spinning = state != ChatActivityState::idle;
    m_state = state;
    m_hasState = true;
    m_indicator->set(m_state, m_live, m_spinning);
}

// Section.

OverviewChatsSection::OverviewChatsSection(QWidget *parent)
    : QWidget(parent)
    , m_query(sharedRegistry())
    , m_heading(new OverviewSectionLabel(QStringLiteral("Recent Workspaces"), 0, false, true, this))
    , m_rowsLayout(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_heading);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    layout->addLayout(m_rowsLayout);
    layout->addStretch();
    setNotificationCenter(nullptr);
    rebuild();
}

void OverviewChatsSection::setActivityQuery(overview::ActivityQuery query)
{
    m_query = query.activityState ? std::move(query) : sharedRegistry();
    qDeleteAll(m_rows);
    m_rows.clear();
    rebuild();
}

void OverviewChatsSection::setNotificationCenter(NotificationCenter *center)
{
    NotificationCenter &centre = center ? *center : NotificationCenter::shared();
    const auto refresh = [this](const QString &, const QVariantMap &) { refreshActivity(); };
    m_activityObserver = centre.addObserver(QString::fromLatin1(SessionManager::chatActivityStateDidChange), this, refresh);
    m_sessionObserver = centre.addObserver(QString::fromLatin1(SessionManager::chatSessionDidChange), this, refresh);
}

void OverviewChatsSection::setClock(Clock *clock)
{
    m_clock = clock;
    rebuild();
}

void OverviewChatsSection::setWorkspaces(std::vector<store::Ref<Workspace>> recent, qint64 archivedCount)
{
    m_recent = std::move(recent);
    m_archivedCount = archivedCount;
    rebuild();
}

void OverviewChatsSection::refreshActivity()
{
    for (OverviewWorkspaceRow *row : m_order)
        row->refreshActivity();
}

void OverviewChatsSection::rebuild()
{
    m_heading->setCount(qint64(m_recent.size()));
    delete m_empty;
    m_empty = nullptr;
    delete m_archivedCard;
    m_archivedCard = nullptr;
    const QDateTime now = (m_clock ? *m_clock : Clock::system()).now();
    QHash<QUuid, OverviewWorkspaceRow *> kept;
    QList<OverviewWorkspaceRow *> order;
    for (const auto &workspace : m_recent) {
        OverviewWorkspaceRow *row = m_rows.take(workspace->id());
        if (!row) {
            row = new OverviewWorkspaceRow(m_query, this);
            connect(row, &OverviewWorkspaceRow::selected, this, [this, row] { Q_EMIT selectWorkspace(row->workspace()->id()); });
        }
        row->setWorkspace(workspace, now);
        kept.insert(workspace->id(), row);
        order << row;
    }
    qDeleteAll(m_rows);
    m_rows = kept;
    m_order = order;
    for (OverviewWorkspaceRow *row : order)
        m_rowsLayout->removeWidget(row);
    if (m_recent.empty()) {
        m_empty = emptyLine(QStringLiteral("No workspaces yet"), this);
        m_rowsLayout->addWidget(m_empty);
    }
    for (OverviewWorkspaceRow *row : order)
        m_rowsLayout->addWidget(row);
    if (m_archivedCount > 0) {
        const DesignColors colors = DesignColors::of(this);
        m_archivedCard = new OverviewCard(true, this);
        m_archivedCard->setObjectName(QStringLiteral("archived-card"));
        m_archivedCard->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(m_archivedCard);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        QLabel *box = symbolLabel(QStringLiteral("archivebox"), DesignScale::scaled(13), colors.secondary, this);
        box->setFixedWidth(20);
        line->addWidget(box);
        line->addWidget(overviewLabel(QStringLiteral("Archived Workspaces"), 13, QFont::Normal, colors.secondary));
        line->addStretch();
        QLabel *count = overviewLabel(QString::number(m_archivedCount), 12, QFont::Medium, colors.tertiary, false);
        count->setObjectName(QStringLiteral("archived-count"));
        count->setContentsMargins(8, 2, 8, 2);
        count->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                 .arg(withAlpha(colors.primary, 0.06).name(QColor::HexArgb)));
        line->addWidget(count);
        line->addWidget(symbolLabel(QStringLiteral("chevron.right"), 10, colors.tertiary, this));
        connect(m_archivedCard, &OverviewCard::clicked, this, &OverviewChatsSection::showArchived);
        m_rowsLayout->addWidget(m_archivedCard);
    }
}

} // namespace corvane::ui
