/*
 * Draws one action as a custom-painted row and turns mouse, menu and drag events into signals. The
 * row changes neither the action nor the order of the list; whoever is connected to the signals
 * does that. An observer runs the render step, which copies the action's texts into members, and
 * painting then works from those copies. For a drag, the source row emits its start signal, blocks
 * while the drag runs and then emits its end signal, while the rows under the pointer report entry
 * and drop.
 */
#include "ui/sheets/ActionRow.h"

#include "model/ProjectAction.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/SheetStyle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {
constexpr int kPaddingH = 14;
constexpr int kPaddingV = 10;
constexpr int kSpacing = 10;
constexpr int kIconFrame = 24;
constexpr int kTextSpacing = 2;
constexpr qreal kIcon = 16;
constexpr qreal kNameFont = 13;
constexpr qreal kScriptFont = 11;
} // namespace

// The id is read from the member because the parameter has already been moved from. This relies on
// m_action being declared before m_id in the class.
ActionRow::ActionRow(store::Ref<ProjectAction> action, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(action))
    , m_id(m_action->id())
{
    setAcceptDrops(true);
    // Hover tracking makes Qt repaint the row when the pointer enters or leaves, which the text
    // width in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPaddingH, 0, kPaddingH, 0);
    // The symbol and texts are painted, not laid out, so the stretch stands in for them and keeps
    // the button at the right.
    layout->addStretch();
    m_menuButton = new KestoMenuButton(QStringLiteral("ellipsis"), {},
                                       KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()), this);
    fillMenu(m_menuButton->contentMenu());
    QSizePolicy keep = m_menuButton->sizePolicy();
    // The hidden button keeps its place in the layout, so showing it moves nothing and its
    // geometry can be used for eliding.
    keep.setRetainSizeWhenHidden(true);
    m_menuButton->setSizePolicy(keep);
    m_menuButton->setVisible(false);
    layout->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

ActionRow::~ActionRow() = default;

// Serves both the button's menu, filled once in the constructor, and the context menu, filled anew
// each time it opens.
void ActionRow::fillMenu(QMenu *menu)
{
    const QColor tint = DesignColors::of(this).primary;
    menu->addAction(SymbolIcon::icon(QStringLiteral("pencil"), 14, tint), QStringLiteral("Edit"), this,
                    [this] { Q_EMIT onEdit(); });
    menu->addAction(SymbolIcon::icon(QStringLiteral("doc.on.doc"), 14, tint), QStringLiteral("Duplicate"), this,
                    [this] { Q_EMIT onDuplicate(); });
    menu->addSeparator();
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, DesignColors::of(this).red),
                    QStringLiteral("Delete"), this, [this] { Q_EMIT onDelete(); });
}

void ActionRow::render()
{
    // Reading the fields here re-renders the row when the action is edited.
    m_symbol = m_action->symbolName();
    m_name = m_action->name();
    m_script = m_action->script();
    // The result is dropped on purpose: the read ties this render to the text size, which also
    // decides the row's height.
    DesignScale::shared().textSizeScale();
    // The vertical size policy is Fixed, so the layout must ask for sizeHint again when the fonts
    // may have changed.
    updateGeometry();
    update();
}

// Measures the same two fonts that paintEvent uses, so the two must change together. The icon
// frame sets a floor: content is at least 24 high, which with 10 above and below makes a row of at
// least 44. The width of 300 is only a hint, since the row expands sideways.
QSize ActionRow::sizeHint() const
{
    const int nameHeight = QFontMetrics(designFont(kNameFont, QFont::DemiBold)).height();
    const int scriptHeight = QFontMetrics(designFont(kScriptFont, QFont::Normal, true, true)).height();
    const int content = std::max(kIconFrame, nameHeight + kTextSpacing + scriptHeight);
    return { 300, content + 2 * kPaddingV };
}

void ActionRow::setDragged(bool dragged)
{
    if (dragged == m_dragged)
        return;
    m_dragged = dragged;
    update();
}

