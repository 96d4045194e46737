#include "ui/agents/AgentsOverviewToolView.h"

#include "model/HexColor.h"
#include "platform/RevealInFileManager.h"
#include "ui/agents/AgentCardView.h"
#include "ui/agents/AgentsMetricCard.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/CreateAgentSheet.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sheets/SheetStyle.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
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
class AgentGrid : public QListView
{
public:
    explicit AgentGrid(QWidget *parent)
        : QListView(parent)
    {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setSpacing(AgentCardView::columnSpacing / 2);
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

AgentsOverviewToolView::AgentsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                                               std::shared_ptr<store::ModelContainer> container,
                                               QWidget *parent)
    : QWidget(parent)
    , m_model(new AgentsToolModel(std::move(container), std::move(projectPaths), this))
    , m_windowState(windowState)
{
    setObjectName(QStringLiteral("toolPage-agents"));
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

    connect(m_model, &AgentsToolModel::changed, this, [this] {
        render();
        syncSheet();
    });
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this, [this] { render(); });
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

void AgentsOverviewToolView::setProjectPaths(const QList<QUrl> &paths)
{
    m_model->setProjectPaths(paths);
}

void AgentsOverviewToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first time on screen; the model may have been loaded before.
    if (!m_model->hasReloaded())
        m_model->reload();
}

void AgentsOverviewToolView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("agentsHeader"));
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
    m_newButton = toolbarButton(QStringLiteral("plus"), QString(), tr("New agent"), m_header);
    m_newButton->setObjectName(QStringLiteral("newAgent"));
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
        SymbolIcon::icon(QStringLiteral("trash"), 14, DesignColors::of(this).red), tr("Delete Agent"));
    connect(deleteAction, &QAction::triggered, m_model, [this] { m_model->deleteAgent(m_model->detail()); });

    for (QWidget *widget : { static_cast<QWidget *>(m_sidebarButton), static_cast<QWidget *>(m_backButton),
                             static_cast<QWidget *>(m_titleIcon), static_cast<QWidget *>(m_titleText) })
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget *widget : { static_cast<QWidget *>(m_newButton), static_cast<QWidget *>(m_spinner),
                             static_cast<QWidget *>(m_reloadButton), static_cast<QWidget *>(m_saveButton),
                             static_cast<QWidget *>(m_restoreButton), m_headerDivider,
                             static_cast<QWidget *>(m_revealButton), static_cast<QWidget *>(m_moreButton) })
        row->addWidget(widget);

    connect(m_sidebarButton, &KestoButton::clicked, this, &AgentsOverviewToolView::toggleSidebarRequested);
    connect(m_backButton, &KestoButton::clicked, m_model, &AgentsToolModel::showGrid);
    connect(m_newButton, &KestoButton::clicked, m_model, &AgentsToolModel::startCreate);
    connect(m_reloadButton, &KestoButton::clicked, m_model, &AgentsToolModel::reload);
    connect(m_saveButton, &KestoButton::clicked, m_model, &AgentsToolModel::save);
    connect(m_restoreButton, &KestoButton::clicked, m_model, &AgentsToolModel::restoreOriginal);
    connect(m_revealButton, &KestoButton::clicked, this, [this] {
        if (const auto agent = m_model->detail())
            RevealInFileManager::showItem(agent->filePath());
    });
}

