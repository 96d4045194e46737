/*
 * Assembles the skills page: a header bar, a stack that holds the card grid, the skill detail and
 * the page editor, and the sheets that open on top. One page model, created here and shared by all
 * of them, holds the state. Clicks call the model, and render reads it back to decide which header
 * controls, which content and which sheets show. The constructor builds every widget before it
 * creates the observer that runs render, and the model hears that the page has appeared only when
 * it is first shown.
 */
#include "ui/skills/SkillsOverviewToolView.h"

#include "platform/RevealInFileManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/Hairline.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SaveKeyScope.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillSheets.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsMetricCard.h"
#include "ui/skills/SkillsPageModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

using namespace design;

namespace {

// The metric cards take a plain function pointer and call it when painting, so these colour
// functions cannot carry any state of their own.
QColor purpleOf(const QWidget *widget)
{
    return DesignColors::of(widget).purple;
}
QColor blueOf(const QWidget *widget)
{
    return DesignColors::of(widget).blue;
}

// Fixes the label at a square 4 units larger than the symbol, with fractions cut off: 14 points
// give 18, and 14.5 also give 18.
void setSymbol(QLabel *label, const QString &symbol, qreal points, const QColor &color)
{
    const qreal side = points + 4;
    label->setFixedSize(int(side), int(side));
    design::showSymbolInTone(label, symbol, points, color);
}

void setTextColor(QLabel *label, const QColor &color)
{
    design::useTextTone(label, color);
}

} // namespace

SkillsOverviewToolView::SkillsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                                               std::shared_ptr<store::ModelContainer> container,
                                               InspectorViewModel *inspector, QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
    , m_model(new SkillsPageModel(std::move(container), inspector, std::move(projectPaths), this))
{
    setObjectName(QStringLiteral("toolPage-skills"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order counts here: the header connects its buttons to the model, which therefore exists
    // already, and the connections further down need the grid that buildGridPage creates.
    layout->addWidget(buildHeader());
    layout->addWidget(new Hairline(this));
    m_content = new QStackedWidget(this);
    m_content->addWidget(buildGridPage());
    m_detail = new SkillDetailView(m_model, m_content);
    m_content->addWidget(m_detail);
    m_pageEditor = new PageEditorView(m_model, m_content);
    m_content->addWidget(m_pageEditor);
    layout->addWidget(m_content, 1);

    connect(m_model, &SkillsPageModel::skillSelected, this, &SkillsOverviewToolView::skillSelected);
    // Opening a card only changes the navigation state; render then switches the content and the
    // header.
    connect(m_grid, &SkillsGridView::selectRequested, this, [this](const store::Ref<Skill> &skill) {
        m_model->setNavState(SkillsNavState::skillDetail(skill));
    });
    connect(m_grid, &SkillsGridView::cloneRequested, m_model, &SkillsPageModel::beginClone);
    connect(m_grid, &SkillsGridView::deleteRequested, m_model, &SkillsPageModel::deleteSkill);

    // Ctrl+S does what the Save button does, wherever the focus is on the open skill, and what Save
    // Again does for a file gone from disk, typed or not.
    m_saveKey = new design::SaveKeyScope(this, [this] { return !m_model->navState().isGrid(); });
    connect(m_saveKey, &design::SaveKeyScope::saveRequested, this, [this] {
        const bool page = m_model->selectedPage().has_value();
        // The deleted file comes first because it applies with or without unsaved changes, and the
        // return keeps the ordinary save from running as well. With the file in place and nothing
        // unsaved, the key does nothing.
        if (page ? m_model->pageDeletedOnDisk() : m_model->skillDeletedOnDisk()) {
            m_model->keepMyText();
            return;
        }
        if (page ? m_model->hasUnsavedPageChanges() : m_model->hasUnsavedChanges())
            m_model->save();
    });

    // Created after all the widgets, because the first render touches the header, the grid and the
    // sheets.
    m_renderer = new ui::RenderObserver(this, [this] { render(); });
    // The window state may be null; render then treats the sidebar as open and hides its button.
    // Where there is one, its change signal schedules a render.
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, m_renderer,
                &ui::RenderObserver::scheduleRender);
    m_renderer->render();
}

SkillsOverviewToolView::~SkillsOverviewToolView() = default;

void SkillsOverviewToolView::addSaveKeyArea(QWidget *area)
{
    m_saveKey->addArea(area);
}

void SkillsOverviewToolView::setProjectPaths(const QList<QUrl> &paths)
{
    m_model->setProjectPaths(paths);
}

// A widget gets a show event each time it becomes visible again, for example after a switch of
// pages. The flag limits appear to the first one.
void SkillsOverviewToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    }
}

