#include "ui/overview/OverviewBranchesSection.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewRules.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

// The filter field's rounded fill.
class FilterField : public QLineEdit
{
public:
    explicit FilterField(QWidget *parent)
        : QLineEdit(parent)
    {
        setFrame(false);
        setFont(designFont(12, QFont::Normal, false));
        setTextMargins(8, 6, 8, 6);
        setPlaceholderText(QStringLiteral("Filter branches..."));
        setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(DesignColors::of(this).primary, 0.04));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLineEdit::paintEvent(event);
    }
};

} // namespace

class OverviewBranchRow::Impl : public OverviewCard
{
public:
    explicit Impl(QWidget *parent)
        : OverviewCard(true, parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(10);
        dot = new QWidget(this);
        dot->setFixedSize(6, 6);
        layout->addWidget(dot);
        name = new QLabel(this);
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        upstream = new QLabel(this);
        upstream->setFont(designFont(10, QFont::Normal, false, true));
        upstream->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(upstream, 1);
        layout->addStretch();
        menuButton = new KestoMenuButton(QStringLiteral("ellipsis"), QString(),
                                         KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary()),
                                         this);
        menuOpacity = new QGraphicsOpacityEffect(menuButton);
        menuButton->setGraphicsEffect(menuOpacity);
        layout->addWidget(menuButton);
        connect(this, &OverviewCard::hoverChanged, this, [this](bool) { updateHover(); });
        updateHover();
    }
    void updateHover()
    {
        // The menu keeps its place and shows only under the pointer.
        menuOpacity->setOpacity(isHovered() ? 1 : 0);
        update();
    }
    void paintEvent(QPaintEvent *event) override
    {
        OverviewCard::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (current) {
            p.setPen(Qt::NoPen);
            p.setBrush(DesignColors::of(this).blue);
            p.drawEllipse(QRectF(dot->geometry()));
        }
    }
    QWidget *dot;
    QLabel *name;
    QLabel *upstream;
    KestoMenuButton *menuButton;
    QGraphicsOpacityEffect *menuOpacity;
    bool current = false;
};

OverviewBranchRow::OverviewBranchRow(QWidget *parent)
    : QWidget(parent)
    , m_impl(new Impl(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_impl);
}

bool OverviewBranchRow::isHovered() const
{
    return m_impl->isHovered();
}

QMenu *OverviewBranchRow::menu() const
{
    return m_impl->menuButton->contentMenu();
}

void OverviewBranchRow::setBranch(const GitBranch &branch, bool isCurrent)
{
    const bool menuChanged = isCurrent != m_isCurrent || m_impl->menuButton->contentMenu()->isEmpty();
    m_branch = branch;
    m_isCurrent = isCurrent;
    m_impl->current = isCurrent;
    const DesignColors colors = DesignColors::of(this);
    m_impl->name->setText(branch.name);
    m_impl->name->setFont(designFont(13, isCurrent ? QFont::DemiBold : QFont::Normal, false));
    m_impl->upstream->setVisible(branch.upstream.has_value());
    if (branch.upstream) {
        const QFontMetrics metrics(m_impl->upstream->font());
        m_impl->upstream->setText(metrics.elidedText(*branch.upstream, Qt::ElideMiddle, 220));
        m_impl->upstream->setToolTip(*branch.upstream);
        QPalette p = m_impl->upstream->palette();
        p.setColor(QPalette::WindowText, colors.tertiary);
        m_impl->upstream->setPalette(p);
    }
    if (menuChanged)
        rebuildMenu();
    m_impl->update();
}

