/*
 * Shows a list of branches in a sheet, narrows it by a search text and lets one name be chosen.
 * The sheet holds the full list and the chosen name. A changed search text runs sync, which
 * refills the model and hands the choice to the row delegate again. A press in the list travels
 * through rowClicked to clickBranch, which stores the name, passes it to the delegate and enables
 * the action button. The list tells the same delegate which row is under the pointer, so both
 * marks are drawn from the delegate's state and not from Qt's selection. Confirming and cancelling
 * only emit signals.
 */
#include "ui/sourcecontrol/BranchSelectSheetView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sourcecontrol/SourceControlMetrics.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace M = SourceControlMetrics;

// ---- model

void BranchListModel::setBranches(const QList<GitBranch> &branches)
{
    // A reset invalidates the persistent hover indexes held by the list and the delegate, so the
    // hover fill goes away until the pointer moves again.
    beginResetModel();
    m_branches = branches;
    endResetModel();
}

int BranchListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows under it.
    return parent.isValid() ? 0 : int(m_branches.size());
}

QVariant BranchListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_branches.size())
        return {};
    // The name is the only data given out; painting and the click connection both read it through
    // this role.
    if (role == Qt::DisplayRole)
        return m_branches.at(index.row()).name;
    return {};
}

// ---- row

QSize BranchRow::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // One text line, the padding above and below it and the gap under the row. Rounding up keeps
    // the line whole: a font height of 15.2 counts as 16. The width of 0 is no limit, since the
    // list stretches a row to its own width.
    const QFontMetricsF name(design::designFont(M::branchNameFont, QFont::Normal));
    return { 0, int(std::ceil(name.height())) + 2 * M::branchRowPaddingV + M::branchRowGap };
}

void BranchRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter is shared by the rows of a paint pass, so the font, pen and hints set below are
    // undone by the restore at the end.
    const design::DesignColors colors = design::DesignColors::resolve(option.palette);
    const QString name = index.data().toString();
    // The choice is matched by name and not by index, so it finds its row again after a search has
    // reset the model.
    const bool selected = m_selected && *m_selected == name;
    const bool hovered = m_hovered.isValid() && QModelIndex(m_hovered) == index;
    // The gap belongs to the item's height; cutting it off at the bottom keeps the fills of
    // neighbouring rows apart.
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -M::branchRowGap);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A row that is both chosen and hovered gets the accent tint, not the hover fill.
    if (selected || hovered) {
        QPainterPath shape;
        shape.addRoundedRect(row, M::branchRowRadius, M::branchRowRadius);
        painter->fillPath(shape,
                          selected ? design::withAlpha(colors.accent, M::branchSelectedFill)
                                   : design::withAlpha(colors.primary, M::branchHoverFill));
    }
    const QRectF content = row.adjusted(M::branchRowPaddingH, M::branchRowPaddingV, -M::branchRowPaddingH,
                                        -M::branchRowPaddingV);
    const qreal symbol = design::DesignScale::scaled(M::branchSymbolFont);
    design::SymbolIcon::paint(*painter, QRectF(content.left(), content.top(), symbol, content.height()),
                              QStringLiteral("arrow.triangle.branch"), symbol, colors.secondary);
    // The name may run up to this edge, which moves left when a check mark is drawn. With an edge
    // at 200, a symbol of 12 and a spacing of 6 the name ends at 182.
    qreal right = content.right();
    if (selected) {
        design::SymbolIcon::paint(*painter, QRectF(right - symbol, content.top(), symbol, content.height()),
                                  QStringLiteral("checkmark"), symbol, colors.accent);
        right -= symbol + M::branchRowSpacing;
    }
    const qreal left = content.left() + symbol + M::branchRowSpacing;
    painter->setFont(design::designFont(M::branchNameFont, QFont::Normal));
    painter->setPen(colors.primary);
    // The width stops at 0 when the row is too narrow for the symbols.
    const QRectF text(left, content.top(), qMax<qreal>(0, right - left), content.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, int(text.width())));
    painter->restore();
}

// ---- list

BranchListView::BranchListView(BranchRow *row, QWidget *parent)
    : QListView(parent)
    , m_row(row)
{
    setObjectName(QStringLiteral("branchList"));
    // The view does not take ownership of a delegate; the sheet is its parent and keeps it alive.
    setItemDelegate(row);
    // Fits because sizeHint ignores the index: one measured row stands for them all.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click here leaves the keyboard focus where it is, so typing in the search field can go on.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, move events come only while a button is held and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    // The background is the rounded box drawn in paintEvent; an automatic fill would show square
    // corners around it.
    viewport()->setAutoFillBackground(false);
    setViewportMargins(M::branchRowGap, M::branchRowGap, M::branchRowGap, 0);
    setFixedHeight(M::branchListHeight);
}

void BranchListView::setHovered(const QModelIndex &index)
{
    // Moves inside one row end here and cause no repaint.
    if (QModelIndex(m_hovered) == index)
        return;
    m_hovered = index;
    // The list compares against its own index and the delegate paints from a copy, so the two have
    // to change together.
    m_row->setHovered(m_hovered);
    viewport()->update();
}

