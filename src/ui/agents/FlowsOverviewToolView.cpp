#include "ui/agents/FlowsOverviewToolView.h"

#include "model/HexColor.h"
#include "model/Project.h"
#include "platform/RevealInFileManager.h"
#include "ui/agents/CreateFlowSheet.h"
#include "ui/agents/FlowCardView.h"
#include "ui/agents/FlowsMetricCard.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sheets/SheetStyle.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using sheets::styleLabel;

namespace {

constexpr int kHeaderLeading = 12;
constexpr int kHeaderTrailing = 8;
constexpr int kHeaderSpacing = 4;
constexpr int kStateSpacing = 12;
constexpr int kMetricSpacing = 8;
constexpr int kEditorSpacing = 14;
constexpr int kEditorPadding = 16;
constexpr int kSectionSpacing = 8;
constexpr int kFieldSpacing = 4;
constexpr int kPromptMinHeight = 320;
constexpr int kDescriptionMin = 56;
constexpr int kDescriptionMax = 120;

// A list of checkable rows as tall as its rows, with no frame or scroll bars of its own: hundreds
// of agents and thousands of gates are possible, so no widget per row.
QListWidget *checkableList(const QString &name, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSpacing(kFieldSpacing / 2);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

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
        QStyledItemDelegate::paint(painter, option, index);
        const QString badge = index.data(FlowsOverviewToolView::projectBadgeRole).toString();
        if (badge.isEmpty())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text)
            + 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1);
        const QFontMetrics metrics(badgeFont());
        const QSize size(metrics.horizontalAdvance(badge) + 2 * kBadgePaddingX,
                         metrics.height() + 2 * kBadgePaddingY);
        const QRect rect(QPoint(textRect.left() + textWidth + kBadgeSpacing,
                                textRect.center().y() - size.height() / 2 + 1),
                         size);
        const DesignColors colors = DesignColors::of(widget);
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

class Line : public QWidget
{
public:
    Line(Qt::Orientation orientation, QWidget *parent)
        : QWidget(parent)
    {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedSize(1, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DesignColors::of(this).separator);
    }
};

// A widget held at most `maxWidth` wide and centred in the width it is given.
QWidget *centred(QWidget *content, int maxWidth, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(0);
    content->setMaximumWidth(maxWidth);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return holder;
}

// The grid: cards flow left to right in two columns and keep their width as the view resizes.
class FlowGrid : public QListView
{
public:
    explicit FlowGrid(QWidget *parent)
        : QListView(parent)
    {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setSpacing(FlowCardView::columnSpacing / 2);
        setSelectionMode(QAbstractItemView::NoSelection);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        viewport()->setAutoFillBackground(false);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // Card widths follow the view's.
        scheduleDelayedItemsLayout();
    }
};

QColor purpleOf(const QWidget *widget)
{
    return DesignColors::of(widget).purple;
}
QColor blueOf(const QWidget *widget)
{
    return DesignColors::of(widget).blue;
}

KestoButton *toolbarButton(const QString &icon, const QString &title, const QString &help, QWidget *parent)
{
    auto *button = new KestoButton(
        icon, title, KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary()), parent);
    if (!help.isEmpty())
        button->setHelp(help);
    return button;
}

} // namespace

FlowsOverviewToolView::FlowsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                                             std::shared_ptr<store::ModelContainer> container,
                                             QWidget *parent)
    : QWidget(parent)
    , m_model(new FlowsToolModel(std::move(container), std::move(projectPaths), this))
    , m_windowState(windowState)
{
    setObjectName(QStringLiteral("toolPage-flows"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(m_header);
    layout->addWidget(new Line(Qt::Horizontal, this));
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildGridPage());
    m_pages->addWidget(buildEditorPage());
    layout->addWidget(m_pages, 1);

    connect(m_model, &FlowsToolModel::changed, this, [this] {
        render();
        syncSheet();
    });
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this, [this] { render(); });
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

void FlowsOverviewToolView::setProjectPaths(const QList<QUrl> &paths)
{
    m_model->setProjectPaths(paths);
}

void FlowsOverviewToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first time on screen; the model may have been loaded before.
    if (!m_model->hasReloaded())
        m_model->reloadServices();
}

