/*
 * Builds the Flows page and keeps its editor in step with the tool model. User input goes one way:
 * a control's handler changes the model's edit values. Rendering goes the other way:
 * renderEditor() reads those values and sets the controls. Setting a control must not look like
 * input, so handlers use signals that only the user triggers, and the two lists, whose signal also
 * fires for changes made in code, are blocked while they are filled. Agent and gate rows are
 * rebuilt only when their list differs from the one shown, while the ticks are set on each pass.
 */
#include "ui/agents/FlowsOverviewToolView.h"

#include "model/HexColor.h"
#include "model/PermissionMode.h"
#include "model/Project.h"
#include "ui/agents/FlowsMetricCard.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sheets/SheetStyle.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using sheets::styleLabel;

namespace {

constexpr int kSectionSpacing = 8;
constexpr int kFieldSpacing = 4;

// A list of checkable rows as tall as its rows, with no frame or scroll bars of its own: hundreds
// of agents and thousands of gates are possible, so no widget per row.
QListWidget *checkableList(const QString &name, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    // Lets the view take one row's size for all of them, which fitHeightToRows() also assumes.
    list->setUniformItemSizes(true);
    list->setSpacing(kFieldSpacing / 2);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // The list is made as tall as its rows, so scrolling is left to the surrounding page.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

// Call this after the rows are in place, as it measures the first one. The list puts 2 pixels on
// either side of a row, hence 4 per row: three rows of 20 give 3 * 24 + 4 = 76, and an empty list
// gives 4.
void fitHeightToRows(QListWidget *list)
{
    const int rows = list->count();
    const int rowHeight = rows ? list->sizeHintForRow(0) + kFieldSpacing : 0;
    list->setFixedHeight(rows * rowHeight + kFieldSpacing);
}

// An agent row: the check box, icon and name as the style draws them, then the project badge of a
// project agent.
class AgentRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kBadgeSpacing = 6;
    static constexpr int kBadgePaddingX = 4;
    static constexpr int kBadgePaddingY = 1;
    static constexpr qreal kBadgeRadius = 3;
    static constexpr qreal kBadgeFill = 0.12;

    static QFont badgeFont() { return designFont(10, QFont::Medium, false); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style draws the normal row first, and the badge is then painted over the free space
        // after the text.
        QStyledItemDelegate::paint(painter, option, index);
        const QString badge = index.data(FlowsOverviewToolView::projectBadgeRole).toString();
        if (badge.isEmpty())
            return;
        // The option passed in is const and lacks the row's text, so a copy is filled from the
        // index before the style is asked where the text goes.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // The style insets item text by its focus margin plus 1 on both sides. For a text 80 wide
        // and a margin of 2 this gives 86, and the badge starts 92 from the left of the text area.
        const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text)
            + 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1);
        const QFontMetrics metrics(badgeFont());
        const QSize size(metrics.horizontalAdvance(badge) + 2 * kBadgePaddingX,
                         metrics.height() + 2 * kBadgePaddingY);
        const QRect rect(QPoint(textRect.left() + textWidth + kBadgeSpacing,
                                textRect.center().y() - size.height() / 2 + 1),
                         size);
        const DesignColors colors = DesignColors::of(widget);
        // The view uses the same painter for the following rows, so the pen, brush, font and hint
        // are restored afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(colors.blue, kBadgeFill));
        painter->drawRoundedRect(QRectF(rect), kBadgeRadius, kBadgeRadius);
        painter->setFont(badgeFont());
        painter->setPen(colors.blue);
        painter->drawText(rect, Qt::AlignCenter, badge);
        painter->restore();
    }
};

} // namespace

FlowsOverviewToolView::FlowsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                                             std::shared_ptr<store::ModelContainer> container,
                                             QWidget *parent)
    : LibraryToolPageOf(windowState, std::move(projectPaths), std::move(container), parent)
{
    const QString icon = QStringLiteral("bonjour");
    // Called from this constructor's body, where virtual calls already reach the overrides here,
    // such as newMetricCard() and buildEditorFields().
    build(m_model,
          { .pageName = QStringLiteral("toolPage-flows"),
            .headerName = QStringLiteral("flowsHeader"),
            .newName = QStringLiteral("newFlow"),
            .newHelp = tr("New flow"),
            .deleteTitle = tr("Delete Flow"),
            .gridName = QStringLiteral("flowGrid"),
            .editorName = QStringLiteral("flowEditor"),
            .title = tr("Flows"),
            .icon = icon,
            .tint = &blueOf,
            .loading = tr("Scanning flows…"),
            .emptyTitle = tr("No Flows Found"),
            .emptyText = tr("Create a flow to drive an automated agent run on an issue."),
            .metrics = { { tr("Total"), icon, &blueOf },
                         { tr("User"), QStringLiteral("globe"), &purpleOf },
                         { tr("Project"), QStringLiteral("folder.fill"), &blueOf } } });
}

