/*
 * Supplies the rows of the skill history: a flat list model over the version records, the inline
 * label editor, and the delegate that lays out and paints each row. The delegate holds no row
 * state; it asks the history page which version is latest, which one is being edited and what the
 * clock says. Size, painting and editor placement go through geometry(), so they agree as long as
 * they pass the same flags. Edits run from the editor's signals straight to the page, and the
 * page's text comes back through setEditorData(), so the model takes no part in saving a label.
 */
#include "ui/inspector/VersionRowView.h"

#include "model/SkillVersion.h"
#include "platform/Clock.h"
#include "ui/design/ButtonStyle.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/design/SymbolIcon.h"
#include "ui/inspector/SkillPageParts.h"
#include "ui/inspector/SkillVersionHistoryView.h"
#include "ui/overview/OverviewRules.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QtMath>

namespace corvane {

namespace metrics = design::SkillPages;
using design::DesignColors;

// A model reset invalidates every persistent index, so an index kept from before this call must be
// looked up again, for example with indexOf().
void SkillVersionListModel::setVersions(std::vector<store::Ref<SkillVersion>> versions)
{
    beginResetModel();
    m_versions = std::move(versions);
    endResetModel();
}

// Gives null for an invalid index or a row past the end, and the delegate's size, paint and editor
// placement methods test for that before they use the record.
store::Ref<SkillVersion> SkillVersionListModel::versionAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_versions.size())
        return nullptr;
    return m_versions[size_t(index.row())];
}

// Matches by id and not by object, scanning from the top. An unknown id gives an invalid index,
// which versionAt() turns into null.
QModelIndex SkillVersionListModel::indexOf(const QUuid &id) const
{
    for (size_t i = 0; i < m_versions.size(); ++i) {
        if (m_versions[i]->id() == id)
            return index(int(i));
    }
    return {};
}

// Rows outside the list are ignored, so a row of -1 does nothing. The order of the rows is the
// same before and after the layout signals, so persistent indexes stay correct without being
// updated.
void SkillVersionListModel::rowChanged(int row)
{
    if (row < 0 || size_t(row) >= m_versions.size())
        return;
    // A new height needs a new layout of the rows, not just a repaint.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
    emit dataChanged(index(row), index(row));
}

// The list is flat: a valid parent is itself a row and has no children.
int SkillVersionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_versions.size());
}

// The badge text is the one value offered, for display and for screen readers. Dates, counts and
// labels are painted from the record itself, so other roles return an empty variant.
QVariant SkillVersionListModel::data(const QModelIndex &index, int role) const
{
    const store::Ref<SkillVersion> version = versionAt(index);
    if (!version)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return VersionRowView::badgeText(version->versionNumber());
    return {};
}

// The Return key and the checkmark both emit saveRequested, so there is a single path for saving.
// The widget decides nothing about the label; it reports requests and leaves it to the listener to
// store or drop the text.
VersionLabelEditor::VersionLabelEditor(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("versionLabelEditor"));
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::labelGap);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("labelField"));
    m_field->setPlaceholderText(tr("Label (e.g. before refactor)"));
    design::followDesignFont(m_field, metrics::labelFont, QFont::Normal);
    connect(m_field, &QLineEdit::returnPressed, this, &VersionLabelEditor::saveRequested);
    layout->addWidget(m_field, 1);
    // Adds each button to the layout in the order of the calls, after the field, whose stretch of
    // 1 takes the remaining width. The button is returned so that the caller can connect it.
    const auto button
        = [this, layout](const QString &name, const QString &symbol, skillpages::ColorOf color) {
              auto *b = new QToolButton(this);
              b->setObjectName(name);
              b->setAutoRaise(true);
              b->setStyleSheet(
                  QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
              const qreal side = design::DesignScale::scaled(metrics::editorSymbol);
              b->setIcon(design::SymbolIcon::icon(symbol, side, color(DesignColors::of(this))));
              // A fractional scaled side is rounded up so that the icon is not cut: 12.5 gives a
              // box of 13 by 13.
              b->setIconSize(QSize(qCeil(side), qCeil(side)));
              layout->addWidget(b);
              return b;
          };
    connect(button(QStringLiteral("saveLabel"), QStringLiteral("checkmark"),
                   [](const DesignColors &c) { return c.green; }),
            &QToolButton::clicked, this, &VersionLabelEditor::saveRequested);
    connect(button(QStringLiteral("cancelLabel"), QStringLiteral("xmark"),
                   [](const DesignColors &c) { return c.secondary; }),
            &QToolButton::clicked, this, &VersionLabelEditor::cancelRequested);
}

// The history page is also the QObject parent, so Qt deletes the delegate along with it and
// m_history is a plain pointer without ownership.
VersionRowView::VersionRowView(SkillVersionHistoryView *history)
    : QStyledItemDelegate(history)
    , m_history(history)
{
}

QString VersionRowView::fileCountText(qsizetype count)
{
    return count == 1 ? tr("%1 file").arg(count) : tr("%1 files").arg(count);
}