void FlowsOverviewToolView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("flowsHeader"));
    m_header->setFixedHeight(headerHeight);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(kHeaderLeading, 0, kHeaderTrailing, 0);
    row->setSpacing(kHeaderSpacing);
    m_sidebarButton = toolbarButton(QStringLiteral("sidebar.leading"), QString(), QString(), m_header);
    m_sidebarButton->setObjectName(QStringLiteral("sidebarButton"));
    m_backButton = toolbarButton(QStringLiteral("chevron.left"), QString(), QString(), m_header);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_titleIcon = new QLabel(m_header);
    m_titleText = new QLabel(m_header);
    m_titleText->setObjectName(QStringLiteral("title"));
    m_newButton = toolbarButton(QStringLiteral("plus"), QString(), tr("New flow"), m_header);
    m_newButton->setObjectName(QStringLiteral("newFlow"));
    m_spinner = new ProgressSpinner(28, m_header);
    m_reloadButton = toolbarButton(QStringLiteral("arrow.clockwise"), QString(), QString(), m_header);
    m_reloadButton->setObjectName(QStringLiteral("reload"));
    m_saveButton = toolbarButton(QString(), tr("Save"), tr("Save changes"), m_header);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_restoreButton = toolbarButton(QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"),
                                    QString(), tr("Restore original"), m_header);
    m_restoreButton->setObjectName(QStringLiteral("restore"));
    m_headerDivider = new Line(Qt::Vertical, m_header);
    m_revealButton = toolbarButton(QStringLiteral("folder"), QString(), tr("Show in File Manager"), m_header);
    m_revealButton->setObjectName(QStringLiteral("reveal"));
    m_moreButton = new KestoMenuButton(
        QStringLiteral("ellipsis"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary()), m_header);
    m_moreButton->setObjectName(QStringLiteral("more"));
    QAction *deleteAction = m_moreButton->contentMenu()->addAction(
        SymbolIcon::icon(QStringLiteral("trash"), 14, DesignColors::of(this).red), tr("Delete Flow"));
    connect(deleteAction, &QAction::triggered, m_model, [this] { m_model->removeFlow(m_model->detail()); });

    for (QWidget *widget : { static_cast<QWidget *>(m_sidebarButton), static_cast<QWidget *>(m_backButton),
                             static_cast<QWidget *>(m_titleIcon), static_cast<QWidget *>(m_titleText) })
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget *widget : { static_cast<QWidget *>(m_newButton), static_cast<QWidget *>(m_spinner),
                             static_cast<QWidget *>(m_reloadButton), static_cast<QWidget *>(m_saveButton),
                             static_cast<QWidget *>(m_restoreButton), m_headerDivider,
                             static_cast<QWidget *>(m_revealButton), static_cast<QWidget *>(m_moreButton) })
        row->addWidget(widget);

    connect(m_sidebarButton, &KestoButton::clicked, this, &FlowsOverviewToolView::toggleSidebarRequested);
    connect(m_backButton, &KestoButton::clicked, m_model, &FlowsToolModel::showGrid);
    connect(m_newButton, &KestoButton::clicked, m_model, &FlowsToolModel::openCreateSheet);
    connect(m_reloadButton, &KestoButton::clicked, m_model, &FlowsToolModel::reloadServices);
    connect(m_saveButton, &KestoButton::clicked, m_model, &FlowsToolModel::saveFlow);
    connect(m_restoreButton, &KestoButton::clicked, m_model, &FlowsToolModel::restoreOriginal);
    connect(m_revealButton, &KestoButton::clicked, this, [this] {
        if (const auto flow = m_model->detail())
            RevealInFileManager::showItem(flow->filePath());
    });
}