// Creates the button and records it; placing it in the row is left to the caller. The object name
// is also the key that headerButton searches by, so it has to be unique within the header.
// m_header must exist by now, as it becomes the parent.
KestoButton *SkillsOverviewToolView::addHeaderButton(const QString &name, const QString &icon,
                                                     const QString &title, const QString &help)
{
    auto *button = new KestoButton(icon, title, KestoButtonStyle::toolbar(), m_header);
    button->setObjectName(name);
    if (!help.isEmpty())
        button->setHelp(help);
    m_headerButtons << button;
    return button;
}

// Gives null for an unknown name. render uses the result without a check, so each name it asks for
// has to be created in buildHeader.
KestoButton *SkillsOverviewToolView::headerButton(const QString &name) const
{
    for (KestoButton *button : m_headerButtons)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

// Creates the controls for all states of the page in a single row. render only shows or hides
// them, and since hidden ones take no space, the rest close up.
QWidget *SkillsOverviewToolView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("skillsHeader"));
    m_header->setFixedHeight(ToolPage::headerHeight);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(ToolPage::headerLeading, 0, ToolPage::headerTrailing, 0);
    row->setSpacing(ToolPage::headerSpacing);

    auto *sidebar
        = addHeaderButton(QStringLiteral("sidebarButton"), QStringLiteral("sidebar.leading"), {}, {});
    connect(sidebar, &KestoButton::clicked, this, &SkillsOverviewToolView::toggleSidebarRequested);
    row->addWidget(sidebar);
    auto *back
        = addHeaderButton(QStringLiteral("backButton"), QStringLiteral("chevron.left"), {}, tr("Back"));
    connect(back, &KestoButton::clicked, m_model, &SkillsPageModel::back);
    row->addWidget(back);
    m_icon = new QLabel(m_header);
    row->addWidget(m_icon);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("skillsTitle"));
    design::followDesignFont(m_title, ToolPage::titleFont, QFont::Medium, false);
    row->addWidget(m_title);
    // Everything added after the stretch sits at the right end of the header.
    row->addStretch(1);

    auto *add
        = addHeaderButton(QStringLiteral("newSkillButton"), QStringLiteral("plus"), {}, tr("New skill"));
    connect(add, &KestoButton::clicked, m_model, &SkillsPageModel::beginNewSkill);
    row->addWidget(add);
    auto *import = addHeaderButton(QStringLiteral("importButton"), QStringLiteral("square.and.arrow.down"),
                                   {}, tr("Import skill"));
    connect(import, &KestoButton::clicked, m_model, &SkillsPageModel::beginImport);
    row->addWidget(import);
    // The spinner and the refresh button are neighbours because they take turns: on the grid,
    // render shows the spinner while loading and the button otherwise.
    m_headerSpinner = new ProgressSpinner(ToolPage::spinnerFrame, m_header);
    m_headerSpinner->setObjectName(QStringLiteral("headerSpinner"));
    row->addWidget(m_headerSpinner);
    auto *refresh
        = addHeaderButton(QStringLiteral("refreshButton"), QStringLiteral("arrow.clockwise"), {}, {});
    connect(refresh, &KestoButton::clicked, m_model, &SkillsPageModel::reload);
    row->addWidget(refresh);

    auto *save = addHeaderButton(QStringLiteral("saveButton"), {}, tr("Save"), tr("Save changes"));
    connect(save, &KestoButton::clicked, m_model, &SkillsPageModel::save);
    row->addWidget(save);
    auto *restore = addHeaderButton(QStringLiteral("restoreButton"),
                                    QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"), {},
                                    tr("Restore original"));
    connect(restore, &KestoButton::clicked, m_model, &SkillsPageModel::restoreOriginal);
    row->addWidget(restore);
    m_headerDivider = new Hairline(m_header, Qt::Vertical, ToolPage::headerDivider);
    row->addWidget(m_headerDivider);
    auto *addPage = addHeaderButton(QStringLiteral("addPageButton"), QStringLiteral("doc.badge.plus"), {},
                                    tr("Add page"));
    connect(addPage, &KestoButton::clicked, m_model, &SkillsPageModel::beginAddPage);
    row->addWidget(addPage);
    auto *reveal = addHeaderButton(QStringLiteral("revealButton"), QStringLiteral("folder"), {},
                                   tr("Show in File Manager"));
    // The skill is looked up at the click and not stored at construction, when none is open yet.
    // The Clone and Delete entries below do the same.
    connect(reveal, &KestoButton::clicked, this, [this] {
        if (const store::Ref<Skill> skill = m_model->navState().skill)
            RevealInFileManager::showItem(skill->filePath());
    });
    row->addWidget(reveal);
    // Not a KestoButton from addHeaderButton, so headerButton does not find it; render reaches it
    // through its own member.
    m_more = new KestoMenuButton(QStringLiteral("ellipsis"), {}, KestoButtonStyle::toolbar(), m_header);
    m_more->setObjectName(QStringLiteral("moreButton"));
    QMenu *menu = m_more->contentMenu();
    const DesignColors colors = DesignColors::of(this);
    menu->addAction(SymbolIcon::icon(QStringLiteral("doc.on.doc"), 14, colors.primary), tr("Clone Skill"),
                    this, [this] { m_model->beginClone(m_model->navState().skill); });
    menu->addSeparator();
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, colors.red), tr("Delete Skill"), this,
                    [this] { m_model->deleteSkill(m_model->navState().skill); });
    row->addWidget(m_more);
    return m_header;
}

