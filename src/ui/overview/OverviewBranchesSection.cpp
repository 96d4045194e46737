/*
 * Lists a project's branches as painted cards with a filter, a menu for each branch and a
 * confirmation before deletion. rebuild() is the centre: new branches and filter edits both lead
 * there, and it matches row objects to branches by id, then hands them to the list model. Rows are
 * plain objects, not widgets; the delegate paints them and the view turns pointer positions into
 * hover and menu calls on the section. A menu choice travels from the row to the section, which
 * emits it with the branch's name and runs no git command itself. Painting, tooltips and clicks
 * share branchCardGeometry, so what is drawn and what reacts stay in the same place.
 */
#include "ui/overview/OverviewBranchesSection.h"

#include "ui/design/ButtonStyle.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewRowListModel.h"
#include "ui/overview/OverviewRules.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>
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
        design::followDesignFont(this, 12, QFont::Normal, false);
        setTextMargins(8, 6, 8, 6);
        setPlaceholderText(QStringLiteral("Filter branches..."));
        setAttribute(Qt::WA_MacShowFocusRect, false);
        // The line edit's own background has to be transparent, or it would cover the rounded fill
        // that paintEvent draws first.
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before the base class opens its own; two painters
            // may not be active on one widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(DesignColors::of(this).primary, 0.04));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLineEdit::paintEvent(event);
    }
};

// Where the parts of a branch card lie: the card over the row's height less the gap to the next,
// then, as one row of content, the current dot, the name, the upstream and the menu button.
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 8;
constexpr int kContentSpacing = 10;
constexpr int kDotSide = 6;
// The width in pixels beyond which the upstream text is elided.
constexpr int kUpstreamMaxWidth = 220;
constexpr HoverButtonSize kMenuButtonSize = HoverButtonSize::regular;

// Geometry and painting both take the font from here; with different fonts the name would not fit
// the rectangle measured for it.
QFont nameFont(bool isCurrent)
{
    return designFont(13, isCurrent ? QFont::DemiBold : QFont::Normal, false);
}

QFont upstreamFont()
{
    return designFont(10, QFont::Normal, false, true);
}

// The height of a card without the gap below it. The row's size, the geometry and the list's fixed
// height all build on it, so they have to change together.
int cardHeight()
{
    // The bold font is measured for other branches too, so that a card keeps its height when its
    // branch becomes current. With text heights of 16 and 12, a button of 24 and the dot of 6, the
    // content is 24 and the card 24 + 16 = 40.
    const int content
        = std::max({ QFontMetrics(nameFont(true)).height(), QFontMetrics(upstreamFont()).height(),
                     sideOf(kMenuButtonSize), kDotSide });
    return content + 2 * kPaddingV;
}

struct BranchCardGeometry {
    QRect card, dot, name, upstream, menu;
};

// Lays the parts out from both ends: dot and name from the left, the button from the right, the
// upstream in between. In an item 400 wide with a button of 24, the button starts at 364 and the
// name at 28; a name 100 wide ends before 128, so the upstream starts at 138 and is 344 - 138 =
// 206 wide.
BranchCardGeometry branchCardGeometry(const QRect &itemRect, const GitBranch &branch, bool isCurrent)
{
    BranchCardGeometry g;
    // The item may include the gap to the next card, so the height is cut back to the card's own.
    g.card = QRect(itemRect.topLeft(), QSize(itemRect.width(), cardHeight()));
    const QRect content = g.card.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    const int side = sideOf(kMenuButtonSize);
    // QRect's right() and center() count the last pixel as inside, hence the + 1 here and below.
    // With content from y 8 to 31 the centre is 19, and a button of 24 starts at 19 + 1 - 12 = 8.
    g.menu = QRect(content.right() + 1 - side, content.center().y() + 1 - side / 2, side, side);
    g.dot = QRect(content.left(), content.center().y() + 1 - kDotSide / 2, kDotSide, kDotSide);
    const int nameLeft = g.dot.right() + 1 + kContentSpacing;
    const int nameWidth = QFontMetrics(nameFont(isCurrent)).horizontalAdvance(branch.name);
    // A long name stops at the button; the upstream's width then comes out as 0 and paint() leaves
    // it out.
    g.name = QRect(nameLeft, content.top(), std::min(nameWidth, std::max(0, g.menu.left() - nameLeft)),
                   content.height());
    if (branch.upstream) {
        const int left = g.name.right() + 1 + kContentSpacing;
        // The upstream takes what is left before the menu button, less the gaps either side.
        const int right = g.menu.left() - 2 * kContentSpacing;
        g.upstream = QRect(left, content.top(), std::max(0, right - left), content.height());
    }
    return g;
}

} // namespace

