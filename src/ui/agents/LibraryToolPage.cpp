/*
 * Builds a library tool's page, a header over either the card grid or one record's editor, and
 * redraws it from the tool model. The constructor keeps just the window state; build must follow
 * before the page is shown, since it sets the model and makes the widgets that the other methods
 * use. Clicks and keys call the model, and its changed signal comes back to render, which shows,
 * hides and fills the parts, and then to syncSheet, which opens or closes the create sheet.
 * Stacked pages and metric cards are addressed by position, so the order they are added in
 * matters.
 */
#include "ui/agents/LibraryToolPage.h"

#include "model/HexColor.h"
#include "platform/RevealInFileManager.h"
#include "ui/agents/AgentsMetricCard.h"
#include "ui/agents/LibraryCardView.h"
#include "ui/agents/LibraryCreateSheet.h"
#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/Hairline.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SaveKeyScope.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sheets/SheetStyle.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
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

// The grid: cards flow left to right in two columns and keep their width as the view resizes.
class LibraryGrid : public QListView
{
public:
    explicit LibraryGrid(QWidget *parent)
        : QListView(parent)
    {
        setFlow(QListView::LeftToRight);
        // A list view does not wrap by default; without this the cards would run on in a single
        // row.
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        // Half of 12 is 6. The view leaves this gap before the first card as well, so
        // buildGridPage takes the same 6 off the margins around the grid; change them together.
        setSpacing(LibraryCardView::columnSpacing / 2);
        // A click opens a card and leaves no selection behind; clicked is emitted all the same.
        setSelectionMode(QAbstractItemView::NoSelection);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // Without tracking, the pointer's moves arrive only while a button is held, and the cards'
        // fill has to react to the bare pointer.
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

KestoButton *toolbarButton(const QString &icon, const QString &title, const QString &help, QWidget *parent)
{
    auto *button = new KestoButton(
        icon, title, KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary()), parent);
    if (!help.isEmpty())
        button->setHelp(help);
    return button;
}

} // namespace