// Stacks an error line, the row of counts and an area that shows one of three faces: loading,
// cards or empty. It sets the members that render and the constructor's grid connections rely on.
QWidget *SkillsOverviewToolView::buildGridPage()
{
    m_gridPage = new QWidget(this);
    auto *layout = new QVBoxLayout(m_gridPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_gridError = new QLabel(m_gridPage);
    m_gridError->setObjectName(QStringLiteral("gridError"));
    design::followDesignFont(m_gridError, ToolEditor::errorFont, QFont::Normal, false);
    m_gridError->setContentsMargins(ToolEditor::errorPaddingH, ToolEditor::errorPaddingV,
                                    ToolEditor::errorPaddingH, ToolEditor::errorPaddingV);
    m_gridError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_gridError->setWordWrap(true);
    m_gridError->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_gridError);

    m_countRow = new QWidget(m_gridPage);
    m_countRow->setObjectName(QStringLiteral("countRow"));
    m_countRow->setMaximumWidth(ToolPage::maxContentWidth);
    auto *counts = new QHBoxLayout(m_countRow);
    counts->setContentsMargins(ToolPage::countsPaddingH, ToolPage::countsPaddingV, ToolPage::countsPaddingH,
                               ToolPage::countsPaddingV);
    counts->setSpacing(ToolPage::countsSpacing);
    m_metrics[0] = new SkillsMetricCard(tr("Total"), QStringLiteral("puzzlepiece.extension.fill"), &purpleOf,
                                        m_countRow);
    m_metrics[1] = new SkillsMetricCard(tr("Global"), QStringLiteral("globe"), &purpleOf, m_countRow);
    m_metrics[2] = new SkillsMetricCard(tr("Project"), QStringLiteral("folder.fill"), &blueOf, m_countRow);
    for (SkillsMetricCard *metric : m_metrics)
        counts->addWidget(metric, 1);
    // At most 800 wide, centred: the row takes the width first, the spacers what is left.
    auto *centred = new QHBoxLayout;
    centred->setSpacing(0);
    centred->addStretch(1);
    // A factor of 1000 against 1 and 1 gives the row nearly the full width until it reaches its
    // maximum. After that the spacers share the rest evenly: at 1000 wide and a maximum of 800,
    // each gets 100.
    centred->addWidget(m_countRow, 1000);
    centred->addStretch(1);
    layout->addLayout(centred);

    m_gridArea = new QStackedWidget(m_gridPage);
    m_loading = new QWidget(m_gridArea);
    {
        auto *stack = new QVBoxLayout(m_loading);
        stack->setSpacing(ToolPage::stateSpacing);
        stack->addStretch(1);
        stack->addWidget(new ProgressSpinner(ToolPage::largeSpinner, m_loading), 0, Qt::AlignHCenter);
        auto *text = new QLabel(tr("Scanning skills..."), m_loading);
        // The label keeps its unscaled size as a property and joins m_scaledLabels. render works
        // out the font from that base each time, so repeated changes of the text size do not add
        // up.
        text->setProperty("basePoints", ToolPage::stateText);
        useSecondaryTextColor(text);
        m_scaledLabels << text;
        stack->addWidget(text, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }
    m_gridArea->addWidget(m_loading);
    m_grid = new SkillsGridView(m_gridArea);
    m_gridArea->addWidget(m_grid);
    m_empty = new QWidget(m_gridArea);
    {
        auto *stack = new QVBoxLayout(m_empty);
        stack->setSpacing(ToolPage::stateSpacing);
        stack->addStretch(1);
        auto *icon = new QLabel(m_empty);
        // render finds the icon by this name, so the two strings have to stay equal.
        icon->setObjectName(QStringLiteral("emptyIcon"));
        stack->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = new QLabel(tr("No Skills Found"), m_empty);
        title->setProperty("basePoints", ToolPage::emptyTitle);
        // Labels without a weight property are drawn in the normal weight.
        title->setProperty("weight", int(QFont::DemiBold));
        m_scaledLabels << title;
        stack->addWidget(title, 0, Qt::AlignHCenter);
        auto *text = new QLabel(tr("Create a skill to extend Claude's capabilities."), m_empty);
        text->setAlignment(Qt::AlignCenter);
        text->setProperty("basePoints", ToolPage::stateText);
        useSecondaryTextColor(text);
        m_scaledLabels << text;
        stack->addWidget(text, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }
    m_gridArea->addWidget(m_empty);
    layout->addWidget(m_gridArea, 1);
    return m_gridPage;
}

// Anything other than the loading face or the grid is reported as empty.
QString SkillsOverviewToolView::gridAreaState() const
{
    QWidget *current = m_gridArea->currentWidget();
    return current == m_loading ? QStringLiteral("loading")
        : current == m_grid     ? QStringLiteral("cards")
                                : QStringLiteral("empty");
}

// Reads the model and sets every control for the state found, whatever was shown before. Outside
// the grid it dereferences the open skill without a check, so each other navigation state must
// carry one.
void SkillsOverviewToolView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const SkillsNavState &nav = m_model->navState();
    const bool grid = nav.isGrid();
    const std::optional<SkillPage> page = m_model->selectedPage();
    const bool sidebarCollapsed = m_windowState && m_windowState->isSidebarCollapsed();

    // Header.
    headerButton(QStringLiteral("sidebarButton"))->setVisible(sidebarCollapsed);
    headerButton(QStringLiteral("backButton"))->setVisible(!grid);
    if (grid) {
        setSymbol(m_icon, QStringLiteral("puzzlepiece.extension.fill"), ToolPage::gridTitleIcon,
                  colors.purple);
        m_title->setText(tr("Skills"));
    } else if (page) {
        setSymbol(m_icon, QStringLiteral("doc.text"), ToolPage::detailTitleIcon, colors.secondary);
        m_title->setText(page->name);
    } else {
        const bool command = nav.skill->type() == SkillType::userInvoked;
        setSymbol(m_icon,
                  command ? QStringLiteral("slash.circle") : QStringLiteral("puzzlepiece.extension.fill"),
                  ToolPage::detailTitleIcon, command ? colors.orange : colors.purple);
        m_title->setText(nav.skill->name());
    }
    const bool loading = m_model->isLoading();
    headerButton(QStringLiteral("newSkillButton"))->setVisible(grid);
    headerButton(QStringLiteral("importButton"))->setVisible(grid);
    m_headerSpinner->setVisible(grid && loading);
    headerButton(QStringLiteral("refreshButton"))->setVisible(grid && !loading);
    // What counts as unsaved depends on the open editor: the page's text while a page is selected,
    // the skill's own text otherwise. On the grid both buttons stay hidden.
    const bool unsaved = !grid && (page ? m_model->hasUnsavedPageChanges() : m_model->hasUnsavedChanges());
    headerButton(QStringLiteral("saveButton"))->setVisible(unsaved);
    headerButton(QStringLiteral("restoreButton"))->setVisible(unsaved);
    // These actions concern the skill as a whole, so they disappear while one of its pages is
    // open.
    const bool detailActions = !grid && !page;
    // The divider needs a group on both sides: Save and Restore to the left, the skill's actions
    // to the right. With a page open only the left group can show.
    m_headerDivider->setVisible(detailActions && unsaved);
    // detailActions is tested first, so the skill is not touched on the grid, where there may be
    // none.
    headerButton(QStringLiteral("addPageButton"))->setVisible(detailActions && nav.skill->isDirectoryBased());
    headerButton(QStringLiteral("revealButton"))->setVisible(detailActions);
    m_more->setVisible(detailActions);

    // Content.
    if (grid) {
        // The grid's contents are brought up to date only while it is the current page; changes
        // made in the meantime show with the first render after the return.
        m_content->setCurrentWidget(m_gridPage);
        const std::optional<QString> gridError = m_model->gridError();
        m_gridError->setVisible(gridError.has_value());
        m_gridError->setText(gridError.value_or(QString()));
        setTextColor(m_gridError, colors.red);
        const SkillsPageModel::Counts counts = m_model->counts();
        // With no skills at all the three zeros would say nothing, so the row is hidden.
        m_countRow->setVisible(counts.total > 0);
        m_metrics[0]->setValue(QString::number(counts.total));
        m_metrics[1]->setValue(QString::number(counts.global));
        m_metrics[2]->setValue(QString::number(counts.project));
        // Only a new list resets the rows (and the scroll position).
        if (m_grid->cardModel()->cards() != m_model->cards())
            m_grid->setCards(m_model->cards());
        switch (m_model->gridState()) {
        case SkillsPageModel::GridState::loading:
            m_gridArea->setCurrentWidget(m_loading);
            break;
        case SkillsPageModel::GridState::cards:
            m_gridArea->setCurrentWidget(m_grid);
            break;
        case SkillsPageModel::GridState::empty:
            m_gridArea->setCurrentWidget(m_empty);
            break;
        }
        // The loading and empty states follow the text size.
        const double scale = DesignScale::shared().textSizeScale();
        // as_const keeps the loop from detaching the shared list, which a range-for over a
        // non-const Qt container can do.
        for (QLabel *label : std::as_const(m_scaledLabels)) {
            const auto weight = QFont::Weight(
                label->property("weight").isValid() ? label->property("weight").toInt() : int(QFont::Normal));
            QFont font = designFont(label->property("basePoints").toReal(), weight, false);
            // Pixel sizes are whole numbers and must be above zero, so the result is rounded and
            // held at 1 or more: 13 at a scale of 1.15 is 14.95 and becomes 15.
            font.setPixelSize(qMax(1, int(std::lround(font.pixelSize() * scale))));
            label->setFont(font);
        }
        auto *emptyIcon = m_empty->findChild<QLabel *>(QStringLiteral("emptyIcon"));
        setSymbol(emptyIcon, QStringLiteral("puzzlepiece.extension.fill"), ToolPage::emptyIcon * scale,
                  colors.tertiary);
    } else {
        // The two views are different classes, and the cast gives the conditional a common type.
        m_content->setCurrentWidget(page ? static_cast<QWidget *>(m_pageEditor) : m_detail);
    }
    // Runs for both branches, since a sheet can stand over the grid as well as over an open skill.
    renderSheets();
}

// Brings the open sheets in line with the model's flags. A sheet that is wanted and missing is
// built and opened, and one no longer wanted is removed. In the other two cases nothing happens,
// so an open sheet keeps its input and focus through any number of renders.
void SkillsOverviewToolView::renderSheets()
{
    const QList<QUrl> paths = m_model->projectPaths();
    auto sync = [this](auto &sheet, bool shown, auto make) {
        if (shown && !sheet) {
            sheet = make();
            sheet->open();
        } else if (!shown && sheet) {
            auto *old = sheet.data();
            // The pointer is cleared first, so nothing set off by the hiding still finds the old
            // sheet. hide is used because closing a QDialog calls reject, which would cancel in
            // the model. deleteLater matters because the change may come from the sheet's own
            // button, whose handler is then still running.
            sheet = nullptr;
            old->hide();
            old->deleteLater();
        }
    };
    sync(m_createSheet, m_model->showCreateSkillSheet(),
         [&] { return new CreateSkillSheet(m_model, paths, this); });
    const store::Ref<Skill> cloneTarget = m_model->cloneTargetSkill();
    // The flag alone is not enough: without a target there is no name for the title, so the sheet
    // stays away or is taken down.
    sync(m_cloneSheet, m_model->showCloneSheet() && cloneTarget,
         [&] { return new CloneSkillSheet(m_model, cloneTarget->name(), paths, this); });
    sync(m_importSheet, m_model->showImportSheet(),
         [&] { return new ImportSkillSheet(m_model, paths, this); });
    // A page needs an open skill, so going back to the grid removes this sheet even while its flag
    // is set.
    sync(m_pageSheet, m_model->showCreatePageSheet() && !m_model->navState().isGrid(),
         [&] { return new CreatePageSheet(m_model, this); });
}

} // namespace corvane