// Supplies the one thing the shared row model needs from this list, a text for each row.
class OverviewBranchListModel : public OverviewRowListModel<OverviewBranchRow>
{
public:
    using OverviewRowListModel::OverviewRowListModel;

protected:
    QString displayText(const OverviewBranchRow &row) const override { return row.branch().name; }
};

namespace {

// Paints a branch as its card: the blue dot of the current branch, the name (bold when current),
// the upstream in small monospaced tertiary text, and the menu button while the pointer is over it.
class BranchCardDelegate : public QStyledItemDelegate
{
public:
    BranchCardDelegate(OverviewBranchListModel *model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    // The width is 0 because the view stretches its rows; the gap counts as part of the row above
    // it.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return { 0, cardHeight() + cardGapBelow(index) };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OverviewBranchRow *row = m_model->rowAt(index.row());
        // A row without an object paints nothing.
        if (!row)
            return;
        const GitBranch &branch = row->branch();
        const BranchCardGeometry g = branchCardGeometry(option.rect, branch, row->isCurrent());
        const DesignColors colors = DesignColors::of(option.widget);
        // The view reuses this painter for other rows, so font, pen and clip must not leak out.
        painter->save();
        paintOverviewCard(*painter, QRectF(g.card), colors.primary, overviewCardFill(row->isHovered()));
        painter->setRenderHint(QPainter::Antialiasing);
        if (row->isCurrent()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.blue);
            painter->drawEllipse(QRectF(g.dot));
        }
        painter->setFont(nameFont(row->isCurrent()));
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, branch.name);
        if (branch.upstream && g.upstream.width() > 0) {
            const QFontMetrics metrics(upstreamFont());
            // Two limits apply: the text is elided in the middle at 220 pixels, then clipped to
            // the space that is left. In a space of 100 a text of 150 is cut at its right edge,
            // with no ellipsis.
            const QString text = metrics.elidedText(*branch.upstream, Qt::ElideMiddle, kUpstreamMaxWidth);
            painter->setFont(upstreamFont());
            painter->setPen(colors.tertiary);
            painter->setClipRect(g.upstream);
            painter->drawText(g.upstream, Qt::AlignLeft | Qt::AlignVCenter, text);
            // Lifted before the button is drawn, which lies outside the upstream's rectangle.
            painter->setClipping(false);
        }
        if (row->isHovered()) {
            const qreal iconSide = DesignScale::scaled(iconBaseOf(kMenuButtonSize));
            const QRectF icon(QPointF(QRectF(g.menu).center()) - QPointF(iconSide / 2, iconSide / 2),
                              QSizeF(iconSide, iconSide));
            SymbolIcon::paint(*painter, icon, QStringLiteral("ellipsis"), iconSide,
                              ToolbarTint::secondary().contentColor(colors));
        }
        painter->restore();
    }

    // Shows the whole upstream, which the card may have shortened, and only while the pointer is
    // over that part.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const OverviewBranchRow *row = m_model->rowAt(index.row());
        if (event->type() == QEvent::ToolTip && row && row->branch().upstream) {
            const BranchCardGeometry g = branchCardGeometry(option.rect, row->branch(), row->isCurrent());
            if (g.upstream.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), *row->branch().upstream, view);
                return true;
            }
        }
        // Reached anywhere else on the card, so a tooltip from the upstream does not stay behind.
        QToolTip::hideText();
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    OverviewBranchListModel *m_model;
};

// The list as tall as its cards, inside the page's own scrolling; it tracks the pointer for the
// hover look and opens a row's menu from its button or a context click.
class BranchListView : public QListView
{
public:
    BranchListView(OverviewBranchesSection *section, OverviewBranchListModel *model)
        : QListView(section)
        , m_section(section)
        , m_model(model)
    {
        setModel(model);
        setItemDelegate(new BranchCardDelegate(model, this));
        setUpCardList(this);
    }