QString VersionRowView::badgeText(qint64 versionNumber)
{
    return QStringLiteral("v%1").arg(versionNumber);
}

namespace {

// geometry() measures with these font helpers and paint() draws with them. Changing a font in just
// one of the two places would make text no longer fit its rectangle.
QFont badgeFont()
{
    return design::designFont(metrics::badgeFont, QFont::Bold, true, true);
}
QFont dateFont()
{
    return design::designFont(metrics::dateFont, QFont::Normal);
}
QFont countFont()
{
    return design::designFont(metrics::countFont, QFont::Normal);
}
QFont currentFont()
{
    return design::designFont(metrics::currentFont, QFont::Medium);
}
QFont labelFont()
{
    return design::designFont(metrics::labelFont, QFont::Medium);
}

// An unset label and an empty one both count as no label, so neither takes up a line. It also
// guards the dereference of label() in paint().
bool hasLabel(const SkillVersion &version)
{
    return version.label() && !version.label()->isEmpty();
}

} // namespace

// Works from the top down: a header line, then an optional label line, then the total height. Only
// the left, top and width of rowRect are read, never its height, which lets sizeHint() ask for the
// height before it is known. Parts that do not apply, such as the mark on an older version, stay
// null rectangles.
VersionRowView::Geometry VersionRowView::geometry(const QRect &rowRect, const SkillVersion &version,
                                                  bool isLatest, bool isEditingLabel) const
{
    Geometry g;
    const QFontMetrics badge(badgeFont());
    const QFontMetrics date(dateFont());
    const QFontMetrics count(countFont());
    const QFontMetrics current(currentFont());
    const int menuSide = design::sideOf(design::HoverButtonSize::small);

    const QSize badgeSize(badge.horizontalAdvance(badgeText(version.versionNumber()))
                              + 2 * metrics::badgePaddingH,
                          badge.height() + 2 * metrics::badgePaddingV);
    const int dateHeight = date.height() + metrics::dateLines + count.height();
    // The tallest part sets the header height and the others are centred on it. With a badge of
    // 18, a date block of 30 and a menu of 22, the header is 30, the centre is top + 15 and the
    // badge starts at top + 6.
    const int headerHeight = std::max({ badgeSize.height(), dateHeight, menuSide });
    const int top = rowRect.top() + metrics::versionRowPaddingV;
    const int centre = top + headerHeight / 2;
    int x = rowRect.left();
    g.badge = QRect(QPoint(x, centre - badgeSize.height() / 2), badgeSize);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1: a
    // badge 30 wide at 0 has right() 29, and the gap starts at 30. The same holds for bottom()
    // below.
    x = g.badge.right() + 1 + metrics::versionHeaderGap;
    // The width comes from a fixed sample text and not from the row's own date, so the layout
    // needs no clock and the "Current" mark does not shift as time passes.
    const int dateWidth = std::max(date.horizontalAdvance(QStringLiteral("59 min ago")),
                                   count.horizontalAdvance(fileCountText(qsizetype(version.files().size()))));
    g.date = QRect(x, centre - dateHeight / 2, dateWidth, date.height());
    g.count = QRect(x, g.date.bottom() + 1 + metrics::dateLines, dateWidth, count.height());
    x += dateWidth + metrics::versionHeaderGap;
    if (isLatest) {
        const QSize currentSize(current.horizontalAdvance(tr("Current")) + 2 * metrics::currentPaddingH,
                                current.height() + 2 * metrics::currentPaddingV);
        g.current = QRect(QPoint(x, centre - currentSize.height() / 2), currentSize);
    }
    // The menu's place is set whether or not the pointer is over the row, so hovering never
    // changes the row's height. In a row 400 wide starting at 0, a side of 20 covers pixels 380 to
    // 399.
    g.menu = QRect(rowRect.right() + 1 - menuSide, centre - menuSide / 2, menuSide, menuSide);

    int bottom = top + headerHeight;
    // Editing opens the line even for a version without a label. The editor's height is measured
    // with the normal weight its field uses, and is at least the menu button's side; a painted
    // label needs just its own text height.
    if (isEditingLabel || hasLabel(version)) {
        const int labelHeight = isEditingLabel
            ? std::max(QFontMetrics(design::designFont(metrics::labelFont, QFont::Normal)).height() + 8,
                       menuSide)
            : QFontMetrics(labelFont()).height();
        g.label = QRect(rowRect.left(), bottom + metrics::versionRowSpacing, rowRect.width(), labelHeight);
        bottom = g.label.bottom() + 1;
    }
    // With a padding of 8, a header of 30, a spacing of 6 and a label of 16, the label starts at
    // 44, bottom is 60 and the height is 68.
    g.height = bottom + metrics::versionRowPaddingV - rowRect.top();
    return g;
}