QWidget *FlowsOverviewToolView::buildGridPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *strip = new QWidget(page);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 10, 12, 10);
    stripLayout->setSpacing(kMetricSpacing);
    m_metrics = { new FlowsMetricCard(tr("Total"), QStringLiteral("bonjour"), &blueOf, strip),
                  new FlowsMetricCard(tr("User"), QStringLiteral("globe"), &purpleOf, strip),
                  new FlowsMetricCard(tr("Project"), QStringLiteral("folder.fill"), &blueOf, strip) };
    for (FlowsMetricCard *card : m_metrics)
        stripLayout->addWidget(card, 1);
    m_metricStrip = centred(strip, maxContentWidth, page);
    layout->addWidget(m_metricStrip);

    m_gridStates = new QStackedWidget(page);
    auto stateStack = [this](QWidget *parent) {
        auto *state = new QWidget(parent);
        auto *stack = new QVBoxLayout(state);
        stack->setSpacing(kStateSpacing);
        stack->addStretch(1);
        return std::pair { state, stack };
    };
    auto [loading, loadingStack] = stateStack(m_gridStates);
    loading->setObjectName(QStringLiteral("loadingState"));
    loadingStack->addWidget(new ProgressSpinner(32, loading), 0, Qt::AlignHCenter);
    m_loadingText = new QLabel(tr("Scanning flows…"), loading);
    loadingStack->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingStack->addStretch(1);
    auto [empty, emptyStack] = stateStack(m_gridStates);
    empty->setObjectName(QStringLiteral("emptyState"));
    m_emptyIcon = new QLabel(empty);
    m_emptyTitle = new QLabel(tr("No Flows Found"), empty);
    m_emptyText = new QLabel(tr("Create a flow to drive an automated agent run on an issue."), empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyStack->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyStack->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    // Full width, so that the centred text wraps only where the page is narrow.
    emptyStack->addWidget(m_emptyText);
    emptyStack->addStretch(1);

    m_grid = new FlowGrid(m_gridStates);
    m_grid->setObjectName(QStringLiteral("flowGrid"));
    m_listModel = new FlowListModel(m_grid);
    m_grid->setModel(m_listModel);
    m_grid->setItemDelegate(new FlowCardView(m_grid));
    auto *gridHolder = new QWidget(m_gridStates);
    auto *gridLayout = new QHBoxLayout(gridHolder);
    gridLayout->setContentsMargins(12 - FlowCardView::columnSpacing / 2, 8 - FlowCardView::columnSpacing / 2,
                                   12 - FlowCardView::columnSpacing / 2, 0);
    gridLayout->addStretch(0);
    m_grid->setMaximumWidth(maxContentWidth + FlowCardView::columnSpacing);
    gridLayout->addWidget(m_grid, 1);
    gridLayout->addStretch(0);
    connect(m_grid, &QListView::clicked, m_model,
            [this](const QModelIndex &index) { m_model->openEditor(m_listModel->flowAt(index)); });
    connect(m_grid, &QListView::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_grid->indexAt(point);
        if (!index.isValid())
            return;
        QMenu *menu = cardMenu(index, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_grid->viewport()->mapToGlobal(point));
    });

    m_gridStates->addWidget(loading);
    m_gridStates->addWidget(empty);
    m_gridStates->addWidget(gridHolder);
    layout->addWidget(m_gridStates, 1);
    return page;
}

QMenu *FlowsOverviewToolView::cardMenu(const QModelIndex &index, QWidget *parent)
{
    const auto flow = m_listModel->flowAt(index);
    auto *menu = new QMenu(parent);
    const DesignColors colors = DesignColors::of(this);
    const QString path = flow ? flow->filePath() : QString();
    menu->addAction(SymbolIcon::icon(QStringLiteral("folder"), 14, colors.primary),
                    tr("Show in File Manager"), menu, [path] { RevealInFileManager::showItem(path); });
    menu->addSeparator();
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, colors.red), tr("Delete Flow"), m_model,
                    [this, flow] { m_model->removeFlow(flow); });
    return menu;
}

