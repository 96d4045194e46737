/*
 * Draws and edits one row of a session list, and turns mouse events on its delete button into
 * signals. Painting, hit testing and placing the name editor share the same static rectangles, so
 * what is drawn and what reacts stay aligned. The delegate does not write to the model: a finished
 * edit and a click on the button are only emitted, for the receiver to act on. The one piece of
 * state is the index whose button is under the pointer, set by mouse moves and read while
 * painting.
 */
#include "ui/terminals/TerminalSessionRowView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

TerminalSessionRowView::TerminalSessionRowView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect TerminalSessionRowView::dotRect(const QRect &row)
{
    // QRect::center() rounds down for even heights: in a 28 pixel row at top 0 it gives 13, so the
    // dot covers 11 to 16, with 11 pixels free above and below.
    return QRect(row.left() + 8, row.center().y() - 2, 6, 6);
}

QRect TerminalSessionRowView::deleteButtonRect(const QRect &row)
{
    // QRect::right() is the last pixel inside, hence the + 1. A row 180 wide at 0 has right 179,
    // so the button covers 156 to 171 and leaves 8 pixels.
    return QRect(row.right() - 8 - 16 + 1, row.center().y() - 7, 16, 16);
}

QRect TerminalSessionRowView::nameRect(const QRect &row)
{
    // In that 180 pixel row the name starts at 13 + 1 + 6 = 20 and is 152 - 20 = 132 wide. A very
    // narrow row gives width 0, not a negative one.
    const int left = dotRect(row).right() + 1 + 6;
    const int right = deleteButtonRect(row).left() - 4;
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

QSize TerminalSessionRowView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

void TerminalSessionRowView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const design::DesignColors colors
        = design::DesignColors::of(qobject_cast<const QWidget *>(option.widget));
    // The view uses one painter for its rows, so pen, brush, font and render hint must be restored
    // before the next one. The base class's paint is not called, so the selection is filled here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, design::withAlpha(colors.accent, 0.22));
    if (index.data(RunningRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.green);
        painter->drawEllipse(dotRect(option.rect));
    }
    const QFont font = design::designFont(12, QFont::Normal);
    painter->setFont(font);
    painter->setPen(colors.primary);
    const QRect name = nameRect(option.rect);
    painter->drawText(
        name, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));
    design::SymbolIcon::paint(*painter, deleteButtonRect(option.rect), QStringLiteral("xmark"), 12,
                              isDeleteHovered(index) ? colors.primary : colors.tertiary);
    painter->restore();
}

QWidget *TerminalSessionRowView::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                              const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("terminalNameEditor"));
    editor->setFrame(false);
    // Same size and weight as the painted name, so the text keeps its look when editing starts.
    // The base class fills in the current name.
    design::followDesignFont(editor, 12, QFont::Normal);
    return editor;
}

void TerminalSessionRowView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const
{
    editor->setGeometry(nameRect(option.rect).adjusted(-2, 4, 0, -4));
}

void TerminalSessionRowView::setModelData(QWidget *editor, QAbstractItemModel *,
                                          const QModelIndex &index) const
{
    // Replaces the base class's write to the model, so the name stays as it was until a receiver
    // of the signal changes it.
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        Q_EMIT renamed(index, field->text());
}

bool TerminalSessionRowView::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto refresh = [&option] {
        // The whole viewport is repainted, since a move from one row's button to another's changes
        // two rows.
        if (auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            view->viewport()->update();
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Persistent, so the hover follows its row when others are inserted or removed. Off the
        // button it becomes invalid, which clears the highlight.
        const QPersistentModelIndex hovered = deleteButtonRect(option.rect).contains(mouse->pos())
            ? QPersistentModelIndex(index)
            : QPersistentModelIndex();
        if (hovered != m_hoveredDelete) {
            m_hoveredDelete = hovered;
            refresh();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Reported as handled, so a double click on the button does not open the name editor.
        if (deleteButtonRect(option.rect).contains(static_cast<QMouseEvent *>(event)->pos()))
            return true;
        break;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && deleteButtonRect(option.rect).contains(mouse->pos())) {
            // A receiver may remove the row, so the index is not used after the signal.
            Q_EMIT deleteClicked(index);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace corvane