QWidget *AgentsOverviewToolView::buildGridPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *strip = new QWidget(page);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 10, 12, 10);
    stripLayout->setSpacing(kMetricSpacing);
    m_metrics = { new AgentsMetricCard(tr("Total"), QStringLiteral("person.crop.rectangle.stack.fill"),
                                       &purpleOf, strip),
                  new AgentsMetricCard(tr("User"), QStringLiteral("globe"), &purpleOf, strip),
                  new AgentsMetricCard(tr("Project"), QStringLiteral("folder.fill"), &blueOf, strip) };
    for (AgentsMetricCard *card : m_metrics)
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
    m_loadingText = new QLabel(tr("Scanning agents…"), loading);
    loadingStack->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingStack->addStretch(1);
    auto [empty, emptyStack] = stateStack(m_gridStates);
    empty->setObjectName(QStringLiteral("emptyState"));
    m_emptyIcon = new QLabel(empty);
    m_emptyTitle = new QLabel(tr("No Agents Found"), empty);
    m_emptyText = new QLabel(tr("Create a subagent to reuse a system prompt and toolset."), empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyStack->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyStack->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    // Full width, so that the centred text wraps only where the page is narrow.
    emptyStack->addWidget(m_emptyText);
    emptyStack->addStretch(1);

    m_grid = new AgentGrid(m_gridStates);
    m_grid->setObjectName(QStringLiteral("agentGrid"));
    m_listModel = new AgentListModel(m_grid);
    m_grid->setModel(m_listModel);
    m_grid->setItemDelegate(new AgentCardView(m_grid));
    auto *gridHolder = new QWidget(m_gridStates);
    auto *gridLayout = new QHBoxLayout(gridHolder);
    gridLayout->setContentsMargins(12 - AgentCardView::columnSpacing / 2,
                                   8 - AgentCardView::columnSpacing / 2,
                                   12 - AgentCardView::columnSpacing / 2, 0);
    gridLayout->addStretch(0);
    m_grid->setMaximumWidth(maxContentWidth + AgentCardView::columnSpacing);
    gridLayout->addWidget(m_grid, 1);
    gridLayout->addStretch(0);
    connect(m_grid, &QListView::clicked, m_model,
            [this](const QModelIndex &index) { m_model->openEditor(m_listModel->agentAt(index)); });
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

QMenu *AgentsOverviewToolView::cardMenu(const QModelIndex &index, QWidget *parent)
{
    const auto agent = m_listModel->agentAt(index);
    auto *menu = new QMenu(parent);
    const DesignColors colors = DesignColors::of(this);
    const QString path = agent ? agent->filePath() : QString();
    menu->addAction(SymbolIcon::icon(QStringLiteral("folder"), 14, colors.primary),
                    tr("Show in File Manager"), menu, [path] { RevealInFileManager::showItem(path); });
    menu->addSeparator();
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, colors.red), tr("Delete Agent"), m_model,
                    [this, agent] { m_model->deleteAgent(agent); });
    return menu;
}

QWidget *AgentsOverviewToolView::buildEditorPage()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("agentEditor"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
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
    auto line = [this](const QString &placeholder, QString AgentEditorValues::*member) {
        auto *field = new QLineEdit;
        field->setPlaceholderText(placeholder);
        connect(field, &QLineEdit::textEdited, m_model, [this, member](const QString &text) {
            AgentEditorValues values = m_model->edit();
            values.*member = text;
            m_model->setEdit(values);
        });
        return field;
    };

    QVBoxLayout *identity = section(tr("Identity"));
    m_nameField = line(QStringLiteral("implementer"), &AgentEditorValues::name);
    m_nameField->setObjectName(QStringLiteral("editName"));
    m_displayNameField = line(QStringLiteral("Implementer"), &AgentEditorValues::displayName);
    identity->addWidget(labelled(tr("Name (file stem)"), m_nameField));
    identity->addWidget(labelled(tr("Display name"), m_displayNameField));
    m_descriptionField = new QPlainTextEdit;
    m_descriptionField->setMinimumHeight(kDescriptionMin);
    m_descriptionField->setMaximumHeight(kDescriptionMax);
    connect(m_descriptionField, &QPlainTextEdit::textChanged, m_model, [this] {
        AgentEditorValues values = m_model->edit();
        values.description = m_descriptionField->toPlainText();
        m_model->setEdit(values);
    });
    identity->addWidget(labelled(tr("Description"), m_descriptionField));

    QVBoxLayout *routing = section(tr("Routing"));
    m_toolsField = line(QStringLiteral("Read, Edit, Bash"), &AgentEditorValues::toolsText);
    m_modelField = line(QStringLiteral("claude-opus-4-6"), &AgentEditorValues::model);
    routing->addWidget(labelled(tr("Allowed tools (comma-separated, blank = inherit)"), m_toolsField));
    routing->addWidget(labelled(tr("Model (blank = inherit)"), m_modelField));

    QVBoxLayout *appearance = section(tr("Appearance"));
    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->setSpacing(kSectionSpacing);
    m_iconField = line(QStringLiteral("person.crop.circle"), &AgentEditorValues::icon);
    m_colorField = line(QStringLiteral("#7B61FF"), &AgentEditorValues::colorHex);
    appearanceRow->addWidget(labelled(tr("Icon (SF Symbol)"), m_iconField));
    appearanceRow->addWidget(labelled(tr("Color (hex)"), m_colorField));
    appearance->addLayout(appearanceRow);

    QVBoxLayout *prompt = section(tr("System prompt"));
    m_prompt = new transcript::LiveMarkdownEditor(form);
    m_prompt->setBaseFontSize(12);
    m_prompt->setMaxContentWidth(maxContentWidth);
    m_prompt->setContentInsets(QSizeF(16, 32));
    m_prompt->setMinimumHeight(kPromptMinHeight);
    connect(m_prompt, &transcript::LiveMarkdownEditor::textChanged, m_model, [this](const QString &text) {
        AgentEditorValues values = m_model->edit();
        values.systemPrompt = text;
        m_model->setEdit(values);
    });
    prompt->addWidget(m_prompt);
    stack->addStretch(1);

    scroll->setWidget(centred(form, maxContentWidth, scroll));
    return scroll;
}