void ActionRow::setShowsDivider(bool shows)
{
    if (shows == m_showsDivider)
        return;
    m_showsDivider = shows;
    update();
}

void ActionRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_menuButton->setVisible(hovered);
}

void ActionRow::enterEvent(QEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    // The divider is drawn before the drag opacity and scale are set, so it keeps its full
    // strength and length while the row is dragged.
    if (m_showsDivider) {
        painter.setPen(QPen(colors.separator, 1));
        painter.drawLine(QPointF(kPaddingH, height() - 0.5), QPointF(width() - kPaddingH, height() - 0.5));
    }
    if (m_dragged) {
        painter.setOpacity(Opacity::draggedRow);
        const QPointF centre = QRectF(rect()).center();
        // Moving the origin to the centre and back makes the row shrink around its middle instead
        // of its top left corner.
        painter.translate(centre);
        painter.scale(Opacity::draggedRowScale, Opacity::draggedRowScale);
        painter.translate(-centre);
    }
    const int top = kPaddingV;
    const int contentHeight = height() - 2 * kPaddingV;
    const QRectF iconRect(kPaddingH, top + (contentHeight - kIconFrame) / 2.0, kIconFrame, kIconFrame);
    SymbolIcon::paint(painter, iconRect, m_symbol, DesignScale::scaled(kIcon), colors.primary);

    const QFont nameFont = designFont(kNameFont, QFont::DemiBold);
    const QFont scriptFont = designFont(kScriptFont, QFont::Normal, true, true);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics scriptMetrics(scriptFont);
    // The icon spans 14 to 38, so with the spacing of 10 the texts start at 48.
    const int textLeft = int(iconRect.right()) + kSpacing;
    // The texts run to the right padding until the row is hovered, then stop short of the menu
    // button.
    const int textRight = (m_menuButton->isVisible() || m_hovered ? m_menuButton->geometry().left() - kSpacing
                                                                 : width() - kPaddingH);
    // A very narrow row would give a negative width, so it is held at zero.
    const int textWidth = std::max(0, textRight - textLeft);
    const int textHeight = nameMetrics.height() + kTextSpacing + scriptMetrics.height();
    const int textTop = top + (contentHeight - textHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(colors.primary);
    painter.drawText(QRect(textLeft, textTop, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, textWidth));
    painter.setFont(scriptFont);
    painter.setPen(colors.secondary);
    painter.drawText(QRect(textLeft, textTop + nameMetrics.height() + kTextSpacing, textWidth, scriptMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, scriptMetrics.elidedText(m_script, Qt::ElideRight, textWidth));
}

void ActionRow::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu lives on the stack with the row as its parent, and its actions fire while exec is
    // still running. A receiver must therefore not delete the row directly from one of the
    // signals.
    QMenu menu(this);
    fillMenu(&menu);
    menu.exec(event->globalPos());
}

void ActionRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void ActionRow::mouseMoveEvent(QMouseEvent *event)
{
    // A press stays recorded until a drag starts, so the held button is checked as well. Moves
    // shorter than the platform's drag distance still count as a click.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, which takes over the mouse until the drag ends, so one press starts at
    // most one drag.
    m_pressed = false;
    Q_EMIT dragStarted(m_id);
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(m_id.toString(QUuid::WithoutBraces));
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    // The pixmap shows the whole row, so the pointer's position in the row is also its position in
    // the picture.
    drag->setHotSpot(event->pos());
    drag->exec(Qt::MoveAction);
    // exec returns only when the drag is over, so a drop on a row has already been reported by
    // dropPerformed at this point.
    Q_EMIT dragFinished();
}

void ActionRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    Q_EMIT dropEntered(m_id);
}

void ActionRow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    // The source offers only a move, so the action is set explicitly instead of taking the
    // proposed one.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ActionRow::dropEvent(QDropEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
    Q_EMIT dropPerformed();
}

} // namespace corvane
