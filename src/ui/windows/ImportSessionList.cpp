/*
 * Lays out sessions as a flat list of rows, a title for each date group followed by its sessions,
 * and draws and handles those rows without a widget per row. The model turns groups into rows and
 * holds the selected ids; the delegate reads both through roles and the row's session. Painting,
 * row heights and mouse hits all share the same rectangle helpers, so a change to one of them
 * moves the picture and the clickable area together. Clicks only emit signals: the check mark
 * changes once setSelectedIds is called.
 */
#include "ui/windows/ImportSessionList.h"

#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/overview/OverviewRules.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

namespace corvane {

using namespace design;

void ImportSessionListModel::setGroups(
    const std::vector<std::pair<DateGroup, QList<ImportableSession>>> &groups)
{
    // Two groups with two sessions and one session give five rows: title, session, session, title,
    // session. The rows are built aside first, so that they can be compared with the present ones.
    std::vector<Row> rows;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto &[group, sessions] = groups[g];
        Row title;
        title.kind = Kind::groupTitle;
        title.group = group;
        title.firstGroup = g == 0;
        title.lastGroup = g + 1 == groups.size();
        rows.push_back(title);
        for (int i = 0; i < sessions.size(); ++i) {
            // Copying the title row carries the group and its firstGroup and lastGroup flags over
            // to the session.
            Row row = title;
            row.kind = Kind::session;
            row.session = sessions.at(i);
            row.firstInGroup = i == 0;
            row.lastInGroup = i + 1 == sessions.size();
            rows.push_back(std::move(row));
        }
    }
    // A session counts as unchanged when its id and modification time are. The other position
    // flags are not compared, since they follow from the order of titles and sessions.
    const bool same
        = std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) {
              return a.kind == b.kind && a.group == b.group && a.session.id == b.session.id
                  && a.session.modified == b.session.modified && a.lastGroup == b.lastGroup;
          });
    // A reset makes views drop their indexes and current item, so it is avoided when nothing has
    // changed.
    if (same)
        return;
    // m_selected is left alone, so ids stay selected across a reset.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ImportSessionListModel::setSelectedIds(const QSet<QString> &ids)
{
    if (ids == m_selected)
        return;
    m_selected = ids;
    // Announces the whole range rather than working out which rows changed; naming the role lets
    // views see that only the selection did. With no rows there is no valid index to announce.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { SelectedRole });
}

int ImportSessionListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has to answer zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ImportSessionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == Kind::groupTitle ? rawValue(row.group) : row.session.firstPrompt;
    case Qt::AccessibleDescriptionRole:
        return row.kind == Kind::session ? row.session.id : QString();
    case KindRole:
        return int(row.kind);
    case SelectedRole:
        // A title row carries no session of its own, so it is ruled out before its id is looked
        // up.
        return row.kind == Kind::session && m_selected.contains(row.session.id);
    case FirstInGroupRole:
        return row.firstInGroup;
    case LastInGroupRole:
        return row.lastInGroup;
    case FirstGroupRole:
        return row.firstGroup;
    case LastGroupRole:
        return row.lastGroup;
    default:
        return {};
    }
}

namespace {

QFont promptFontOf()
{
    return designFont(ImportSessionDelegate::promptFont, QFont::DemiBold);
}

QFont detailFontOf()
{
    return designFont(ImportSessionDelegate::detailFont, QFont::Normal);
}

QFont titleFontOf()
{
    return designFont(ImportSessionDelegate::titleFont, QFont::Medium);
}

QFont buttonFontOf()
{
    return designFont(ImportSessionDelegate::detailFont, QFont::Normal);
}

const QString &previewTitle()
{
    static const QString title = QStringLiteral("Preview");
    return title;
}

// Measured from the text, because the button is painted rather than a widget with a size hint of
// its own. sizeHint and previewButtonRect both rely on it.
QSize previewButtonSize()
{
    const QFontMetrics metrics(buttonFontOf());
    return { metrics.horizontalAdvance(previewTitle()) + 2 * Spacing::filledPaddingH,
             metrics.height() + Spacing::filledPaddingV };
}

} // namespace

