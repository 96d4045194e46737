/*
 * Shows a searchable list of local or remote branches and reports the one clicked. State lives in
 * the view: the chosen tab, the search text, the two branch lists and the refreshing flag;
 * whatever changes one of them calls render(), which pushes the filtered list into the model and
 * swaps the refresh button with the spinner. Remote branches are loaded when their tab is first
 * chosen, and refresh() loads again for the tab shown. Both loads are coroutines that may resume
 * after the view is destroyed, so past each co_await they go through a guarded pointer.
 */
#include "ui/sourcecontrol/BranchPickerView.h"

#include "git/GitError.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sheets/SegmentedPicker.h"
#include "ui/sourcecontrol/PanelDivider.h"
#include "ui/sourcecontrol/PullRequestStyle.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
namespace S = sourcecontrol::style::Picker;

void BranchPickerListModel::setBranches(const QList<GitBranch> &branches,
                                        const std::optional<QString> &currentBranch)
{
    // render() calls this on every search, tab and spinner change, often with the same list.
    // Returning early spares the view a reset, which would discard its internal state.
    if (branches == m_branches && currentBranch == m_currentBranch)
        return;
    beginResetModel();
    m_branches = branches;
    m_currentBranch = currentBranch;
    endResetModel();
}

int BranchPickerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist only under the invalid root index, and a branch has no children.
    return parent.isValid() ? 0 : int(m_branches.size());
}

QVariant BranchPickerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_branches.size())
        return {};
    const GitBranch &branch = m_branches.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return branch.name;
    case isRemoteRole:
        return branch.isRemote;
    case isCurrentRole:
        // Matched by name alone. Without a current branch no row is marked.
        return m_currentBranch && *m_currentBranch == branch.name;
    default:
        return {};
    }
}

namespace {

// One branch: a check mark kept in place for the current branch, the local or remote symbol, the name.
class BranchPickerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Measured in Medium, the weight of the current branch's row, whichever row is asked for.
        // The height is the taller of text and symbol plus both paddings: text 16, symbol 12 and
        // padding 4 would give 16 + 8 = 24.
        const QFontMetrics metrics(designFont(S::rowText, QFont::Medium));
        return { S::width,
                 std::max(metrics.height(), int(DesignScale::scaled(S::rowSymbol))) + 2 * S::rowPaddingV };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const DesignColors colors = DesignColors::of(option.widget);
        const bool current = index.data(BranchPickerListModel::isCurrentRole).toBool();
        const bool remote = index.data(BranchPickerListModel::isRemoteRole).toBool();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, withAlpha(colors.primary, Alpha::hoverFill));
        const QRect content = option.rect.adjusted(S::padding, S::rowPaddingV, -S::padding, -S::rowPaddingV);
        const qreal symbol = DesignScale::scaled(S::rowSymbol);
        const QRectF checkRect(content.left(), content.top(), S::checkFrame, content.height());
        if (current)
            SymbolIcon::paint(*painter, checkRect, QStringLiteral("checkmark"), symbol, colors.blue);
        // Placed after the check mark's frame even when no mark is drawn, so symbols and names
        // line up in all rows.
        const QRectF kindRect(checkRect.right() + S::rowGap, content.top(), symbol, content.height());
        SymbolIcon::paint(*painter, kindRect,
                          remote ? QStringLiteral("cloud") : QStringLiteral("arrow.triangle.branch"), symbol,
                          colors.secondary);
        const QFont font = designFont(S::rowText, current ? QFont::Medium : QFont::Normal);
        painter->setFont(font);
        painter->setPen(colors.primary);
        const int left = int(kindRect.right()) + S::rowGap;
        const QRect textRect(left, content.top(), content.right() - left, content.height());
        // Elided with metrics of the same font the painter uses; the current row's heavier weight
        // can need more width than the others.
        painter->drawText(
            textRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

} // namespace