QList<FlowsMetricCard *> FlowsOverviewToolView::metricCards() const
{
    QList<FlowsMetricCard *> cards;
    // The static cast holds because newMetricCard() creates the cards as FlowsMetricCard. If it
    // ever returned another type, this would have to change with it.
    for (AgentsMetricCard *card : metrics())
        cards << static_cast<FlowsMetricCard *>(card);
    return cards;
}

AgentsMetricCard *FlowsOverviewToolView::newMetricCard(const Metric &metric, QWidget *parent)
{
    return new FlowsMetricCard(metric.title, metric.icon, metric.tint, parent);
}

void FlowsOverviewToolView::prepareEditor(QScrollArea *scroll, QWidget *form)
{
    // A permanent scroll bar keeps the form's width the same when rows appear or vanish and the
    // height changes.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The controls' texts (check boxes, picker) in the body font.
    design::followDesignFont(form, 13, QFont::Normal, false);
}

// Creates the controls and their handlers once; renderEditor() puts in the values. The model is
// the context object of the connections, so they end when it is destroyed.
void FlowsOverviewToolView::buildEditorFields()
{
    QWidget *form = editorForm();
    QVBoxLayout *identity = section(tr("Identity"));
    setNameField(lineField(m_model, QStringLiteral("Builder"), &FlowEditorValues::name));
    nameField()->setObjectName(QStringLiteral("editName"));
    identity->addWidget(labelled(tr("Name"), nameField()));
    identity->addWidget(labelled(tr("Description"), makeDescriptionField(m_model)));
    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->setSpacing(kSectionSpacing);
    m_iconField = lineField(m_model, QStringLiteral("bolt.fill"), &FlowEditorValues::icon);
    m_colorField = lineField(m_model, QStringLiteral("#3D8BFF"), &FlowEditorValues::colorHex);
    appearanceRow->addWidget(labelled(tr("Icon (SF Symbol)"), m_iconField));
    appearanceRow->addWidget(labelled(tr("Color (hex)"), m_colorField));
    identity->addLayout(appearanceRow);

    QVBoxLayout *behaviour = section(tr("Coordinator behavior"));
    auto *permissionRow = new QHBoxLayout;
    auto *permissionLabel = new QLabel(tr("Permission mode"), form);
    m_permission = new QComboBox(form);
    m_permission->setObjectName(QStringLiteral("permissionMode"));
    // The raw value is stored as item data, so the file's value does not depend on the translated
    // label. renderPermissionPicker() counts on exactly these three entries coming first.
    m_permission->addItem(tr("Ask Permissions"), rawValue(PermissionMode::ask));
    m_permission->addItem(tr("Auto Accept Edits"), rawValue(PermissionMode::acceptEdits));
    m_permission->addItem(tr("Bypass Permissions"), rawValue(PermissionMode::acceptAll));
    permissionRow->addWidget(permissionLabel);
    permissionRow->addWidget(m_permission);
    permissionRow->addStretch(1);
    behaviour->addLayout(permissionRow);
    // QComboBox sends activated only for a user's choice, so setCurrentIndex() during rendering
    // does not come back here as an edit.
    connect(m_permission, qOverload<int>(&QComboBox::activated), m_model, [this](int index) {
        // The handler copies the current values, changes one and sets the whole, so the other
        // edits are kept.
        FlowEditorValues values = m_model->edit();
        values.permissionModeRaw = m_permission->itemData(index).toString();
        m_model->setEdit(values);
    });
    // The order must match flagValues in renderEditor(), which pairs boxes and values by position.
    const std::pair<QString, bool FlowEditorValues::*> flags[]
        = { { tr("Skip implementation phase"), &FlowEditorValues::skipImpl },
            { tr("Skip review phase"), &FlowEditorValues::skipReview },
            { tr("Requires an existing diff vs. base"), &FlowEditorValues::requiresDiff },
            { tr("Focus workspace on Start by default"), &FlowEditorValues::defaultOpenWorkspace } };
    for (const auto &[title, member] : flags) {
        auto *box = new QCheckBox(title, form);
        m_flagBoxes << box;
        behaviour->addWidget(box);
        // The clicked signal is not sent by setChecked(), so rendering causes no edit. The member
        // pointer is copied into the lambda because the loop variable is gone by the time it runs.
        connect(box, &QCheckBox::clicked, m_model, [this, member = member](bool on) {
            FlowEditorValues values = m_model->edit();
            values.*member = on;
            m_model->setEdit(values);
        });
    }

    QVBoxLayout *agents = section(tr("Available subagents"));
    m_noAgents = new QLabel(
        tr("No agents discovered. Create one in the Agents tool to allow the Coordinator to spawn it."),
        form);
    m_noAgents->setWordWrap(true);
    agents->addWidget(m_noAgents);
    m_agentList = checkableList(QStringLiteral("agentList"), form);
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    m_agentList->setItemDelegate(new AgentRowDelegate(m_agentList));
    m_agentList->setIconSize(QSize(14, 14));
    // This signal also fires when code changes an item, which is why renderAgentRows() blocks the
    // list's signals.
    connect(m_agentList, &QListWidget::itemChanged, m_model, [this](QListWidgetItem *item) {
        // The agent is identified by the stored name, as the visible text may be its display name.
        m_model->setAgentTicked(item->data(agentNameRole).toString(), item->checkState() == Qt::Checked);
    });
    agents->addWidget(m_agentList);

    QVBoxLayout *gates = section(tr("Quality gates"));
    m_gateFilter = new QCheckBox(tr("Filter to a specific gate set"), form);
    m_gateFilter->setObjectName(QStringLiteral("gateFilter"));
    connect(m_gateFilter, &QCheckBox::clicked, m_model, &FlowsToolModel::setGateFilter);
    gates->addWidget(m_gateFilter);
    m_allGates = new QLabel(tr("All required gates on the run's project will execute."), form);
    m_noGates = new QLabel(tr("No quality gates configured on any project yet."), form);
    gates->addWidget(m_allGates);
    gates->addWidget(m_noGates);
    m_gateList = checkableList(QStringLiteral("gateList"), form);
    connect(m_gateList, &QListWidget::itemChanged, m_model, [this](QListWidgetItem *item) {
        // Gate rows carry no separate data: their text is the gate's name.
        m_model->setGateTicked(item->text(), item->checkState() == Qt::Checked);
    });
    gates->addWidget(m_gateList);

    QVBoxLayout *prompt = section(tr("Coordinator system prompt"));
    prompt->addWidget(makePromptField(m_model, &FlowEditorValues::coordinatorPrompt));
}