QSize VersionRowView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const SkillVersionListModel *>(index.model());
    const store::Ref<SkillVersion> version = model->versionAt(index);
    if (!version)
        return {};
    // While nothing is being edited the optional is unset, and an unset optional equals no id, so
    // every row gets its plain height.
    const bool editing = m_history->editingLabelVersionId() == version->id();
    const Geometry g
        = geometry(QRect(0, 0, option.rect.width(), 0), *version, m_history->isLatest(*version), editing);
    return QSize(option.rect.width(), g.height);
}

// The flags are worked out as in sizeHint(), so the parts fall within the height the view reserved
// for the row.
void VersionRowView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const auto *model = static_cast<const SkillVersionListModel *>(index.model());
    const store::Ref<SkillVersion> version = model->versionAt(index);
    if (!version)
        return;
    const DesignColors colors = DesignColors::of(option.widget);
    const bool latest = m_history->isLatest(*version);
    const bool editing = m_history->editingLabelVersionId() == version->id();
    const Geometry g = geometry(option.rect, *version, latest, editing);

    // The view uses one painter for many rows, so its font, pen and render hint are put back at
    // the end. The early return for a missing version comes before this save and leaves the pair
    // balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto plate = [painter](const QRect &rect, qreal radius, const QColor &fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), radius, radius);
        painter->fillPath(path, fill);
    };
    plate(g.badge, metrics::badgeRadius, latest ? colors.green : colors.secondary);
    painter->setFont(badgeFont());
    painter->setPen(colors.white);
    painter->drawText(g.badge, Qt::AlignCenter, badgeText(version->versionNumber()));

    painter->setFont(dateFont());
    painter->setPen(colors.secondary);
    // The age is worked out at each paint from the page's clock, so a repaint is enough to bring
    // it up to date.
    painter->drawText(g.date, Qt::AlignLeft | Qt::AlignVCenter,
                      overview::relativeTimeText(version->createdAt(), m_history->clock().now()));
    painter->setFont(countFont());
    painter->setPen(colors.tertiary);
    painter->drawText(g.count, Qt::AlignLeft | Qt::AlignVCenter,
                      fileCountText(qsizetype(version->files().size())));

    if (latest) {
        plate(g.current, metrics::currentRadius, design::withAlpha(colors.green, metrics::currentFill));
        painter->setFont(currentFont());
        painter->setPen(colors.green);
        painter->drawText(g.current, Qt::AlignCenter, tr("Current"));
    }

    // During editing the editor widget lies over this rectangle, so the stored label is not drawn
    // beneath it.
    if (!editing && hasLabel(*version)) {
        const qreal symbol = design::DesignScale::scaled(metrics::labelSymbol);
        const QRectF symbolRect(g.label.left(), g.label.center().y() - symbol / 2, symbol, symbol);
        design::SymbolIcon::paint(*painter, symbolRect, QStringLiteral("tag.fill"), symbol, colors.purple);
        painter->setFont(labelFont());
        painter->setPen(colors.purple);
        // The text begins after the symbol and a gap: a symbol of 10.5 and a gap of 4 move it 14
        // pixels to the right. Longer labels end in an ellipsis, measured with the font they are
        // drawn in.
        const QRect textRect = g.label.adjusted(int(symbol) + metrics::labelGap, 0, 0, 0);
        painter->drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(labelFont()).elidedText(*version->label(), Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

QWidget *VersionRowView::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                      const QModelIndex &index) const
{
    auto *editor = new VersionLabelEditor(parent);
    const QPersistentModelIndex row(index);
    const auto *model = static_cast<const SkillVersionListModel *>(index.model());
    const store::Ref<SkillVersion> version = model->versionAt(index);
    connect(editor->field(), &QLineEdit::textChanged, m_history,
            &SkillVersionHistoryView::setEditingLabelText);
    // Captures the version and not its row, so the save reaches the record the editor was opened
    // on even if the rows have moved since.
    connect(editor, &VersionLabelEditor::saveRequested, m_history,
            [history = m_history, version] { history->saveLabel(version); });
    connect(editor, &VersionLabelEditor::cancelRequested, m_history,
            &SkillVersionHistoryView::cancelEditLabel);
    return editor;
}

// Text is set only when it differs, because setText() moves the cursor to the end. Typing already
// sends each change to the page, so writing the same text back would disturb the cursor in the
// middle of a word.
void VersionRowView::setEditorData(QWidget *editor, const QModelIndex &) const
{
    auto *labelEditor = static_cast<VersionLabelEditor *>(editor);
    if (labelEditor->field()->text() != m_history->editingLabelText())
        labelEditor->field()->setText(m_history->editingLabelText());
}

void VersionRowView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const auto *model = static_cast<const SkillVersionListModel *>(index.model());
    const store::Ref<SkillVersion> version = model->versionAt(index);
    if (!version)
        return;
    // Passes true for editing regardless of the page's state, since an editor always needs the
    // label rectangle, which would be null for a version without a label.
    const Geometry g = geometry(option.rect, *version, m_history->isLatest(*version), true);
    editor->setGeometry(g.label);
}

} // namespace corvane