void AgentsOverviewToolView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const auto detail = m_model->detail();
    const bool grid = !detail;
    m_sidebarButton->setVisible(m_windowState && m_windowState->isSidebarCollapsed());
    m_backButton->setVisible(!grid);
    if (grid) {
        m_titleIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.rectangle.stack.fill"), 16,
                                                  colors.purple, devicePixelRatioF()));
        m_titleText->setText(tr("Agents"));
    } else {
        const QColor tint = colorFromHex(detail->colorHex()).value_or(colors.purple);
        m_titleIcon->setPixmap(SymbolIcon::pixmap(detail->icon(), 14, tint, devicePixelRatioF()));
        m_titleText->setText(AgentsToolModel::displayTitle(*detail));
    }
    styleLabel(m_titleText, designFont(13, QFont::Medium, false), colors.primary);
    const bool loading = m_model->isLoading();
    m_newButton->setVisible(grid);
    m_spinner->setVisible(grid && loading);
    m_reloadButton->setVisible(grid && !loading);
    const bool dirty = !grid && m_model->hasUnsavedChanges();
    m_saveButton->setVisible(dirty);
    m_restoreButton->setVisible(dirty);
    m_headerDivider->setVisible(dirty);
    m_revealButton->setVisible(!grid);
    m_moreButton->setVisible(!grid);
    m_pages->setCurrentIndex(grid ? 0 : 1);

    // Grid page.
    const auto &agents = m_model->agents();
    m_metricStrip->setVisible(!agents.empty());
    const AgentsToolModel::Counts counts = m_model->counts();
    m_metrics[0]->setValue(QString::number(counts.total));
    m_metrics[1]->setValue(QString::number(counts.user));
    m_metrics[2]->setValue(QString::number(counts.project));
    m_gridStates->setCurrentIndex(!agents.empty() ? 2 : loading ? 0 : 1);
    const double scale = DesignScale::shared().textSizeScale();
    styleLabel(m_loadingText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    m_emptyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.rectangle.stack.fill"), 40 * scale,
                                              colors.tertiary, devicePixelRatioF()));
    styleLabel(m_emptyTitle, designFont(16 * scale, QFont::DemiBold, false), colors.primary);
    styleLabel(m_emptyText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    if (m_listModel->agents() != agents)
        m_listModel->setAgents(agents);
    m_grid->viewport()->update();

    // Editor.
    const AgentEditorValues edit = m_model->edit();
    const std::optional<QString> error = m_model->saveError();
    m_saveError->setVisible(error.has_value());
    m_saveError->setText(error.value_or(QString()));
    styleLabel(m_saveError, designFont(11, QFont::Normal, false), colors.red);
    for (QLabel *caption : m_sectionCaptions)
        styleLabel(caption, designFont(11, QFont::DemiBold, false), colors.secondary);
    for (QLabel *label : m_fieldLabels)
        styleLabel(label, designFont(10, QFont::Medium, false), colors.secondary);
    const std::pair<QLineEdit *, QString> lines[]
        = { { m_nameField, edit.name },       { m_displayNameField, edit.displayName },
            { m_toolsField, edit.toolsText }, { m_modelField, edit.model },
            { m_iconField, edit.icon },       { m_colorField, edit.colorHex } };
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
    if (m_prompt->text() != edit.systemPrompt)
        m_prompt->setText(edit.systemPrompt);
}

void AgentsOverviewToolView::syncSheet()
{
    if (m_model->showCreateSheet() && !m_sheet) {
        m_sheet = new CreateAgentSheet(m_model, this);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->show();
    } else if (!m_model->showCreateSheet() && m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

} // namespace corvane