// Does nothing on the grid page, so the agent and gate rows are not brought up to date until the
// editor is shown.
void FlowsOverviewToolView::renderEditor(bool grid)
{
    if (grid)
        return;
    const DesignColors colors = DesignColors::of(this);
    const FlowEditorValues edit = m_model->edit();
    renderEditorFrame();
    for (QLabel *note : { m_noAgents, m_allGates, m_noGates })
        styleLabel(note, designFont(11, QFont::Normal, false), colors.secondary);
    renderFields({ { nameField(), edit.name }, { m_iconField, edit.icon }, { m_colorField, edit.colorHex } },
                 edit.description);
    renderPermissionPicker();
    // Listed in the order in which buildEditorFields() made the boxes.
    const bool flagValues[]
        = { edit.skipImpl, edit.skipReview, edit.requiresDiff, edit.defaultOpenWorkspace };
    for (int i = 0; i < m_flagBoxes.size(); ++i)
        m_flagBoxes[i]->setChecked(flagValues[i]);
    renderAgentRows();
    renderGateRows();
    renderPrompt(edit.coordinatorPrompt);
}

void FlowsOverviewToolView::renderPermissionPicker()
{
    // A mode the picker does not offer shows as the file writes it, never as another mode, and
    // stays on offer while the file says it, so that it can be picked again.
    constexpr int offered = 3;
    const QString shown = m_model->edit().permissionModeRaw;
    const QString read = m_model->saved().permissionModeRaw;
    std::optional<QString> unknown;
    // The edited value goes first, and the saved one counts only when the edited one is known. If
    // the file says "custom" and the user picks a known mode, "custom" stays as the fourth entry
    // while the known mode is selected.
    if (!permissionModeFromRaw(shown))
        unknown = shown;
    else if (!permissionModeFromRaw(read))
        unknown = read;
    if (!unknown) {
        while (m_permission->count() > offered)
            m_permission->removeItem(offered);
    } else {
        // An empty mode is shown as a pair of quotes, so that its entry is not a blank line.
        const QString text = unknown->isEmpty() ? QStringLiteral("\"\"") : *unknown;
        // At most one extra entry is added; an existing one is given the new text and data
        // instead.
        if (m_permission->count() == offered)
            m_permission->addItem(text, *unknown);
        m_permission->setItemText(offered, text);
        m_permission->setItemData(offered, *unknown);
    }
    // Found by raw value, which works for the extra entry too because its data was set just
    // before.
    m_permission->setCurrentIndex(m_permission->findData(shown));
}