// `windowState` may be null: no signal is connected then, and the sidebar button stays hidden.
LibraryToolPage::LibraryToolPage(WindowStateModel *windowState, QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
{
}

// Looks the colour up from the widget at each call instead of keeping one, so a caller that asks
// again while rendering gets the current palette's.
QColor LibraryToolPage::purpleOf(const QWidget *widget)
{
    return DesignColors::of(widget).purple;
}

QColor LibraryToolPage::blueOf(const QWidget *widget)
{
    return DesignColors::of(widget).blue;
}

void LibraryToolPage::build(LibraryToolModel *model, const Texts &texts)
{
    // Stored before the pages are built, because building them already connects to m_library.
    m_library = model;
    m_title = texts.title;
    m_icon = texts.icon;
    m_tint = texts.tint;
    setObjectName(texts.pageName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(texts);
    layout->addWidget(m_header);
    layout->addWidget(new Hairline(this));
    m_pages = new QStackedWidget(this);
    // The grid becomes page 0 and the editor page 1; render switches between them by these
    // numbers.
    m_pages->addWidget(buildGridPage(texts));
    m_pages->addWidget(buildEditorPage(texts));
    layout->addWidget(m_pages, 1);

    // The signal does not say what changed, so the whole page is redrawn and the sheet is checked
    // each time.
    connect(m_library, &LibraryToolModel::changed, this, [this] {
        render();
        syncSheet();
    });
    // Ctrl+S saves wherever the focus is in the editor, a checkbox or a picker as much as a field.
    auto *saveKey = new SaveKeyScope(this, [this] { return m_library->hasDetail(); });
    connect(saveKey, &SaveKeyScope::saveRequested, this, &LibraryToolPage::saveFromKey);
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this, [this] { render(); });
    // Made last, since render touches widgets from the header, the grid page and the editor page,
    // and these must exist by then.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

void LibraryToolPage::setProjectPaths(const QList<QUrl> &paths)
{
    m_library->setProjectPaths(paths);
}

// Reloads at each show until the model has called markReloaded; after that, showing the page again
// keeps what was loaded.
void LibraryToolPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first time on screen; the model may have been loaded before.
    if (!m_library->hasReloaded())
        m_library->reloadAll();
}

// Puts the buttons of both the grid and the editor into one row. They are created once and stay in
// it; render decides which are visible, so the order of adding is the order on screen in either
// state.
void LibraryToolPage::buildHeader(const Texts &texts)
{
    m_header = new QWidget(this);
    m_header->setObjectName(texts.headerName);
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
    m_newButton = toolbarButton(QStringLiteral("plus"), QString(), texts.newHelp, m_header);
    m_newButton->setObjectName(texts.newName);
    m_spinner = new ProgressSpinner(28, m_header);
    m_reloadButton = toolbarButton(QStringLiteral("arrow.clockwise"), QString(), QString(), m_header);
    m_reloadButton->setObjectName(QStringLiteral("reload"));
    m_saveButton = toolbarButton(QString(), tr("Save"), tr("Save changes"), m_header);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_restoreButton = toolbarButton(QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"),
                                    QString(), tr("Restore original"), m_header);
    m_restoreButton->setObjectName(QStringLiteral("restore"));
    m_headerDivider = new Hairline(m_header, Qt::Vertical);
    m_revealButton = toolbarButton(QStringLiteral("folder"), QString(), tr("Show in File Manager"), m_header);
    m_revealButton->setObjectName(QStringLiteral("reveal"));
    m_moreButton = new KestoMenuButton(
        QStringLiteral("ellipsis"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary()), m_header);
    m_moreButton->setObjectName(QStringLiteral("more"));
    QAction *deleteAction = m_moreButton->contentMenu()->addAction(
        SymbolIcon::icon(QStringLiteral("trash"), 14, DesignColors::of(this).red), texts.deleteTitle);
    // Kept for cardMenu, so that a card's menu and the editor's menu name the deletion alike.
    m_deleteTitle = texts.deleteTitle;
    // The result can be dropped here: a refused deletion is recorded as the model's save error.
    connect(deleteAction, &QAction::triggered, m_library, [this] { m_library->deleteDetail(); });

    for (QWidget *widget : { static_cast<QWidget *>(m_sidebarButton), static_cast<QWidget *>(m_backButton),
                             static_cast<QWidget *>(m_titleIcon), static_cast<QWidget *>(m_titleText) })
        row->addWidget(widget);
    // Takes the free width, which keeps the title at the left and the actions at the right
    // whichever of them are hidden.
    row->addStretch(1);
    for (QWidget *widget : { static_cast<QWidget *>(m_newButton), static_cast<QWidget *>(m_spinner),
                             static_cast<QWidget *>(m_reloadButton), static_cast<QWidget *>(m_saveButton),
                             static_cast<QWidget *>(m_restoreButton), m_headerDivider,
                             static_cast<QWidget *>(m_revealButton), static_cast<QWidget *>(m_moreButton) })
        row->addWidget(widget);

    connect(m_sidebarButton, &KestoButton::clicked, this, &LibraryToolPage::toggleSidebarRequested);
    connect(m_backButton, &KestoButton::clicked, m_library, &LibraryToolModel::showGrid);
    connect(m_newButton, &KestoButton::clicked, m_library, &LibraryToolModel::openCreate);
    connect(m_reloadButton, &KestoButton::clicked, m_library, &LibraryToolModel::reloadAll);
    connect(m_saveButton, &KestoButton::clicked, m_library, &LibraryToolModel::saveDetail);
    connect(m_restoreButton, &KestoButton::clicked, m_library, &LibraryToolModel::restoreOriginal);
    connect(m_revealButton, &KestoButton::clicked, this, [this] {
        // The path is read at the click, so it is that of the record open now, not of the one open
        // when the button was made.
        if (m_library->hasDetail())
            RevealInFileManager::showItem(m_library->detailFilePath());
    });
}

// Stacks the metric strip over three states, loading, empty and the grid itself. Just one of them
// shows at a time, and render picks it.
QWidget *LibraryToolPage::buildGridPage(const Texts &texts)
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *strip = new QWidget(page);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 10, 12, 10);
    stripLayout->setSpacing(kMetricSpacing);
    // The cards keep the order of `texts.metrics`, and render writes total, user and project to
    // positions 0, 1 and 2. The texts must therefore give at least three metrics, in that order.
    for (const Metric &metric : texts.metrics)
        m_metrics << newMetricCard(metric, strip);
    // Equal stretch gives the cards equal shares of the strip's spare width.
    for (AgentsMetricCard *card : m_metrics)
        stripLayout->addWidget(card, 1);
    // The member is the outer widget that centres the strip, so hiding it takes the strip's
    // margins away as well.
    m_metricStrip = centredAtMost(strip, maxContentWidth, page);
    layout->addWidget(m_metricStrip);

    m_gridStates = new QStackedWidget(page);
    // Starts a state with a stretch above its content. The caller adds the matching one after its
    // last widget; the two together centre the content vertically.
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
    m_loadingText = new QLabel(texts.loading, loading);
    loadingStack->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingStack->addStretch(1);
    auto [empty, emptyStack] = stateStack(m_gridStates);
    empty->setObjectName(QStringLiteral("emptyState"));
    m_emptyIcon = new QLabel(empty);
    m_emptyTitle = new QLabel(texts.emptyTitle, empty);
    m_emptyText = new QLabel(texts.emptyText, empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyStack->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyStack->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    // Full width, so that the centred text wraps only where the page is narrow.
    emptyStack->addWidget(m_emptyText);
    emptyStack->addStretch(1);

    m_grid = new LibraryGrid(m_gridStates);
    m_grid->setObjectName(texts.gridName);
    // A view takes ownership of neither its model nor its delegate, so both need an owner of their
    // own that lives as long as the grid.
    m_grid->setModel(newListModel(m_grid));
    m_grid->setItemDelegate(newCardView(m_grid));
    auto *gridHolder = new QWidget(m_gridStates);
    auto *gridLayout = new QHBoxLayout(gridHolder);
    // The grid's own gap of 6 makes up the rest: 12 - 6 = 6 at the sides and 8 - 6 = 2 at the top.
    // The bottom has no margin, so cards scroll right to the page's edge.
    gridLayout->setContentsMargins(12 - LibraryCardView::columnSpacing / 2,
                                   8 - LibraryCardView::columnSpacing / 2,
                                   12 - LibraryCardView::columnSpacing / 2, 0);
    // The grid alone has a stretch factor, so it takes the width up to its maximum; what is left
    // beyond that goes to the two empty sides and centres it.
    gridLayout->addStretch(0);
    // The extra 12 is the gap of 6 on either side of the cards, which would otherwise come out of
    // the content width.
    m_grid->setMaximumWidth(maxContentWidth + LibraryCardView::columnSpacing);
    gridLayout->addWidget(m_grid, 1);
    gridLayout->addStretch(0);
    connect(m_grid, &QListView::clicked, m_library, [this](const QModelIndex &index) { openRow(index); });
    connect(m_grid, &QListView::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_grid->indexAt(point);
        // A right click beside the cards hits no row and opens no menu.
        if (!index.isValid())
            return;
        QMenu *menu = cardMenu(index, this);
        // popup returns at once, while the menu is still open, so the menu has to delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The requested point is in the viewport's coordinates, not the grid's, and is mapped from
        // there.
        menu->popup(m_grid->viewport()->mapToGlobal(point));
    });

    // Added as 0 loading, 1 empty and 2 grid, the numbers render uses.
    m_gridStates->addWidget(loading);
    m_gridStates->addWidget(empty);
    m_gridStates->addWidget(gridHolder);
    layout->addWidget(m_gridStates, 1);
    return page;
}