ImportSessionDelegate::ImportSessionDelegate(const ImportSessionListModel *model, const Clock *clock,
                                             QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_clock(clock)
{
}

QRect ImportSessionDelegate::columnRect(const QRect &rowRect)
{
    // Centres the column in a wide row and fills a narrow one. If the maximum were 600, a row 1000
    // wide would get a column 600 wide with 200 free on each side.
    const int width = std::min(columnMaxWidth, rowRect.width());
    return { rowRect.left() + (rowRect.width() - width) / 2, rowRect.top(), width, rowRect.height() };
}

QRect ImportSessionDelegate::cardRect(const QRect &rowRect, const QModelIndex &index) const
{
    QRect card = columnRect(rowRect);
    // The very last row is made taller by listPaddingV in sizeHint, as space below the list. The
    // same amount is taken off here, so the card keeps its normal height; the two conditions have
    // to stay alike.
    if (index.data(ImportSessionListModel::LastInGroupRole).toBool()
        && index.data(ImportSessionListModel::LastGroupRole).toBool())
        card.setBottom(card.bottom() - listPaddingV);
    return card;
}

QRect ImportSessionDelegate::previewButtonRect(const QRect &rowRect, const QModelIndex &index) const
{
    const QRect card = cardRect(rowRect, index);
    const QSize size = previewButtonSize();
    // QRect::right() is the last pixel inside, hence the + 1. With a card from 0 to 99, a padding
    // of 10 and a button 30 wide, the left edge is 60, the button covers 60 to 89 and ten pixels
    // stay free.
    return { card.right() - rowPaddingH - size.width() + 1, card.center().y() - size.height() / 2,
             size.width(), size.height() };
}

// The current time is passed in, so the relative time depends only on the arguments.
QString ImportSessionDelegate::detailText(const ImportableSession &session, const QDateTime &now)
{
    QStringList parts { session.messageCountText() };
    if (session.model)
        parts << *session.model;
    parts << overview::relativeTimeText(session.modified, now);
    return parts.join(QStringLiteral(" \u2022 "));
}

QSize ImportSessionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = option.rect.width();
    const auto kind = ImportSessionListModel::Kind(index.data(ImportSessionListModel::KindRole).toInt());
    if (kind == ImportSessionListModel::Kind::groupTitle) {
        // The first title keeps the list's outer padding above it, later ones the gap between
        // groups.
        const int top
            = index.data(ImportSessionListModel::FirstGroupRole).toBool() ? listPaddingV : groupSpacing;
        return { width, top + QFontMetrics(titleFontOf()).height() + titleSpacing };
    }
    const int text
        = QFontMetrics(promptFontOf()).height() + textSpacing + QFontMetrics(detailFontOf()).height();
    // The tallest of the two text lines, the check mark and the button decides the height, so none
    // of them is cut off when fonts grow.
    int height = 2 * rowPaddingV + std::max({ text, int(checkSize), previewButtonSize().height() });
    if (index.data(ImportSessionListModel::LastInGroupRole).toBool()
        && index.data(ImportSessionListModel::LastGroupRole).toBool())
        height += listPaddingV;
    return { width, height };
}

void ImportSessionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const DesignColors colors = DesignColors::resolve(option.palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto kind = ImportSessionListModel::Kind(index.data(ImportSessionListModel::KindRole).toInt());
    if (kind == ImportSessionListModel::Kind::groupTitle) {
        const QRect column = columnRect(option.rect);
        const QFont font = titleFontOf();
        const int height = QFontMetrics(font).height();
        // Placed from the bottom up, so the differing space above a title needs no second look at
        // its group. In a row 40 high, with a spacing of 6 and a text height of 16, the text
        // starts at 39 - 6 - 16 + 1 = 18 and leaves 6 pixels below.
        const QRect text(column.left() + titleInset, column.bottom() - titleSpacing - height + 1,
                         column.width() - 2 * titleInset, height);
        painter->setFont(font);
        painter->setPen(colors.secondary);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        // Balances the save above before leaving early; the view goes on painting other rows with
        // the same painter.
        painter->restore();
        return;
    }

    // The row number is used on m_model directly, so the view has to show that model itself and
    // not a proxy that sorts or filters it.
    const ImportableSession &session = m_model->row(index.row()).session;
    const bool first = index.data(ImportSessionListModel::FirstInGroupRole).toBool();
    const bool last = index.data(ImportSessionListModel::LastInGroupRole).toBool();
    const QRect card = cardRect(option.rect, index);

    // One rounded card per group: each row paints its slice of it.
    painter->save();
    // The clip hides the parts of the shape that reach beyond this row, and keeps neighbouring
    // slices from being filled twice where they would overlap.
    painter->setClipRect(card);
    QRectF shape(card);
    // Sides that join another row are pushed out by twice the radius, which puts their rounded
    // corners outside the clip. With a radius of 8 the edge moves 16 pixels and the curve ends 8
    // pixels before the card. A middle row thus shows straight sides, and a group with a single
    // session keeps all four corners.
    if (!first)
        shape.setTop(shape.top() - 2 * cardRadius);
    if (!last)
        shape.setBottom(shape.bottom() + 2 * cardRadius);
    QPainterPath path;
    path.addRoundedRect(shape, cardRadius, cardRadius);
    painter->fillPath(path, withAlpha(colors.primary, cardOpacity));
    painter->restore();
    if (!last) {
        painter->setPen(QPen(colors.separator, 1));
        // Half a pixel down is the middle of the card's last pixel row, so the antialiased line
        // fills that row instead of blurring over two.
        const qreal y = card.bottom() + 0.5;
        painter->drawLine(QPointF(card.left() + rowPaddingH, y), QPointF(card.right() + 1 - rowPaddingH, y));
    }

    const bool selected = index.data(ImportSessionListModel::SelectedRole).toBool();
    const QRectF check(card.left() + rowPaddingH, card.center().y() - checkSize / 2, checkSize, checkSize);
    SymbolIcon::paint(*painter, check,
                      selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                      checkSize, selected ? colors.accent : colors.secondary);

    const QRect button = previewButtonRect(option.rect, index);
    const int textLeft = int(check.right()) + rowSpacing;
    // In a very narrow row the button would start left of the text; the width then stops at zero
    // instead of going negative.
    const int textWidth = std::max(0, button.left() - rowSpacing - textLeft);
    const QFontMetrics promptMetrics(promptFontOf());
    const QFontMetrics detailMetrics(detailFontOf());
    const int textHeight = promptMetrics.height() + textSpacing + detailMetrics.height();
    // Both lines are centred as one block, with textSpacing between them.
    const int top = card.center().y() - textHeight / 2;
    painter->setFont(promptFontOf());
    painter->setPen(colors.primary);
    // Data text, drawn as plain text on one line.
    QString prompt = session.firstPrompt;
    // drawText would start a new line at each line feed, outside the height meant for one.
    prompt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->drawText(QRect(textLeft, top, textWidth, promptMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      promptMetrics.elidedText(prompt, Qt::ElideRight, textWidth));
    painter->setFont(detailFontOf());
    painter->setPen(colors.secondary);
    const QString detail = detailText(session, m_clock->now());
    painter->drawText(
        QRect(textLeft, top + promptMetrics.height() + textSpacing, textWidth, detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detail, Qt::ElideRight, textWidth));

    QStyleOptionButton buttonOption;
    buttonOption.rect = button;
    buttonOption.text = previewTitle();
    buttonOption.palette = option.palette;
    buttonOption.fontMetrics = QFontMetrics(buttonFontOf());
    // A fixed state: the button is drawn enabled and raised, with no hover or pressed look.
    buttonOption.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *widget = option.widget;
    // The view's own style is preferred, as it may differ from the application's.
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The style draws the label with the painter's current font, so it has to be the one
    // previewButtonSize measured with.
    painter->setFont(buttonFontOf());
    style->drawControl(QStyle::CE_PushButton, &buttonOption, painter, widget);
    painter->restore();
}

// Turns a left-button release on a session's card into one of two signals: previewRequested on the
// painted button, toggled elsewhere on the card. Anything else returns false and is left
// unhandled, including titles and the space beside or below the card.
bool ImportSessionDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (ImportSessionListModel::Kind(index.data(ImportSessionListModel::KindRole).toInt())
        != ImportSessionListModel::Kind::session)
        return false;
    const QPoint at = mouse->pos();
    if (!cardRect(option.rect, index).contains(at))
        return false;
    const ImportableSession &session = m_model->row(index.row()).session;
    // The button lies within the card, so it has to be tested first; otherwise a click on it would
    // toggle the session.
    if (previewButtonRect(option.rect, index).contains(at))
        emit previewRequested(session);
    else
        emit toggled(session.id);
    return true;
}

} // namespace corvane