    // The button's place in viewport coordinates, worked out afresh since it moves with the list's
    // width. It is empty when the row has no object, and an empty rectangle contains no point.
    QRect menuRect(int row) const
    {
        const OverviewBranchRow *branch = m_model->rowAt(row);
        if (!branch)
            return {};
        return branchCardGeometry(visualRect(m_model->index(row)), branch->branch(), branch->isCurrent())
            .menu;
    }

protected:
    // Leaving the viewport brings no further mouse move, so the hover has to be cleared here.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::Leave)
            m_section->setHoveredRow(-1);
        return QListView::viewportEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Off the rows indexAt gives an invalid index, whose row is -1, the same value that clears
        // the hover.
        m_section->setHoveredRow(indexAt(event->pos()).row());
        QListView::mouseMoveEvent(event);
    }
    // Acts on release over the button and stops there; any other release goes on to the list's own
    // handling.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int row = indexAt(event->pos()).row();
        const QRect menu = menuRect(row);
        if (event->button() == Qt::LeftButton && menu.contains(event->pos())) {
            m_section->openMenu(row, viewport()->mapToGlobal(menu.bottomLeft()));
            return;
        }
        QListView::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const int row = indexAt(event->pos()).row();
        if (row >= 0)
            m_section->openMenu(row, event->globalPos());
    }

private:
    OverviewBranchesSection *m_section;
    OverviewBranchListModel *m_model;
};

} // namespace

// Row.

OverviewBranchRow::OverviewBranchRow(QWidget *host)
    : QObject(host)
    , m_host(host)
{
}

// The menu and the box have the host as parent, so they would outlive the row if it did not remove
// them. The box goes later because the row may be deleted while the box is still reporting its
// Delete click.
OverviewBranchRow::~OverviewBranchRow()
{
    delete m_menu;
    if (m_confirm)
        m_confirm->deleteLater();
}

// Only stores the values: the menu catches up at the next menu() call, and the view repaints on
// its own terms.
void OverviewBranchRow::setBranch(const GitBranch &branch, bool isCurrent)
{
    m_branch = branch;
    m_isCurrent = isCurrent;
}

// Created on first use and kept. Its entries depend only on whether the branch is current, so they
// are rebuilt when that changes and not for a changed name.
QMenu *OverviewBranchRow::menu()
{
    if (!m_menu)
        m_menu = new QMenu(m_host);
    if (m_menu->isEmpty() || m_menuIsCurrent != m_isCurrent)
        rebuildMenu();
    return m_menu;
}