QMenu *LibraryToolPage::cardMenu(const QModelIndex &index, QWidget *parent)
{
    // The deleter and the path are both fetched now, and the menu's actions do not hold the index:
    // a reload while the menu is open resets the rows, and an index kept until the click could
    // then be stale.
    std::function<void()> remove = rowDeleter(index);
    auto *menu = new QMenu(parent);
    const DesignColors colors = DesignColors::of(this);
    const QString path = rowFilePath(index);
    menu->addAction(SymbolIcon::icon(QStringLiteral("folder"), 14, colors.primary),
                    tr("Show in File Manager"), menu, [path] { RevealInFileManager::showItem(path); });
    menu->addSeparator();
    // The model is the action's context, so the deleter is not run once the model is gone.
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, colors.red), m_deleteTitle, m_library,
                    std::move(remove));
    return menu;
}

// Makes the scrolling form, with the notice about the file on disk and the save error above the
// fields, where they are seen first. The fields themselves come from buildEditorFields.
QWidget *LibraryToolPage::buildEditorPage(const Texts &texts)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(texts.editorName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_form = new QWidget(scroll);
    prepareEditor(scroll, m_form);
    m_formStack = new QVBoxLayout(m_form);
    m_formStack->setContentsMargins(kEditorPadding, kEditorPadding, kEditorPadding, kEditorPadding);
    m_formStack->setSpacing(kEditorSpacing);
    m_changedOnDisk = new ChangedOnDiskBar(m_form);
    // The form already pads its content by 16, so the bar's own margins would indent it further
    // than the fields.
    m_changedOnDisk->layout()->setContentsMargins(0, 0, 0, 0);
    m_formStack->addWidget(m_changedOnDisk);
    connect(m_changedOnDisk, &ChangedOnDiskBar::keepMyText, m_library, [this] { m_library->keepMyText(); });
    connect(m_changedOnDisk, &ChangedOnDiskBar::useTheFile, m_library, [this] { m_library->useTheFile(); });
    // Save Again is the same model call as keeping the text: keepMyText accepts whatever is on
    // disk now, even no file, clears both flags and saves.
    connect(m_changedOnDisk, &ChangedOnDiskBar::saveAgain, m_library, [this] { m_library->keepMyText(); });
    connect(m_changedOnDisk, &ChangedOnDiskBar::closeFile, m_library, [this] { m_library->closeFile(); });
    m_saveError = new QLabel(m_form);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    m_formStack->addWidget(m_saveError);
    // Needs m_form and m_formStack in place, because section, labelled and newPromptField put
    // their widgets there. Whatever it adds lands between the save error and the closing stretch.
    buildEditorFields();
    // Keeps the fields at the top when the form is shorter than the view.
    m_formStack->addStretch(1);

    scroll->setWidget(centredAtMost(m_form, maxContentWidth, scroll));
    return scroll;
}