BranchPickerView::BranchPickerView(QList<GitBranch> initialBranches, std::optional<QString> currentBranch,
                                   QWidget *parent)
    : QWidget(parent)
    , m_initialBranches(std::move(initialBranches))
    , m_currentBranch(std::move(currentBranch))
{
    setObjectName(QStringLiteral("branchPicker"));
    setFixedSize(S::width, S::height);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QStringList tabTitles;
    for (BranchTab tab : allBranchTabs)
        tabTitles << displayName(tab);
    m_tabPicker = new sheets::SegmentedPicker(tabTitles, this);
    m_tabPicker->setObjectName(QStringLiteral("branchTabs"));
    // The picker's index is used directly as a position in allBranchTabs, which works because the
    // titles were added in that order.
    connect(m_tabPicker, &sheets::SegmentedPicker::activated, this,
            [this](int index) { setSelectedTab(allBranchTabs.at(std::size_t(index))); });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(S::padding, S::padding, S::padding, S::segmentBottom);
    tabRow->addWidget(m_tabPicker);
    layout->addLayout(tabRow);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(S::padding, 0, S::padding, S::segmentBottom);
    searchRow->setSpacing(S::rowGap);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("branchSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search branches..."));
    connect(m_searchField, &QLineEdit::textChanged, this, &BranchPickerView::setSearchText);
    searchRow->addWidget(m_searchField, 1);
    // Button and spinner share one stack, so the search field keeps its width when a load starts
    // or ends.
    m_refreshStack = new QStackedWidget(this);
    m_refreshButton = new QToolButton(m_refreshStack);
    m_refreshButton->setObjectName(QStringLiteral("refreshBranches"));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolTip(QStringLiteral("Fetch and refresh branches"));
    connect(m_refreshButton, &QToolButton::clicked, this, &BranchPickerView::refresh);
    m_spinner = new ProgressSpinner(S::spinnerSide, m_refreshStack);
    m_refreshStack->addWidget(m_refreshButton);
    m_refreshStack->addWidget(m_spinner);
    searchRow->addWidget(m_refreshStack);
    layout->addLayout(searchRow);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("branchList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all of them. This holds only as long as the delegate's
    // sizeHint() ignores its index.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_model = new BranchPickerListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BranchPickerRowDelegate(m_list));
    // The row counts within the filtered list that the model holds, so the branch must come from
    // the model. With a search active, row 0 may be the fifth entry of m_branches.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->branches().size())
            Q_EMIT branchSelected(m_model->branches().at(index.row()));
    });
    layout->addWidget(m_list, 1);

    layout->addWidget(new PanelDivider(this));

    m_newBranchButton = new KestoButton(QStringLiteral("plus"), QStringLiteral("New Branch..."),
                                        KestoButtonStyle::filled(FilledTone::blue(), true), this);
    m_newBranchButton->setObjectName(QStringLiteral("newBranch"));
    connect(m_newBranchButton, &KestoButton::clicked, this, [this] { Q_EMIT newBranchRequested(); });
    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(S::padding, S::padding, S::padding, S::padding);
    foot->addWidget(m_newBranchButton);
    layout->addLayout(foot);

    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] { applyFonts(); });
    applyFonts();
    // Fills the list before the first show, so filteredBranches() already has the local branches.
    m_branches = m_initialBranches;
    render();
}

BranchPickerView::~BranchPickerView() = default;

QSize BranchPickerView::sizeHint() const
{
    return { S::width, S::height };
}

// The icon is made for one size and one colour, so it is built again whenever the text scale or
// the palette changes. doItemsLayout() makes the list ask the delegate for its row height again.
void BranchPickerView::applyFonts()
{
    m_refreshButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"),
                                              DesignScale::scaled(S::refreshSymbol),
                                              DesignColors::of(this).secondary));
    const int side = int(DesignScale::scaled(S::refreshSymbol));
    m_refreshButton->setIconSize(QSize(side, side));
    design::followDesignFont(m_searchField, S::rowText, QFont::Normal);
    m_list->doItemsLayout();
}

void BranchPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each show starts again from the initial local branches, dropping those from an earlier
    // refresh. The remote list, the tab and the search text stay as they were.
    m_branches = m_initialBranches;
    render();
}

void BranchPickerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyFonts();
}

void BranchPickerView::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    // Stored before the field is updated: setText() fires textChanged, which calls this method
    // again, and that nested call must find the text equal and return.
    m_searchText = text;
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    render();
}

void BranchPickerView::setSelectedTab(BranchTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    render();
    // m_hasLoadedRemote is set only by a successful load, so after a failure the next switch to
    // this tab tries again.
    if (tab == BranchTab::remote && !m_hasLoadedRemote) {
        // Must come before loadRemote(): with no loader set, the coroutine runs to its end inside
        // the call and clears the flag, and setting it afterwards would leave the spinner on.
        setRefreshing(true);
        loadRemote();
    }
}