void FlowsOverviewToolView::renderAgentRows()
{
    const auto &agents = m_model->agents();
    m_noAgents->setVisible(agents.empty());
    m_agentList->setVisible(!agents.empty());
    const DesignColors colors = DesignColors::of(this);
    // Without this, filling the rows and setting ticks would reach setAgentTicked() as if the user
    // had clicked.
    const QSignalBlocker blocker(m_agentList);
    if (m_shownAgents != agents) {
        // Rebuilt only when the list changes; ticks are refreshed below.
        m_agentList->clear();
        m_shownAgents = agents;
        for (const auto &agent : agents) {
            // Passing the list to the constructor appends the item and gives the list ownership,
            // so clear() deletes it.
            auto *item = new QListWidgetItem(
                agent->displayName().isEmpty() ? agent->name() : agent->displayName(), m_agentList);
            // A colour that cannot be parsed falls back to purple.
            const QColor tint = colorFromHex(agent->colorHex()).value_or(colors.purple);
            item->setIcon(SymbolIcon::icon(agent->icon(), 14, tint));
            item->setData(agentNameRole, agent->name());
            // Only a project agent whose project is set gets a badge; for other rows the delegate
            // finds empty text and draws none.
            if (agent->scope() == DefinitionScope::project && agent->project())
                item->setData(projectBadgeRole, agent->project()->name());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
        fitHeightToRows(m_agentList);
    }
    // Ticks are matched by name. A ticked name without a row is simply not shown, and it is not
    // removed from the values here.
    const QStringList ticked = m_model->edit().availableAgentNames;
    for (int i = 0; i < m_agentList->count(); ++i) {
        QListWidgetItem *item = m_agentList->item(i);
        item->setCheckState(ticked.contains(item->data(agentNameRole).toString()) ? Qt::Checked
                                                                                  : Qt::Unchecked);
    }
}

// The optional list has three cases: no value means the filter is off and all required gates run,
// an empty list means the filter is on with nothing ticked, and otherwise the named gates are
// ticked.
void FlowsOverviewToolView::renderGateRows()
{
    const std::optional<QStringList> gates = m_model->edit().enabledGateNames;
    m_gateFilter->setChecked(gates.has_value());
    m_allGates->setVisible(!gates);
    // Read afresh while the filter is on: gates change elsewhere.
    const QStringList names = gates ? m_model->allGateNames() : QStringList();
    m_noGates->setVisible(gates && names.isEmpty());
    m_gateList->setVisible(gates && !names.isEmpty());
    // With the filter off the list is hidden and keeps its old rows, so switching it on again with
    // the same names needs no rebuild.
    if (!gates)
        return;
    // Keeps the changes below from reaching setGateTicked() as user input.
    const QSignalBlocker blocker(m_gateList);
    if (names != m_shownGates) {
        m_gateList->clear();
        m_shownGates = names;
        m_gateList->addItems(names);
        fitHeightToRows(m_gateList);
    }
    for (int i = 0; i < m_gateList->count(); ++i) {
        QListWidgetItem *item = m_gateList->item(i);
        // Rows made by addItems() start with the default flags, so selection is taken away here.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Row i and m_shownGates[i] name the same gate, because the rows were added from that list
        // in its order.
        item->setCheckState(gates->contains(m_shownGates[i]) ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace corvane
