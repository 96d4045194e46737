/*
 * Builds the sheet once and afterwards brings it in line with the model in render, which the
 * observer repeats when state read there changes. Row signals go to the model, the model's list
 * changes, and render reorders, adds or drops rows to match. The editor is a second dialog with
 * its own model, and its result comes back through signals. Closing and the Done button take the
 * same path through the model's done, which saves and emits onDismiss; the sheet does not close
 * itself there.
 */
#include "ui/sheets/ActionSettingsSheetView.h"

#include "model/Project.h"
#include "model/ProjectAction.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/ActionRow.h"
#include "ui/sheets/ActionSettingsModel.h"
#include "ui/sheets/AddActionSheetModel.h"
#include "ui/sheets/AddActionSheetView.h"
#include "ui/sheets/CardFrame.h"
#include "ui/sheets/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {
// The list area stays between these heights, and longer lists scroll.
constexpr int kListMinHeight = 200;
constexpr int kListMaxHeight = 400;
constexpr int kEmptyPaddingV = 40;
constexpr qreal kEmptyIcon = 28;
} // namespace

ActionSettingsSheetView::ActionSettingsSheetView(store::Ref<Project> project, store::ModelContext &context,
                                                 QWidget *parent)
    : SheetDialog(parent)
    , m_model(new ActionSettingsModel(std::move(project), context, this))
{
    setWindowTitle(QStringLiteral("Actions"));
    setFixedWidth(Metric::actionsWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Keeps the sheet from becoming smaller than its content needs.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(Metric::edgePadding, Metric::edgePadding, Metric::edgePadding, 12);
    m_title = new QLabel(QStringLiteral("Actions"), this);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch();
    m_addButton = new KestoButton(QStringLiteral("plus"), {},
                                  KestoButtonStyle::toolbar(HoverButtonSize::large, ToolbarTint::primary()), this);
    m_addButton->setHelp(QStringLiteral("Add Action"));
    header->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);
    // Called without an action, so the editor opens for a new one.
    connect(m_addButton, &KestoButton::clicked, this, [this] { showEditor(); });

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(Metric::edgePadding, kEmptyPaddingV, Metric::edgePadding, kEmptyPaddingV);
    empty->setSpacing(8);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyTitle = new QLabel(QStringLiteral("No Actions"), m_empty);
    m_emptyText = new QLabel(QStringLiteral("Add actions to create toolbar shortcuts for terminal commands."), m_empty);
    m_emptyText->setWordWrap(true);
    for (QLabel *label : { m_emptyIcon, m_emptyTitle, m_emptyText }) {
        label->setAlignment(Qt::AlignCenter);
        empty->addWidget(label);
    }
    layout->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets rows elide their texts instead of
    // scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *scrollContent = new QWidget;
    scrollContent->setAutoFillBackground(false);
    auto *contentLayout = new QVBoxLayout(scrollContent);
    contentLayout->setContentsMargins(Metric::edgePadding, 0, Metric::edgePadding, 0);
    m_card = new CardFrame(scrollContent);
    m_rowsLayout = new QVBoxLayout(m_card);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    contentLayout->addWidget(m_card);
    // Takes up the spare height when the rows are shorter than the list area, so the card stays at
    // the top.
    contentLayout->addStretch();
    // The scroll area takes ownership of the content, which is why it was created without a
    // parent.
    m_scroll->setWidget(scrollContent);
    layout->addWidget(m_scroll);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(Metric::edgePadding, Metric::edgePadding, Metric::edgePadding, Metric::edgePadding);
    footer->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    footer->addWidget(m_done);
    layout->addLayout(footer);
    connect(m_done, &QPushButton::clicked, m_model, &ActionSettingsModel::done);
    connect(m_model, &ActionSettingsModel::onDismiss, this, &ActionSettingsSheetView::onDismiss);

    // Loaded before the first render, which would otherwise show the empty state.
    m_model->load();
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

ActionSettingsSheetView::~ActionSettingsSheetView() = default;

void ActionSettingsSheetView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

// Returns the row kept for this action's id, or creates and connects one. A new row is not in the
// layout yet; render places it.
ActionRow *ActionSettingsSheetView::rowFor(const store::Ref<ProjectAction> &action)
{
    if (ActionRow *row = m_rows.value(action->id()))
        return row;
    auto *row = new ActionRow(action, m_card);
    m_rows.insert(action->id(), row);
    // The lambdas need their own copy, since the parameter is a reference that may be gone when a
    // signal fires.
    const store::Ref<ProjectAction> held = action;
    connect(row, &ActionRow::onEdit, this, [this, held] { showEditor(held); });
    connect(row, &ActionRow::onDuplicate, this, [this, held] { m_model->duplicate(held); });
    // Queued: the row's own menu is still open when Delete is chosen.
    connect(row, &ActionRow::onDelete, this, [this, held] { m_model->remove(held); }, Qt::QueuedConnection);
    connect(row, &ActionRow::dragStarted, m_model, &ActionSettingsModel::beginDrag);
    // Also arrives after a successful drop, but by then performDrop has cleared the dragged id and
    // the model ignores it.
    connect(row, &ActionRow::dragFinished, m_model, &ActionSettingsModel::dragEnded);
    connect(row, &ActionRow::dropEntered, m_model, &ActionSettingsModel::dropEntered);
    connect(row, &ActionRow::dropPerformed, m_model, &ActionSettingsModel::performDrop);
    return row;
}

// Reads the layout instead of the hash, because the hash has no order.
QList<ActionRow *> ActionSettingsSheetView::rows() const
{
    QList<ActionRow *> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto *row = qobject_cast<ActionRow *>(m_rowsLayout->itemAt(i)->widget()))
            out << row;
    }
    return out;
}

