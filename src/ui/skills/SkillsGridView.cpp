/*
 * Shows the skill cards in a wrapping list and turns mouse input into requests. The list model
 * holds the cards and the hovered row, the delegate the card width; relayout derives that width
 * and the margins from the view's own width whenever the cards or the size change. Clicks and the
 * clone and delete entries only emit signals with the skill, leaving the action to the receiver.
 */
#include "ui/skills/SkillsGridView.h"

#include "platform/RevealInFileManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/skills/SkillCardDelegate.h"
#include "ui/skills/SkillCardListModel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

namespace corvane {

using namespace design;

SkillsGridView::SkillsGridView(QWidget *parent)
    : QListView(parent)
    , m_model(new SkillCardListModel(this))
    , m_delegate(new SkillCardDelegate(this))
{
    setObjectName(QStringLiteral("skillsGrid"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // relayout takes the same half off the margins, so the two have to change together.
    setSpacing(ToolPage::gridSpacing / 2);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const SkillCardData *card = m_model->card(index))
            Q_EMIT selectRequested(card->skill);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return;
        // For a scroll area the position is in viewport coordinates, hence the mapping below. Each
        // request makes a new menu, which deletes itself on closing.
        QMenu *menu = makeMenu(index.row(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(pos));
    });
}

void SkillsGridView::setCards(std::vector<SkillCardData> cards)
{
    m_model->setCards(std::move(cards));
    relayout();
}

QMenu *SkillsGridView::makeMenu(int row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("skillCardMenu"));
    const SkillCardData *card = m_model->card(m_model->index(row));
    if (!card)
        return menu;
    const DesignColors colors = DesignColors::of(this);
    // The actions keep copies because the card pointer belongs to the model, whose cards may be
    // replaced while the menu is open.
    const store::Ref<Skill> skill = card->skill;
    const QString filePath = card->filePath;
    menu->addAction(SymbolIcon::icon(QStringLiteral("folder"), 14, colors.primary),
                    tr("Show in File Manager"), this,
                    [filePath] { RevealInFileManager::showItem(filePath); });
    menu->addSeparator();
    menu->addAction(SymbolIcon::icon(QStringLiteral("doc.on.doc"), 14, colors.primary), tr("Clone Skill"),
                    this, [this, skill] { Q_EMIT cloneRequested(skill); });
    // Destructive: drawn with the red symbol.
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, colors.red), tr("Delete Skill"), this,
                    [this, skill] { Q_EMIT deleteRequested(skill); });
    return menu;
}

void SkillsGridView::relayout()
{
    // Leaves room for the scroll bar whether it shows or not, so its appearance does not change
    // the card width. The view's width is used because the margins set here change the viewport's.
    const int available = width() - verticalScrollBar()->sizeHint().width();
    const int column = std::min(ToolPage::maxContentWidth, available);
    const int area = column - 2 * ToolPage::gridPaddingH;
    const int half = ToolPage::gridSpacing / 2;
    // Both margins come out equal, with an odd unit going to the right: at 1001 available and a
    // column of 800, the left gets 100 and the right 101, each plus gridPaddingH less half.
    const int side = (available - column) / 2 + ToolPage::gridPaddingH - half;
    setViewportMargins(side, ToolPage::gridPaddingV - half,
                       available - column - side + 2 * ToolPage::gridPaddingH - 2 * half,
                       ToolPage::gridPaddingV - half);
    // An area of 760 with a gap of 20 would give cards of 369, one unit short of an exact half.
    const int cardWidth = std::max(ToolPage::gridColumnMinimum, (area - ToolPage::gridSpacing) / 2 - 1);
    if (cardWidth != m_delegate->cardWidth()) {
        m_delegate->setCardWidth(cardWidth);
        scheduleDelayedItemsLayout();
    }
}

void SkillsGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void SkillsGridView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->pos());
    // Row -1 means no card, as over a gap.
    m_model->setHoveredRow(index.isValid() ? index.row() : -1);
}

void SkillsGridView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    m_model->setHoveredRow(-1);
}

} // namespace corvane