// Adds a captioned block to the end of the form and returns its layout, to which the caller adds
// the controls. The caption is remembered so that renderEditorFrame can restyle it when colours or
// fonts change.
QVBoxLayout *LibraryToolPage::section(const QString &caption)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(kSectionSpacing);
    auto *label = new QLabel(caption, m_form);
    m_sectionCaptions << label;
    box->addWidget(label);
    m_formStack->addLayout(box);
    return box;
}

// Wraps `control` under a small label in a new widget, which becomes its parent. The result is in
// no layout yet: the caller has to place it, for example in a section's box.
QWidget *LibraryToolPage::labelled(const QString &label, QWidget *control)
{
    auto *field = new QWidget(m_form);
    auto *box = new QVBoxLayout(field);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(kFieldSpacing);
    auto *caption = new QLabel(label, field);
    m_fieldLabels << caption;
    box->addWidget(caption);
    control->setParent(field);
    box->addWidget(control);
    return field;
}

// Returned without a parent, so the caller owns the field until it is placed; labelled gives it
// one. Its height may range from 56 to 120.
ui::LongLinePlainTextEdit *LibraryToolPage::newDescriptionField()
{
    auto *field = new ui::LongLinePlainTextEdit;
    field->setMinimumHeight(kDescriptionMin);
    field->setMaximumHeight(kDescriptionMax);
    return field;
}