void ActionSettingsSheetView::render()
{
    const DesignColors colors = DesignColors::of(this);
    styleLabel(m_title, designFont(16, QFont::DemiBold), colors.primary);
    styleLabel(m_emptyTitle, designFont(13, QFont::DemiBold), colors.secondary);
    styleLabel(m_emptyText, designFont(11, QFont::Normal), colors.tertiary);
    m_emptyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("bolt.slash"), kEmptyIcon, colors.quaternary,
                                              devicePixelRatioF()));

    // These reads go through the model's observable source, so its next change notification brings
    // render back.
    const auto actions = m_model->actions();
    const auto dragged = m_model->draggedActionId();
    // Exactly one of the two is visible, so the sheet shows either the hint or the list.
    m_empty->setVisible(actions.empty());
    m_scroll->setVisible(!actions.empty());

    // Rows are kept per action and only re-ordered, so a row that is being dragged stays alive.
    QSet<QUuid> listed;
    for (size_t i = 0; i < actions.size(); ++i) {
        ActionRow *row = rowFor(actions[i]);
        listed.insert(actions[i]->id());
        // A new row has index -1 and is simply inserted. Going from A, B, C to B, C, A, the first
        // pass moves B to 0, the second moves C to 1, and A is then already at 2 and is left
        // alone.
        if (m_rowsLayout->indexOf(row) != int(i)) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(int(i), row);
        }
        // Each row but the last draws a line below itself, so this is set again whenever the order
        // or the count changes.
        row->setShowsDivider(i + 1 < actions.size());
        row->setDragged(dragged && *dragged == actions[i]->id());
        row->show();
    }
    // Rows whose action is no longer listed have been pushed behind the others by now, and are
    // removed here.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        m_rowsLayout->removeWidget(it.value());
        // Hidden at once because deleteLater waits for the event loop. The delay matters when the
        // render was started from one of the row's own events.
        it.value()->hide();
        it.value()->deleteLater();
        // erase returns the next entry, so the loop must not advance the iterator itself.
        it = m_rows.erase(it);
    }
    m_card->adjustSize();
    const int contentHeight = m_card->sizeHint().height();
    // A content height of 120 gives 200, 300 stays 300, and 900 gives 400 with scrolling.
    m_scroll->setFixedHeight(std::clamp(contentHeight, kListMinHeight, kListMaxHeight));
    // The sheet's own height has to follow the list or the empty state that was just shown.
    adjustSize();
}

// Opens at most one editor at a time. An empty reference means a new action; otherwise the editor
// starts with the action's current name, symbol and script.
void ActionSettingsSheetView::showEditor(const store::Ref<ProjectAction> &action)
{
    if (m_editor)
        return;
    const QStringList symbols = ActionSettingsModel::offeredSymbols();
    auto *editorModel = action
        ? new AddActionSheetModel(m_model->presets(), symbols, action->name(), action->symbolName(), action->script())
        : new AddActionSheetModel(m_model->presets(), symbols);
    m_editor = new AddActionSheetView(editorModel, this);
    // The model is created before its view, so it gets its parent only here and is then deleted
    // together with the view.
    editorModel->setParent(m_editor);
    // When closing deletes the editor, the QPointer becomes null, and that lets the next call past
    // the check above.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    const store::Ref<ProjectAction> held = action;
    connect(editorModel, &AddActionSheetModel::onSave, this,
            [this, held](const QString &name, const QString &symbol, const QString &script) {
                // The copied reference decides between the two cases: set means edit that action,
                // empty means append a new one.
                if (held)
                    m_model->update(held, name, symbol, script);
                else
                    m_model->add(name, symbol, script);
                closeEditor();
            });
    connect(editorModel, &AddActionSheetModel::onCancel, this, &ActionSettingsSheetView::closeEditor);
    // open shows the editor window-modal and returns at once, so the result can only arrive
    // through the connections above.
    m_editor->open();
}

void ActionSettingsSheetView::closeEditor()
{
    // The editor may already be gone, in which case there is nothing to close.
    if (m_editor)
        m_editor->close();
}

void ActionSettingsSheetView::closeRequested()
{
    m_model->done();
}

} // namespace corvane