QList<GitBranch> BranchPickerView::filterBranches(const QList<GitBranch> &branches, const QString &searchText)
{
    if (searchText.isEmpty())
        return branches;
    QList<GitBranch> kept;
    for (const GitBranch &branch : branches) {
        // Matches anywhere in the name, ignoring case: "FIX" keeps "bugfix/login" and drops
        // "main".
        if (branch.name.contains(searchText, Qt::CaseInsensitive))
            kept.append(branch);
    }
    return kept;
}

QList<GitBranch> BranchPickerView::filteredBranches() const
{
    return filterBranches(m_selectedTab == BranchTab::remote ? m_remoteBranches : m_branches, m_searchText);
}

void BranchPickerView::setRefreshing(bool refreshing)
{
    if (refreshing == m_isRefreshing)
        return;
    m_isRefreshing = refreshing;
    render();
}

QCoro::Task<> BranchPickerView::loadRemote()
{
    // Becomes null when the picker is destroyed during the wait. After a co_await, members may be
    // reached only through self, and only once it has been checked.
    const QPointer<BranchPickerView> self(this);
    // Copied: the loader runs past the picker's own life when it is closed meanwhile.
    const BranchLoader fetch = m_fetchRemoteAction;
    try {
        QList<GitBranch> remote;
        // Without a loader the list stays empty and still counts as loaded.
        if (fetch)
            remote = co_await fetch();
        if (!self)
            co_return;
        self->m_remoteBranches = std::move(remote);
        self->m_hasLoadedRemote = true;
        self->setRefreshing(false);
        // setRefreshing() renders only when the flag changes, so this call makes sure the new list
        // is shown in any case.
        self->render();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The remote list keeps its earlier content; only the spinner ends, and the error goes to
        // the log.
        self->setRefreshing(false);
        qWarning().noquote() << QStringLiteral("[BranchPicker] Failed to load remote branches: ")
                + userFacingDescription(error);
    }
    // Reached after success and failure alike, with self checked on both paths; a destroyed picker
    // has already returned.
    Q_EMIT self->loadEnded();
}

void BranchPickerView::refresh()
{
    // The button is disabled during a load, but this also turns away calls that do not come from
    // it.
    if (m_isRefreshing)
        return;
    setRefreshing(true);
    runRefresh(m_selectedTab);
}

// The tab is passed by value, so switching tabs during the wait does not change which list is
// filled. The refresh action runs first for either tab; for the remote one its result is not kept
// and the fetch follows. If the refresh action throws, the fetch is skipped and both lists stay as
// they were.
QCoro::Task<> BranchPickerView::runRefresh(BranchTab tab)
{
    const QPointer<BranchPickerView> self(this);
    const BranchLoader refresh = m_refreshAction;
    const BranchLoader fetch = m_fetchRemoteAction;
    try {
        QList<GitBranch> local;
        if (refresh)
            local = co_await refresh();
        if (!self)
            co_return;
        if (tab == BranchTab::local) {
            self->m_branches = std::move(local);
        } else {
            QList<GitBranch> remote;
            if (fetch)
                remote = co_await fetch();
            if (!self)
                co_return;
            self->m_remoteBranches = std::move(remote);
        }
        self->setRefreshing(false);
        self->render();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        self->setRefreshing(false);
        qWarning().noquote() << QStringLiteral("[BranchPicker] Refresh failed: ")
                + userFacingDescription(error);
    }
    Q_EMIT self->loadEnded();
}

void BranchPickerView::render()
{
    // These positions must agree with allBranchTabs, whose order gave the picker its titles: local
    // first, then remote.
    const int tabIndex = m_selectedTab == BranchTab::local ? 0 : 1;
    if (m_tabPicker->currentIndex() != tabIndex)
        m_tabPicker->setCurrentIndex(tabIndex);
    m_refreshButton->setEnabled(!m_isRefreshing);
    m_refreshStack->setCurrentWidget(m_isRefreshing ? static_cast<QWidget *>(m_spinner) : m_refreshButton);
    m_model->setBranches(filteredBranches(), m_currentBranch);
}

} // namespace corvane