void BranchListView::mousePressEvent(QMouseEvent *event)
{
    // The base handler is not called: the choice falls on the press, not on the release. Below the
    // last row indexAt gives an invalid index and nothing is emitted.
    const QModelIndex at = indexAt(event->pos());
    if (event->button() == Qt::LeftButton && at.isValid())
        emit rowClicked(at);
    event->accept();
}

void BranchListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a fast pair as a double click; passing it on keeps that click
    // from being lost.
    mousePressEvent(event);
}

void BranchListView::mouseMoveEvent(QMouseEvent *event)
{
    // Over empty space the index is invalid, which clears the hover.
    setHovered(indexAt(event->pos()));
    event->accept();
}

void BranchListView::leaveEvent(QEvent *event)
{
    setHovered(QModelIndex());
    QListView::leaveEvent(event);
}

void BranchListView::paintEvent(QPaintEvent *event)
{
    {
        // The list box: a rounded background with a faint outline, over the whole frame.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const design::DesignColors colors = design::DesignColors::of(this);
        const QRectF box = QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, M::branchListRadius, M::branchListRadius);
        p.fillPath(shape, colors.contentBackground);
    }
    // The first painter has ended with its block, because the base class opens its own on the
    // viewport and a device takes one painter at a time.
    QListView::paintEvent(event);
    // The outline comes after the rows so that their fills cannot cover it.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards sets the one-pixel line on whole pixels: at a width of 100 the box runs
    // from 0.5 to 99.5 and the left line covers 0 to 1.
    const QRectF box = QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, M::branchListRadius, M::branchListRadius);
    p.setPen(QPen(design::withAlpha(design::DesignColors::of(this).secondary, M::branchListStroke), 1));
    p.drawPath(shape);
}

// ---- sheet

BranchSelectSheetView::BranchSelectSheetView(const QString &title, const QString &actionLabel,
                                             const QList<GitBranch> &branches, QWidget *parent)
    : QDialog(parent)
    , m_branches(branches)
    , m_search(new QLineEdit(this))
    , m_model(new BranchListModel(this))
    , m_row(new BranchRow(this))
    , m_list(new BranchListView(m_row, this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_action(new QPushButton(actionLabel, this))
{
    setObjectName(QStringLiteral("branchSelectSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(M::branchSheetWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(M::sheetPadding, M::sheetPadding, M::sheetPadding, M::sheetPadding);
    layout->setSpacing(M::branchSheetSpacing);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("branchSheetTitle"));
    heading->setTextFormat(Qt::PlainText);
    design::followDesignFont(heading, M::branchTitleFont, QFont::DemiBold);
    m_search->setObjectName(QStringLiteral("branchSearch"));
    m_search->setPlaceholderText(tr("Search branches..."));
    design::followDesignFont(m_search, M::sheetFieldFont, QFont::Normal);
    m_list->setModel(m_model);

    m_action->setObjectName(QStringLiteral("branchAction"));
    // Return in the search field presses this button once it is enabled. Cancel gives up its
    // auto-default so that it cannot take over that role when focused.
    m_action->setDefault(true);
    m_action->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_action);

    layout->addWidget(heading);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &BranchSelectSheetView::sync);
    connect(m_list, &BranchListView::rowClicked, this,
            [this](const QModelIndex &index) { clickBranch(index.data().toString()); });
    connect(m_action, &QPushButton::clicked, this, &BranchSelectSheetView::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &BranchSelectSheetView::onCancel);
    // Fills the model for the first time and disables the action button, as nothing is chosen yet.
    sync();
}

QList<GitBranch> BranchSelectSheetView::filteredBranches() const
{
    return sourcecontrol::filteredBranches(m_branches, m_search->text());
}

QString BranchSelectSheetView::searchText() const
{
    return m_search->text();
}

void BranchSelectSheetView::setSearchText(const QString &text)
{
    m_search->setText(text);
}

void BranchSelectSheetView::clickBranch(const QString &name)
{
    m_selected = name;
    // The delegate has its own copy of the name, and the model does not change here, so the
    // viewport must be told to repaint.
    m_row->setSelectedName(m_selected);
    m_action->setEnabled(true);
    m_list->viewport()->update();
}

void BranchSelectSheetView::sync()
{
    // Only the rows follow the search, not the choice: with "main" chosen, typing "dev" may hide
    // its row, yet it stays chosen and the button stays enabled.
    m_model->setBranches(filteredBranches());
    m_row->setSelectedName(m_selected);
    m_action->setEnabled(m_selected.has_value());
}

void BranchSelectSheetView::confirm()
{
    // The button is disabled without a choice, but this method can also be called directly.
    if (m_selected)
        emit onSelect(*m_selected);
}

void BranchSelectSheetView::reject()
{
    // The base method would hide the dialog, so it is left out and Escape gives the same signal as
    // Cancel.
    emit onCancel();
}

} // namespace corvane