transcript::LiveMarkdownEditor *LibraryToolPage::newPromptField()
{
    auto *prompt = new transcript::LiveMarkdownEditor(m_form);
    prompt->setBaseFontSize(12);
    prompt->setMaxContentWidth(maxContentWidth);
    prompt->setContentInsets(QSizeF(16, 32));
    prompt->setMinimumHeight(kPromptMinHeight);
    return prompt;
}

// With nothing typed and the file still in place the key does nothing, so an unchanged file is not
// written again.
void LibraryToolPage::saveFromKey()
{
    if (!m_library->hasDetail())
        return;
    // A file gone from disk is written again, as the notice's Save Again does, typed or not.
    if (m_library->deletedOnDisk())
        m_library->keepMyText();
    else if (m_library->hasUnsavedChanges())
        m_library->saveDetail();
}

// Call it after m_prompt is set. The model is the connection's context, so `apply` is not called
// once the model is gone.
void LibraryToolPage::connectPrompt(std::function<void(const QString &)> apply)
{
    connect(m_prompt, &transcript::LiveMarkdownEditor::textChanged, m_library, std::move(apply));
}

// Draws the whole page from the model's present state. It runs after each model change, when the
// sidebar folds or unfolds, and from the observer, so it must give the same result when repeated
// and must not set anything in the model, whose changed signal would call it again.
void LibraryToolPage::render()
{
    const DesignColors colors = DesignColors::of(this);
    const bool grid = !m_library->hasDetail();
    // Offered only while the sidebar is collapsed; without a window state it stays hidden.
    m_sidebarButton->setVisible(m_windowState && m_windowState->isSidebarCollapsed());
    m_backButton->setVisible(!grid);
    if (grid) {
        m_titleIcon->setPixmap(SymbolIcon::pixmap(m_icon, 16, m_tint(this), devicePixelRatioF()));
        m_titleText->setText(m_title);
    } else {
        // A record whose colour text does not parse is drawn in the tool's own tint.
        const QColor tint = colorFromHex(m_library->detailColorHex()).value_or(m_tint(this));
        m_titleIcon->setPixmap(SymbolIcon::pixmap(m_library->detailIcon(), 14, tint, devicePixelRatioF()));
        m_titleText->setText(m_library->detailTitle());
    }
    styleLabel(m_titleText, designFont(13, QFont::Medium, false), colors.primary);
    const bool loading = m_library->isLoading();
    m_newButton->setVisible(grid);
    // The spinner and the reload button take turns in the grid's header, so a second reload cannot
    // be clicked there while one is running.
    m_spinner->setVisible(grid && loading);
    m_reloadButton->setVisible(grid && !loading);
    // Save and Restore appear with the first difference from the saved values and go when the edit
    // equals them again, even if it was typed back by hand.
    const bool dirty = !grid && m_library->hasUnsavedChanges();
    m_saveButton->setVisible(dirty);
    m_restoreButton->setVisible(dirty);
    m_headerDivider->setVisible(dirty);
    m_revealButton->setVisible(!grid);
    m_moreButton->setVisible(!grid);
    m_pages->setCurrentIndex(grid ? 0 : 1);

    // Grid page.
    const bool items = hasItems();
    m_metricStrip->setVisible(items);
    const LibraryToolModel::Counts counts = m_library->counts();
    // Total, user and project, in the order the metric cards were built.
    m_metrics[0]->setValue(QString::number(counts.total));
    m_metrics[1]->setValue(QString::number(counts.user));
    m_metrics[2]->setValue(QString::number(counts.project));
    // Cards win over loading: a reload with cards on screen keeps them (2), and just the header's
    // spinner tells of it. Without cards it is the loading state (0) while loading and the empty
    // state (1) afterwards.
    m_gridStates->setCurrentIndex(items ? 2 : loading ? 0 : 1);
    // The texts of the loading and empty states follow the user's text size: at a scale of 1.5 a
    // size of 14 becomes 21. The header's sizes above are passed without this factor.
    const double scale = DesignScale::shared().textSizeScale();
    styleLabel(m_loadingText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    m_emptyIcon->setPixmap(SymbolIcon::pixmap(m_icon, 40 * scale, colors.tertiary, devicePixelRatioF()));
    styleLabel(m_emptyTitle, designFont(16 * scale, QFont::DemiBold, false), colors.primary);
    styleLabel(m_emptyText, designFont(14 * scale, QFont::Normal, false), colors.secondary);
    syncListModel();
    // The cards are painted by a delegate and are not widgets of their own, so new colours or a
    // new text size need this repaint even when the rows stayed the same.
    m_grid->viewport()->update();

    renderEditor(grid);
}

// Draws what surrounds the fields: the notice, the save error and the captions gathered by section
// and labelled.
void LibraryToolPage::renderEditorFrame()
{
    const DesignColors colors = DesignColors::of(this);
    // Set before the bar is shown, so it appears in the right form. One bar serves both cases, a
    // file changed on disk and a file deleted.
    m_changedOnDisk->setDeleted(m_library->deletedOnDisk());
    m_changedOnDisk->setVisible(m_library->changedOnDisk() || m_library->deletedOnDisk());
    const std::optional<QString> error = m_library->saveError();
    m_saveError->setVisible(error.has_value());
    m_saveError->setText(error.value_or(QString()));
    styleLabel(m_saveError, designFont(11, QFont::Normal, false), colors.red);
    for (QLabel *caption : std::as_const(m_sectionCaptions))
        styleLabel(caption, designFont(11, QFont::DemiBold, false), colors.secondary);
    for (QLabel *label : std::as_const(m_fieldLabels))
        styleLabel(label, designFont(10, QFont::Medium, false), colors.secondary);
}

// Writes the model's values into the fields, touching a field's text only where it differs. During
// typing the two agree, so the cursor and the undo history are left alone; they differ after
// another record was opened or the original restored.
void LibraryToolPage::renderFields(const std::vector<std::pair<QLineEdit *, QString>> &lines,
                                   const QString &description)
{
    for (const auto &[field, text] : lines) {
        design::followDesignFont(field, 12, QFont::Normal, false);
        if (field->text() != text)
            field->setText(text);
    }
    if (m_descriptionField->text() != description) {
        // A plain text edit has no separate signal for typing, so its signals are held back here;
        // otherwise the model's own value would come back as an edit. The block ends with this
        // scope.
        const QSignalBlocker blocker(m_descriptionField);
        m_descriptionField->setText(description);
    }
    design::followDesignFont(m_descriptionField, 12, QFont::Normal, false);
}

void LibraryToolPage::renderPrompt(const QString &text)
{
    // Compared first for the same reason as the fields: replacing the text under the cursor would
    // disturb typing.
    if (m_prompt->text() != text)
        m_prompt->setText(text);
}

AgentsMetricCard *LibraryToolPage::newMetricCard(const Metric &metric, QWidget *parent)
{
    return new AgentsMetricCard(metric.title, metric.icon, metric.tint, parent);
}

// Brings the sheet in line with the model's flag. When the two already agree nothing happens, so
// it can run after each change without opening a second sheet.
void LibraryToolPage::syncSheet()
{
    if (m_library->showCreateSheet() && !m_sheet) {
        m_sheet = newCreateSheet();
        // Set before show, because a change of modality does not take effect on a window already
        // visible.
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->show();
    } else if (!m_library->showCreateSheet() && m_sheet) {
        m_sheet->hide();
        // Deleted later, not at once: Cancel and Create lead here from inside the click of the
        // sheet's own button, which must outlive that call.
        m_sheet->deleteLater();
        // Cleared so that the next opening makes a new sheet, which also reads the project list
        // afresh.
        m_sheet = nullptr;
    }
}

} // namespace corvane