// clear() deletes the old actions and with them their connections, so no request fires twice after
// a rebuild.
void OverviewBranchRow::rebuildMenu()
{
    m_menu->clear();
    m_menuIsCurrent = m_isCurrent;
    for (const QString &item : overview::branchMenuItems(m_isCurrent)) {
        // An empty text in the list of items stands for a separator; menuItems() gives it back the
        // same way.
        if (item.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item);
        if (item == QLatin1String("Switch to Branch"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::switchRequested);
        else if (item == QLatin1String("Merge into Current"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::mergeRequested);
        else if (item == QLatin1String("Delete Branch"))
            connect(action, &QAction::triggered, this, &OverviewBranchRow::askToDelete);
    }
}

QStringList OverviewBranchRow::menuItems()
{
    QStringList items;
    for (QAction *action : menu()->actions())
        items << (action->isSeparator() ? QString() : action->text());
    return items;
}

// Goes through menu(), so it works before the menu was ever shown. A text that matches no entry
// does nothing.
void OverviewBranchRow::triggerMenuItem(const QString &text)
{
    for (QAction *action : menu()->actions()) {
        if (action->text() == text)
            action->trigger();
    }
}

// Opens the box and returns. A second request while it is open is ignored, so a row has one
// confirmation at most.
void OverviewBranchRow::askToDelete()
{
    if (m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, overview::deleteBranchTitle(m_branch.name),
                                overview::deleteBranchMessage(), QMessageBox::NoButton, m_host);
    box->setObjectName(QStringLiteral("delete-branch-confirm"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    // Only the destructive button passes the request on; Cancel and Escape just close the box.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button == remove)
            Q_EMIT deleteRequested();
    });
    // Frees the row for another question, however the box was closed.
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
    , m_model(new OverviewBranchListModel(this))
{
    m_list = new BranchListView(this, m_model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_heading);
    layout->addWidget(m_filter);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_rowsLayout->addWidget(m_list);
    layout->addLayout(m_rowsLayout);
    layout->addStretch();
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuild(); });
    // Puts heading, filter and list into a matching state before the first setBranches.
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

// Filters through the field's textChanged signal, so setting the text it already has rebuilds
// nothing.
void OverviewBranchesSection::setSearchText(const QString &text)
{
    m_filter->setText(text);
}

// The rows shown, after filtering and in display order; the next rebuild may delete them, so do
// not keep the pointers.
QList<OverviewBranchRow *> OverviewBranchesSection::rows() const
{
    return m_order;
}

// Empty while branches are listed, also when the filter matches none of them.
QString OverviewBranchesSection::placeholderText() const
{
    if (!m_placeholder)
        return {};
    auto *label = m_placeholder->findChild<QLabel *>(QStringLiteral("placeholder-text"));
    return label ? label->text() : QString();
}

// Runs on each mouse move, so it repaints only when moveHover reports a change.
void OverviewBranchesSection::setHoveredRow(int row)
{
    if (m_model->moveHover(m_hoveredRow, row))
        m_list->viewport()->update();
}

void OverviewBranchesSection::openMenu(int row, const QPoint &globalPosition)
{
    if (OverviewBranchRow *branch = m_model->rowAt(row))
        branch->menu()->popup(globalPosition);
}

void OverviewBranchesSection::rebuild()
{
    // Counts all branches, not just those that pass the filter.
    m_heading->setCount(m_branches.size());
    delete m_placeholder;
    m_placeholder = nullptr;
    const DesignColors colors = DesignColors::of(this);
    // Decided from the full count, so a filter without matches leaves an empty list and not the
    // text "No branches found".
    const overview::BranchesContent content = overview::branchesContent(m_isLoading, int(m_branches.size()));
    QList<GitBranch> shown;
    if (content == overview::BranchesContent::list)
        shown = overview::filterBranches(m_branches, m_filter->text());
    m_filter->setVisible(content == overview::BranchesContent::list
                         && overview::showsBranchFilter(int(m_branches.size())));
    if (content != overview::BranchesContent::list) {
        m_placeholder = new QWidget(this);
        auto *line = new QHBoxLayout(m_placeholder);
        line->setContentsMargins(16, 0, 0, 0);
        line->setSpacing(8);
        const bool loading = content == overview::BranchesContent::loading;
        if (loading)
            line->addWidget(new ProgressSpinner(overviewSpinnerSide, m_placeholder));
        QLabel *text = overviewLabel(loading ? QStringLiteral("Loading branches...")
                                             : QStringLiteral("No branches found"),
                                     13, QFont::Normal, loading ? colors.secondary : colors.tertiary);
        text->setObjectName(QStringLiteral("placeholder-text"));
        line->addWidget(text);
        line->addStretch();
        // Placed above the list, which is hidden further down because `shown` is empty.
        m_rowsLayout->insertWidget(0, m_placeholder);
    }
    // Rows follow their branch by id, keeping an open confirmation.
    QHash<QString, OverviewBranchRow *> kept;
    QList<OverviewBranchRow *> order;
    order.reserve(shown.size());
    for (const GitBranch &branch : shown) {
        // Taking a row out of m_rows marks it as still in use; what remains there at the end has
        // no branch on show.
        OverviewBranchRow *row = m_rows.take(branch.id);
        if (!row) {
            row = new OverviewBranchRow(this);
            // Connected only for a new row; a row that is kept already has these connections, and
            // a second set would emit each request twice.
            const QString name = branch.name;
            connect(row, &OverviewBranchRow::switchRequested, this,
                    [this, name] { Q_EMIT switchBranch(name); });
            connect(row, &OverviewBranchRow::mergeRequested, this,
                    [this, name] { Q_EMIT mergeBranch(name); });
            connect(row, &OverviewBranchRow::deleteRequested, this,
                    [this, name] { Q_EMIT deleteBranch(name); });
        }
        row->setBranch(branch, branch.name == m_currentBranch);
        // Clears the old flag, since the row may now stand at another place; the hover is set
        // again below.
        row->setHovered(false);
        kept.insert(branch.id, row);
        order << row;
    }
    m_model->setRows(order);
    // Deletes the rows left over, among them those the filter hides, with their menus and open
    // confirmations. This comes after setRows, so the model has been given the new rows before the
    // old ones go.
    qDeleteAll(m_rows);
    m_rows = kept;
    m_order = order;
    // The pointer keeps its place: the row now under it is the hovered one.
    const int hovered = m_hoveredRow;
    // The flags were cleared above, so the hover starts again from none. If row 5 was hovered and
    // three rows remain, it stays at none; if row 1 was, the second of the three takes it.
    m_hoveredRow = -1;
    setHoveredRow(hovered < order.size() ? hovered : -1);
    const int count = int(order.size());
    m_list->setVisible(count > 0);
    // The page does the scrolling, so the list gets the full height of its cards, less the gap
    // after the last. Three cards of 40 with gaps of 8 would need 3 * 48 - 8 = 136.
    m_list->setFixedHeight(count > 0 ? count * (cardHeight() + overviewCardGap) - overviewCardGap : 0);
}

} // namespace corvane::ui