void OverviewBranchRow::rebuildMenu()
{
    QMenu *menu = m_impl->menuButton->contentMenu();
    menu->clear();
    for (const QString &item : overview::branchMenuItems(m_isCurrent)) {
        if (item.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item);
        if (item == QLatin1String("Switch to Branch"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::switchRequested);
        else if (item == QLatin1String("Merge into Current"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::mergeRequested);
        else if (item == QLatin1String("Delete Branch"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::askToDelete);
    }
}

QStringList OverviewBranchRow::menuItems() const
{
    QStringList items;
    for (QAction *action : menu()->actions())
        items << (action->isSeparator() ? QString() : action->text());
    return items;
}

void OverviewBranchRow::triggerMenuItem(const QString &text)
{
    for (QAction *action : menu()->actions()) {
        if (action->text() == text)
            action->trigger();
    }
}

void OverviewBranchRow::askToDelete()
{
    if (m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, overview::deleteBranchTitle(m_branch.name),
                                overview::deleteBranchMessage(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("delete-branch-confirm"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button == remove)
            Q_EMIT deleteRequested();
    });
    connect(box, &QDialog::finished, this, [this] { m_confirm = nullptr; });
    m_confirm = box;
    box->open();
}

// Section.

OverviewBranchesSection::OverviewBranchesSection(QWidget *parent)
    : QWidget(parent)
    , m_heading(new OverviewSectionLabel(QStringLiteral("Branches"), 0, false, true, this))
    , m_filter(new FilterField(this))
    , m_rowsLayout(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_heading);
    layout->addWidget(m_filter);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    layout->addLayout(m_rowsLayout);
    layout->addStretch();
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuild(); });
    rebuild();
}

void OverviewBranchesSection::setBranches(const QList<GitBranch> &branches, const QString &currentBranch,
                                          bool isLoading)
{
    m_branches = branches;
    m_currentBranch = currentBranch;
    m_isLoading = isLoading;
    rebuild();
}

QString OverviewBranchesSection::searchText() const
{
    return m_filter->text();
}

void OverviewBranchesSection::setSearchText(const QString &text)
{
    m_filter->setText(text);
}

QList<OverviewBranchRow *> OverviewBranchesSection::rows() const
{
    return m_order;
}

QString OverviewBranchesSection::placeholderText() const
{
    if (!m_placeholder)
        return {};
    auto *label = m_placeholder->findChild<QLabel *>(QStringLiteral("placeholder-text"));
    return label ? label->text() : QString();
}

void OverviewBranchesSection::rebuild()
{
    m_heading->setCount(m_branches.size());
    delete m_placeholder;
    m_placeholder = nullptr;
    const DesignColors colors = DesignColors::of(this);
    const overview::BranchesContent content = overview::branchesContent(m_isLoading, int(m_branches.size()));
    QList<GitBranch> shown;
    if (content == overview::BranchesContent::list)
        shown = overview::filterBranches(m_branches, m_filter->text());
    m_filter->setVisible(content == overview::BranchesContent::list && overview::showsBranchFilter(int(m_branches.size())));
    if (content != overview::BranchesContent::list) {
        m_placeholder = new QWidget(this);
        auto *line = new QHBoxLayout(m_placeholder);
        line->setContentsMargins(16, 0, 0, 0);
        line->setSpacing(8);
        const bool loading = content == overview::BranchesContent::loading;
        if (loading)
            line->addWidget(new ProgressSpinner(overviewSpinnerSide, m_placeholder));
        QLabel *text = overviewLabel(loading ? QStringLiteral("Loading branches...") : QStringLiteral("No branches found"),
                                     13, QFont::Normal, loading ? colors.secondary : colors.tertiary);
        text->setObjectName(QStringLiteral("placeholder-text"));
        line->addWidget(text);
        line->addStretch();
        m_rowsLayout->insertWidget(0, m_placeholder);
    }
    // Rows follow their branch by name, keeping hover and an open confirmation.
    QHash<QString, OverviewBranchRow *> kept;
    QList<OverviewBranchRow *> order;
    for (const GitBranch &branch : shown) {
        OverviewBranchRow *row = m_rows.take(branch.id);
        if (!row) {
            row = new OverviewBranchRow(this);
            const QString name = branch.name;
            connect(row, &OverviewBranchRow::switchRequested, this, [this, name] { Q_EMIT switchBranch(name); });
            connect(row, &OverviewBranchRow::mergeRequested, this, [this, name] { Q_EMIT mergeBranch(name); });
            connect(row, &OverviewBranchRow::deleteRequested, this, [this, name] { Q_EMIT deleteBranch(name); });
        }
        row->setBranch(branch, branch.name == m_currentBranch);
        kept.insert(branch.id, row);
        order << row;
    }
    qDeleteAll(m_rows);
    m_rows = kept;
    m_order = order;
    for (OverviewBranchRow *row : order)
        m_rowsLayout->removeWidget(row);
    for (OverviewBranchRow *row : order)
        m_rowsLayout->addWidget(row);
}

} // namespace corvane::ui