QWidget *FlowsOverviewToolView::buildEditorPage()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("flowEditor"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *form = new QWidget(scroll);
    // The controls' texts (check boxes, picker) in the body font.
    form->setFont(designFont(13, QFont::Normal, false));
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(kEditorPadding, kEditorPadding, kEditorPadding, kEditorPadding);
    stack->setSpacing(kEditorSpacing);
    m_saveError = new QLabel(form);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    stack->addWidget(m_saveError);

    auto section = [this, form, stack](const QString &caption) {
        auto *box = new QVBoxLayout;
        box->setSpacing(kSectionSpacing);
        auto *label = new QLabel(caption, form);
        m_sectionCaptions << label;
        box->addWidget(label);
        stack->addLayout(box);
        return box;
    };
    auto labelled = [this, form](const QString &label, QWidget *control) {
        auto *field = new QWidget(form);
        auto *box = new QVBoxLayout(field);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(kFieldSpacing);
        auto *caption = new QLabel(label, field);
        m_fieldLabels << caption;
        box->addWidget(caption);
        control->setParent(field);
        box->addWidget(control);
        return field;
    };
    auto line = [this](const QString &placeholder, QString FlowEditorValues::*member) {
        auto *field = new QLineEdit;
        field->setPlaceholderText(placeholder);
        connect(field, &QLineEdit::textEdited, m_model, [this, member](const QString &text) {
            FlowEditorValues values = m_model->edit();
            values.*member = text;
            m_model->setEdit(values);
        });
        return field;
    };

    QVBoxLayout *identity = section(tr("Identity"));
    m_nameField = line(QStringLiteral("Builder"), &FlowEditorValues::name);
    m_nameField->setObjectName(QStringLiteral("editName"));
    identity->addWidget(labelled(tr("Name"), m_nameField));
    m_descriptionField = new QPlainTextEdit;
    m_descriptionField->setMinimumHeight(kDescriptionMin);
    m_descriptionField->setMaximumHeight(kDescriptionMax);
    connect(m_descriptionField, &QPlainTextEdit::textChanged, m_model, [this] {
        FlowEditorValues values = m_model->edit();
        values.description = m_descriptionField->toPlainText();
        m_model->setEdit(values);
    });
    identity->addWidget(labelled(tr("Description"), m_descriptionField));
    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->setSpacing(kSectionSpacing);
    m_iconField = line(QStringLiteral("bolt.fill"), &FlowEditorValues::icon);
    m_colorField = line(QStringLiteral("#3D8BFF"), &FlowEditorValues::colorHex);
    appearanceRow->addWidget(labelled(tr("Icon (SF Symbol)"), m_iconField));
    appearanceRow->addWidget(labelled(tr("Color (hex)"), m_colorField));
    identity->addLayout(appearanceRow);

    QVBoxLayout *behaviour = section(tr("Coordinator behavior"));
    auto *permissionRow = new QHBoxLayout;
    auto *permissionLabel = new QLabel(tr("Permission mode"), form);
    m_permission = new QComboBox(form);
    m_permission->setObjectName(QStringLiteral("permissionMode"));
    m_permission->addItem(tr("Ask Permissions"), int(PermissionMode::ask));
    m_permission->addItem(tr("Auto Accept Edits"), int(PermissionMode::acceptEdits));
    m_permission->addItem(tr("Bypass Permissions"), int(PermissionMode::acceptAll));
    permissionRow->addWidget(permissionLabel);
    permissionRow->addWidget(m_permission);
    permissionRow->addStretch(1);
    behaviour->addLayout(permissionRow);
    connect(m_permission, qOverload<int>(&QComboBox::activated), m_model, [this](int index) {
        FlowEditorValues values = m_model->edit();
        values.permissionMode = PermissionMode(m_permission->itemData(index).toInt());
        m_model->setEdit(values);
    });
    const std::pair<QString, bool FlowEditorValues::*> flags[]
        = { { tr("Skip implementation phase"), &FlowEditorValues::skipImpl },
            { tr("Skip review phase"), &FlowEditorValues::skipReview },
            { tr("Requires an existing diff vs. base"), &FlowEditorValues::requiresDiff },
            { tr("Focus workspace on Start by default"), &FlowEditorValues::defaultOpenWorkspace } };
    for (const auto &[title, member] : flags) {
        auto *box = new QCheckBox(title, form);
        m_flagBoxes << box;
        behaviour->addWidget(box);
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
    m_agentList->setItemDelegate(new AgentRowDelegate(m_agentList));
    m_agentList->setIconSize(QSize(14, 14));
    connect(m_agentList, &QListWidget::itemChanged, m_model, [this](QListWidgetItem *item) {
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
        m_model->setGateTicked(item->text(), item->checkState() == Qt::Checked);
    });
    gates->addWidget(m_gateList);

    QVBoxLayout *prompt = section(tr("Coordinator system prompt"));
    m_prompt = new transcript::LiveMarkdownEditor(form);
    m_prompt->setBaseFontSize(12);
    m_prompt->setMaxContentWidth(maxContentWidth);
    m_prompt->setContentInsets(QSizeF(16, 32));
    m_prompt->setMinimumHeight(kPromptMinHeight);
    connect(m_prompt, &transcript::LiveMarkdownEditor::textChanged, m_model, [this](const QString &text) {
        FlowEditorValues values = m_model->edit();
        values.coordinatorPrompt = text;
        m_model->setEdit(values);
    });
    prompt->addWidget(m_prompt);
    stack->addStretch(1);

    scroll->setWidget(centred(form, maxContentWidth, scroll));
    return scroll;
}

void FlowsOverviewToolView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const auto detail = m_model->detail();
    const bool grid = !detail;
    m_sidebarButton->setVisible(m_windowState && m_windowState->isSidebarCollapsed());
    m_backButton->setVisible(!grid);
    if (grid) {
        m_titleIcon->setPixmap(
            SymbolIcon::pixmap(QStringLiteral("bonjour"), 16, colors.blue, devicePixelRatioF()));
        m_titleText->setText(tr("Flows"));
    } else {
        const QColor tint = colorFromHex(detail->colorHex()).value_or(colors.blue);
        m_titleIcon->setPixmap(SymbolIcon::pixmap(detail->icon(), 14, tint, devicePixelRatioF()));
        m_titleText->setText(detail->name());
    }
    styleLabel(m_titleText, designFont(13, QFont::Medium, false), colors.primary);
    const bool loading = m_model->isLoading();
    m_newButton->setVisible(grid);
    m_spinner->setVisible(grid && loading);
    m_reloadButton->setVisible(grid && !loading);
    const bool dirty = !grid && m_model->isDirty();
    m_saveButton->setVisible(dirty);
    m_restoreButton->setVisible(dirty);
    m_headerDivider->setVisible(dirty);
    m_revealButton->setVisible(!grid);
    m_moreButton->setVisible(!grid);
    m_pages->setCurrentIndex(grid ? 0 : 1);

    // Grid page.
    const auto &flows = m_model->flows();
    m_metricStrip->setVisible(!flows.empty());
    const FlowsToolModel::Counts counts = m_model->counts();
    m_metrics[0]->setValue(QString::number(counts.total));
    m_metrics[1]->setValue(QString::number(counts.user));
    m_metrics[2]->setValue(QString::number(counts.project));
    m_gridStates->setCurrentIndex(!flows.empty() ? 2 : loading ? 0 : 1);
    const double scale = DesignScale::shared().textSizeScale();
    styleLabel(m_loadingText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    m_emptyIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("bonjour"), 40 * scale, colors.tertiary, devicePixelRatioF()));
    styleLabel(m_emptyTitle, designFont(16 * scale, QFont::DemiBold, false), colors.primary);
    styleLabel(m_emptyText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    if (m_listModel->flows() != flows)
        m_listModel->setFlows(flows);
    m_grid->viewport()->update();
    if (grid)
        return;

    // Editor.
    const FlowEditorValues edit = m_model->edit();
    const std::optional<QString> error = m_model->saveError();
    m_saveError->setVisible(error.has_value());
    m_saveError->setText(error.value_or(QString()));
    styleLabel(m_saveError, designFont(11, QFont::Normal, false), colors.red);
    for (QLabel *caption : m_sectionCaptions)
        styleLabel(caption, designFont(11, QFont::DemiBold, false), colors.secondary);
    for (QLabel *label : m_fieldLabels)
        styleLabel(label, designFont(10, QFont::Medium, false), colors.secondary);
    for (QLabel *note : { m_noAgents, m_allGates, m_noGates })
        styleLabel(note, designFont(11, QFont::Normal, false), colors.secondary);
    const std::pair<QLineEdit *, QString> lines[]
        = { { m_nameField, edit.name }, { m_iconField, edit.icon }, { m_colorField, edit.colorHex } };
    for (const auto &[field, text] : lines) {
        field->setFont(designFont(12, QFont::Normal, false));
        if (field->text() != text)
            field->setText(text);
    }
    if (m_descriptionField->toPlainText() != edit.description) {
        const QSignalBlocker blocker(m_descriptionField);
        m_descriptionField->setPlainText(edit.description);
    }
    m_descriptionField->setFont(designFont(12, QFont::Normal, false));
    m_permission->setCurrentIndex(m_permission->findData(int(edit.permissionMode)));
    const bool flagValues[]
        = { edit.skipImpl, edit.skipReview, edit.requiresDiff, edit.defaultOpenWorkspace };
    for (int i = 0; i < m_flagBoxes.size(); ++i)
        m_flagBoxes[i]->setChecked(flagValues[i]);
    renderAgentRows();
    renderGateRows();
    if (m_prompt->text() != edit.coordinatorPrompt)
        m_prompt->setText(edit.coordinatorPrompt);
}

void FlowsOverviewToolView::renderAgentRows()
{
    const auto &agents = m_model->agents();
    m_noAgents->setVisible(agents.empty());
    m_agentList->setVisible(!agents.empty());
    const DesignColors colors = DesignColors::of(this);
    const QSignalBlocker blocker(m_agentList);
    if (m_shownAgents != agents) {
        // Rebuilt only when the list changes; ticks are refreshed below.
        m_agentList->clear();
        m_shownAgents = agents;
        for (const auto &agent : agents) {
            auto *item = new QListWidgetItem(
                agent->displayName().isEmpty() ? agent->name() : agent->displayName(), m_agentList);
            const QColor tint = colorFromHex(agent->colorHex()).value_or(colors.purple);
            item->setIcon(SymbolIcon::icon(agent->icon(), 14, tint));
            item->setData(agentNameRole, agent->name());
            if (agent->scope() == DefinitionScope::project && agent->project())
                item->setData(projectBadgeRole, agent->project()->name());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
        fitHeightToRows(m_agentList);
    }
    const QStringList ticked = m_model->edit().availableAgentNames;
    for (int i = 0; i < m_agentList->count(); ++i) {
        QListWidgetItem *item = m_agentList->item(i);
        item->setCheckState(ticked.contains(item->data(agentNameRole).toString()) ? Qt::Checked
                                                                                  : Qt::Unchecked);
    }
}

void FlowsOverviewToolView::renderGateRows()
{
    const std::optional<QStringList> gates = m_model->edit().enabledGateNames;
    m_gateFilter->setChecked(gates.has_value());
    m_allGates->setVisible(!gates);
    // Read afresh while the filter is on: gates change elsewhere.
    const QStringList names = gates ? m_model->allGateNames() : QStringList();
    m_noGates->setVisible(gates && names.isEmpty());
    m_gateList->setVisible(gates && !names.isEmpty());
    if (!gates)
        return;
    const QSignalBlocker blocker(m_gateList);
    if (names != m_shownGates) {
        m_gateList->clear();
        m_shownGates = names;
        m_gateList->addItems(names);
        fitHeightToRows(m_gateList);
    }
    for (int i = 0; i < m_gateList->count(); ++i) {
        QListWidgetItem *item = m_gateList->item(i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(gates->contains(m_shownGates[i]) ? Qt::Checked : Qt::Unchecked);
    }
}

void FlowsOverviewToolView::syncSheet()
{
    if (m_model->showCreateSheet() && !m_sheet) {
        m_sheet = new CreateFlowSheet(m_model, this);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->show();
    } else if (!m_model->showCreateSheet() && m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

} // namespace corvane
