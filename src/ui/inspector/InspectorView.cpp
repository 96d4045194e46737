/*
 * Builds the pane's widgets and keeps them in line with the InspectorViewModel. The constructor
 * calls build() to lay out the header and a stack of modes, then hands render() to a
 * RenderObserver; render() picks the mode and runs renderWorkspace(), renderSkill() and
 * renderIssue() before it shows the mode's page. Tab clicks, wheel turns and pageBy() do not move
 * pages themselves: they write to the view model, and the next render moves the pager. The
 * m_last... fields hold what the previous render saw, so that a change can be told from a first
 * pass.
 */
#include "ui/inspector/InspectorView.h"

#include "model/Issue.h"
#include "model/Skill.h"
#include "model/Workspace.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/files/FilesView.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorPresenter.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillFilesInspectorView.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/inspector/SkillVersionHistoryView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace corvane {

using design::KestoTabBar;

InspectorView::InspectorView(InspectorViewModel *inspector, WindowStateModel *windowState,
                             std::shared_ptr<store::ModelContainer> container,
                             std::shared_ptr<InspectorPresenter> presenter, QWidget *parent)
    : design::VisualEffectBackground(Material::sidebar, parent)
    , m_vm(inspector)
    , m_windowState(windowState)
    , m_container(std::move(container))
    , m_presenter(std::move(presenter))
{
    Q_ASSERT(m_presenter);
    setObjectName(QStringLiteral("inspectorView"));
    setMinimumWidth(minimumWidth);
    // The widgets must exist before the first render, which uses them without null checks.
    // m_render is still null during build(), and setSkillTabIds(), called from there, tests for
    // that.
    build();
    m_render = new ui::RenderObserver(this, [this] { render(); });
    // The setting is a plain field with a change signal rather than an observed one.
    connect(&AppSettings::shared(), &AppSettings::enableSourceControlChanged, this,
            [this] { m_render->scheduleRender(); });
    // The first evaluation happens at once, so mode and pages are settled before the constructor
    // returns.
    m_render->render();
}

// Defined here, where Issue, Skill and Workspace, which the header only forward declares, are
// complete types.
InspectorView::~InspectorView() = default;

// A planner issue outranks a skill: with both selected the pane shows the issue, and the skill
// comes into view once the issue is deselected.
InspectorMode InspectorView::modeFor(bool hasPlannerIssue, bool hasSkill)
{
    if (hasPlannerIssue)
        return InspectorMode::issue;
    return hasSkill ? InspectorMode::skill : InspectorMode::workspace;
}

// The ids are the raw values of InspectorTab, not positions. Without a linked issue but with
// source control on, the ids are 0 and 2: Modified stands second in the bar and is still id 2.
// tabForId() and the cast in availableTabs() rely on this.
QList<KestoTabBar::TabItem> InspectorView::tabItems(bool hasLinkedIssue, bool sourceControlEnabled)
{
    QList<KestoTabBar::TabItem> items { { 0, QStringLiteral("doc.on.doc"), tr("Files") } };
    if (hasLinkedIssue)
        items.append({ 1, QStringLiteral("checklist"), tr("Plan") });
    if (sourceControlEnabled)
        items.append({ 2, QStringLiteral("pencil.and.list.clipboard"), tr("Modified") });
    return items;
}

// Derived from tabItems() so that the tab bar and the pager cannot disagree on which tabs exist or
// in what order. pageBy() steps through this list.
QList<InspectorTab> InspectorView::availableTabs(bool hasLinkedIssue, bool sourceControlEnabled)
{
    QList<InspectorTab> tabs;
    for (const auto &item : tabItems(hasLinkedIssue, sourceControlEnabled))
        tabs.append(InspectorTab(item.id));
    return tabs;
}

// The ids are the page constants that skillPageFor() switches on, so a click on the bar names its
// page directly.
QList<KestoTabBar::TabItem> InspectorView::skillTabItems()
{
    return { { skillInfoPage, QStringLiteral("info.circle"), tr("Info") },
             { skillFilesPage, QStringLiteral("doc.on.doc"), tr("Files") },
             { skillHistoryPage, QStringLiteral("clock.arrow.circlepath"), tr("History") } };
}

InspectorTab InspectorView::tabForId(int id)
{
    if (id == 2)
        return InspectorTab::modified;
    if (id == 1)
        return InspectorTab::plan;
    return InspectorTab::files;
}

// Runs once, from the constructor. It creates what lives as long as the pane; the plan, modified
// and issue pages are left to the render methods, as they depend on state that may come later.
void InspectorView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("inspectorHeader"));
    m_header->setFixedHeight(headerHeight);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(headerSpacing, 0, headerSpacing, 0);
    header->setSpacing(headerSpacing);
    m_toggle = new design::KestoButton(
        QStringLiteral("sidebar.trailing"), QString(),
        design::KestoButtonStyle::toolbar(design::HoverButtonSize::large, design::ToolbarTint::primary()),
        m_header);
    m_toggle->setObjectName(QStringLiteral("inspectorToggle"));
    connect(m_toggle, &design::KestoButton::clicked, this, &InspectorView::onToggleInspector);
    header->addWidget(m_toggle, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_title = new QLabel(tr("Issue Detail"), m_header);
    m_title->setObjectName(QStringLiteral("inspectorTitle"));
    m_title->setTextFormat(Qt::PlainText);
    design::followDesignFont(m_title, 11, QFont::Medium, false);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    m_workspaceTabs = new KestoTabBar(m_header);
    m_workspaceTabs->setObjectName(QStringLiteral("workspaceTabBar"));
    // The bar reports a tab id, not a position. Writing it to the view model is enough: the next
    // renderWorkspace() sees the new selection and moves the pager.
    connect(m_workspaceTabs, &KestoTabBar::selectedIndexChanged, this,
            [this](int id) { m_vm->setSelectedTab(tabForId(id)); });
    header->addWidget(m_workspaceTabs, 0, Qt::AlignVCenter);
    m_skillTabs = new KestoTabBar(m_header);
    m_skillTabs->setObjectName(QStringLiteral("skillTabBar"));
    m_skillTabs->setTabs(skillTabItems());
    m_skillTabs->setFixedWidth(skillTabBarWidth);
    // The comparison ends the round trip: when renderSkill() sets the bar's index from the view
    // model and the bar reports it back, nothing is written again.
    connect(m_skillTabs, &KestoTabBar::selectedIndexChanged, this, [this](int id) {
        if (id != m_vm->skillInspectorTab())
            m_vm->setSkillInspectorTab(id);
    });
    header->addWidget(m_skillTabs, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // Balances the toggle so that the middle item sits in the centre.
    header->addSpacing(balanceBoxSide);
    layout->addWidget(m_header);

    m_modes = new QStackedWidget(this);
    m_modes->setObjectName(QStringLiteral("inspectorModes"));
    // A fixed container for issue mode. renderIssue() replaces the page inside it, while the
    // container keeps its place in m_modes, so render() can switch to it at any time.
    m_issueHolder = new QWidget(m_modes);
    m_issueHolder->setObjectName(QStringLiteral("issueMode"));
    auto *issueLayout = new QVBoxLayout(m_issueHolder);
    issueLayout->setContentsMargins(0, 0, 0, 0);
    m_modes->addWidget(m_issueHolder);

    m_skillPages = new QStackedWidget(m_modes);
    m_skillPages->setObjectName(QStringLiteral("skillPages"));
    m_modes->addWidget(m_skillPages);
    setSkillTabIds(m_skillTabIds);

    m_workspacePages = new QStackedWidget(m_modes);
    m_workspacePages->setObjectName(QStringLiteral("workspacePages"));
    m_filesView = new FilesView(&m_vm->fileTreeVM(), m_workspacePages);
    m_filesPage = m_filesView;
    // Files open for this window's workspace, whatever another window showed last.
    connect(m_filesView, &FilesView::openFileRequested, this, [this](const QUrl &url) {
        // Looked up at the click, not when the connection is made. A missing or deleted workspace
        // gives no id.
        const store::Ref<Workspace> workspace = m_vm->currentWorkspace();
        m_presenter->openFile(url, workspace ? std::optional(workspace->id()) : std::nullopt, window());
    });
    connect(m_filesView, &FilesView::previewRequested, this,
            [this](const QUrl &url) { m_presenter->showFilePreview(url, window()); });
    m_workspacePages->addWidget(m_filesPage);
    m_modes->addWidget(m_workspacePages);
    layout->addWidget(m_modes, 1);
}

// Replaces every skill page, even when the ids are unchanged; renderSkill() uses this to rebuild
// them for another skill. Pages are added in the order of the ids, so a position in m_skillTabIds
// is also the page's index in m_skillPages.
void InspectorView::setSkillTabIds(QList<int> ids)
{
    m_skillTabIds = std::move(ids);
    for (const auto &page : std::as_const(m_skillPageWidgets)) {
        // The entries are QPointers, so a page that has been destroyed elsewhere reads as null and
        // is passed over.
        if (!page)
            continue;
        // Later, not now: the page may be running the gesture that led here.
        m_skillPages->removeWidget(page);
        // removeWidget() leaves the page a child of the stack, so it is hidden until the event
        // loop gets round to deleting it.
        page->hide();
        page->deleteLater();
    }
    m_skillPageWidgets.clear();
    for (int id : std::as_const(m_skillTabIds)) {
        QWidget *page = skillPageFor(id);
        m_skillPages->addWidget(page);
        m_skillPageWidgets.append(page);
    }
    if (m_render)
        m_render->scheduleRender();
}

QWidget *InspectorView::skillPageFor(int id)
{
    // The pages belong to one skill: a new selection builds them afresh.
    const store::Ref<Skill> skill = m_vm->selectedSkill();
    QWidget *page = nullptr;
    // Without a skill each id still gets a blank page, as does an unknown id below. This keeps
    // stack indexes and m_skillTabIds aligned.
    if (!skill) {
        page = new QWidget(m_skillPages);
    } else {
        switch (id) {
        case skillInfoPage:
            page = new SkillInfoInspectorView(skill, m_vm, m_skillPages);
            break;
        case skillFilesPage:
            page = new SkillFilesInspectorView(skill, m_vm, m_skillPages);
            break;
        case skillHistoryPage:
            page = new SkillVersionHistoryView(skill, m_vm, m_container, m_presenter, m_skillPages);
            break;
        default:
            page = new QWidget(m_skillPages);
            break;
        }
    }
    page->setObjectName(QStringLiteral("skillPage%1").arg(id));
    return page;
}

// Reports what has been built, not what is available: the Modified page is still returned after
// source control is turned off. Callers that care about availability check the tab list first, as
// renderWorkspace() does.
QWidget *InspectorView::workspacePage(InspectorTab tab) const
{
    switch (tab) {
    case InspectorTab::files:
        return m_filesPage;
    case InspectorTab::plan:
        return m_planPage;
    case InspectorTab::modified:
        return m_modifiedPage;
    }
    return nullptr;
}

QWidget *InspectorView::issuePage() const
{
    return m_issuePage;
}

void InspectorView::render()
{
    // Settled before anything else, since the visibility of the header items below follows from it
    // and pageBy() later reads it to choose its pager.
    m_mode = modeFor(bool(m_vm->selectedPlannerIssue()), bool(m_vm->selectedSkill()));
    m_title->setVisible(m_mode == InspectorMode::issue);
    // Set on each render, so the title takes up the current secondary colour whenever the pane is
    // evaluated again.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, design::DesignColors::of(this).secondary);
    m_title->setPalette(titlePalette);
    m_skillTabs->setVisible(m_mode == InspectorMode::skill);
    m_workspaceTabs->setVisible(m_mode == InspectorMode::workspace);
    // Every mode's change handlers run, so that a mode shown later starts in step.
    renderWorkspace();
    renderSkill();
    renderIssue();
    // The switch comes last, when the three calls above have built or replaced the pages, so the
    // mode appears with its current content.
    switch (m_mode) {
    case InspectorMode::issue:
        m_modes->setCurrentWidget(m_issueHolder);
        break;
    case InspectorMode::skill:
        m_modes->setCurrentWidget(m_skillPages);
        break;
    case InspectorMode::workspace:
        m_modes->setCurrentWidget(m_workspacePages);
        break;
    }
}

// Reconciles three things: the available tabs, the selected tab (the bar) and the scrolled tab
// (the pager). Vanished tabs are dealt with first, then a changed selection, then the pages are
// built, and at the end the pager's page is shown. The order matters because the early steps may
// write the tab fields that the later ones read.
void InspectorView::renderWorkspace()
{
    const store::Ref<Issue> linked = m_vm->linkedIssue();
    const bool sourceControl = AppSettings::shared().enableSourceControl();
    const QList<InspectorTab> tabs = availableTabs(bool(linked), sourceControl);

    // A tab that went away takes the pager and the selection back to Files.
    if (m_lastTabs && *m_lastTabs != tabs) {
        // Example: Plan is on screen and its issue is unlinked, so the tabs go from Files, Plan,
        // Modified to Files, Modified. Plan is no longer in the list, and both fields return to
        // Files. A pager on Modified would stay where it is.
        const auto scrolled = m_vm->scrolledTab();
        if (scrolled && !tabs.contains(*scrolled)) {
            m_vm->setScrolledTab(InspectorTab::files);
            m_vm->setSelectedTab(InspectorTab::files);
        }
    }
    m_lastTabs = tabs;
    // A new selection (the tab bar, or a workspace's remembered tab) moves the pager there.
    const InspectorTab selected = m_vm->selectedTab();
    // On the first render m_lastSelectedTab is empty, so a pager position already held by the view
    // model is left alone. Later, a pager that is already at the new selection is not written
    // again.
    if (m_lastSelectedTab && *m_lastSelectedTab != selected) {
        const auto scrolled = m_vm->scrolledTab();
        if (!scrolled || *scrolled != selected)
            m_vm->setScrolledTab(selected);
    }
    m_lastSelectedTab = selected;

    const QList<KestoTabBar::TabItem> items = tabItems(bool(linked), sourceControl);
    m_workspaceTabs->setTabs(items);
    m_workspaceTabs->setFixedWidth(tabWidth * int(items.size()));
    m_workspaceTabs->setSelectedIndex(int(rawValue(m_vm->selectedTab())));

    // The plan page follows the linked issue; the others are built once and kept.
    if (linked != m_planPageIssue) {
        // deleteLater() lets a handler of the old page that is still running finish before the
        // page goes.
        if (m_planPage) {
            m_workspacePages->removeWidget(m_planPage);
            m_planPage->deleteLater();
        }
        m_planPageIssue = linked;
        if (linked) {
            m_planPage = m_presenter->makeIssuePlanPage(linked, m_workspacePages);
            m_planPage->setObjectName(QStringLiteral("planPage"));
            connect(m_planPage, &InspectorIssuePage::onDisconnect, this,
                    &InspectorView::disconnectLinkedIssue);
            m_workspacePages->addWidget(m_planPage);
        }
    }
    // Made when source control is first seen on, and kept if it is turned off again: the tab then
    // leaves the list, which is enough to keep the page from being shown.
    if (sourceControl && !m_modifiedPage) {
        m_modifiedPage = m_presenter->makeModifiedPage(*m_vm, m_workspacePages);
        m_modifiedPage->setObjectName(QStringLiteral("modifiedPage"));
        m_workspacePages->addWidget(m_modifiedPage);
    }
    const auto scrolled = m_vm->scrolledTab();
    // A pager position that is unset or names an absent tab shows Files. The view model's field is
    // not corrected here.
    const InspectorTab shown = scrolled && tabs.contains(*scrolled) ? *scrolled : InspectorTab::files;
    if (QWidget *page = workspacePage(shown))
        m_workspacePages->setCurrentWidget(page);
}

void InspectorView::renderSkill()
{
    // The skill is recorded before the pages are rebuilt. setSkillTabIds() schedules another
    // render, and that one finds the same skill and does not rebuild again.
    if (m_vm->selectedSkill() != m_skillPagesSkill) {
        m_skillPagesSkill = m_vm->selectedSkill();
        setSkillTabIds(m_skillTabIds);
    }
    const int tab = m_vm->skillInspectorTab();
    if (m_lastSkillTab && *m_lastSkillTab != tab) {
        const auto scrolled = m_vm->scrolledSkillTab();
        if (!scrolled || *scrolled != tab)
            m_vm->setScrolledSkillTab(tab);
    }
    m_lastSkillTab = tab;
    m_skillTabs->setSelectedIndex(tab);
    const auto scrolled = m_vm->scrolledSkillTab();
    // Turns the page id into a stack index: with ids 0 and 2, a scrolled tab of 2 is index 1. An
    // unset or unlisted id gives -1 and leaves the current page showing.
    const int position = scrolled ? int(m_skillTabIds.indexOf(*scrolled)) : -1;
    if (position >= 0)
        m_skillPages->setCurrentIndex(position);
}

void InspectorView::renderIssue()
{
    const store::Ref<Issue> issue = m_vm->selectedPlannerIssue();
    // The page is tied to one issue, so renders for other reasons return here and the page keeps
    // its state.
    if (issue == m_issuePageIssue)
        return;
    if (m_issuePage)
        m_issuePage->deleteLater();
    m_issuePageIssue = issue;
    // With no issue the holder stays empty. The mode is then no longer issue, so the empty holder
    // is not what the pane shows.
    if (!issue)
        return;
    m_issuePage = m_presenter->makeIssueDetailPage(m_vm->issueDetailVM(), issue, m_container, m_issueHolder);
    m_issuePage->setObjectName(QStringLiteral("issuePage"));
    connect(m_issuePage, &InspectorIssuePage::onSelectWorkspace, this, &InspectorView::onSelectWorkspace);
    m_issueHolder->layout()->addWidget(m_issuePage);
}

void InspectorView::disconnectLinkedIssue()
{
    // The issue goes first, then both tab fields, so the bar and the pager agree at the next
    // render. setSelectedTab() also stores Files as the workspace's remembered tab.
    m_vm->setLinkedIssue(nullptr);
    m_vm->setSelectedTab(InspectorTab::files);
    m_vm->setScrolledTab(InspectorTab::files);
}

// Does nothing in issue mode, which has no pager, and stops at either end instead of wrapping
// round. With the tabs Files and Modified and the pager on Files, a step of 1 gives index 1,
// Modified; another step gives 2, past the end, and is ignored.
void InspectorView::pageBy(int step)
{
    if (m_mode == InspectorMode::workspace) {
        const QList<InspectorTab> tabs
            = availableTabs(bool(m_vm->linkedIssue()), AppSettings::shared().enableSourceControl());
        const auto scrolled = m_vm->scrolledTab();
        const int index = int(tabs.indexOf(scrolled.value_or(InspectorTab::files))) + step;
        if (index < 0 || index >= int(tabs.size()))
            return;
        const InspectorTab target = tabs[index];
        if (scrolled == target)
            return;
        // Both fields are written together, so the next render finds the pager already at the new
        // selection and has nothing to move.
        m_vm->setScrolledTab(target);
        m_vm->setSelectedTab(target);
    } else if (m_mode == InspectorMode::skill) {
        const auto scrolled = m_vm->scrolledSkillTab();
        // An unset position counts as the first listed page. With an empty list indexOf() gives
        // -1, and the range check below turns back a step either way.
        const int index = int(m_skillTabIds.indexOf(scrolled.value_or(m_skillTabIds.value(0)))) + step;
        if (index < 0 || index >= int(m_skillTabIds.size()))
            return;
        const int target = m_skillTabIds[index];
        if (scrolled != target)
            m_vm->setScrolledSkillTab(target);
        if (m_vm->skillInspectorTab() != target)
            m_vm->setSkillInspectorTab(target);
    }
}

void InspectorView::showEvent(QShowEvent *event)
{
    design::VisualEffectBackground::showEvent(event);
    // Whenever the pane comes on screen its state is read afresh, once.
    const QPointer<InspectorViewModel> vm(m_vm);
    // Deferred by one turn, so the refresh does not run inside the show event. The timer is bound
    // to this view and dies with it; the QPointer covers a view model that goes first.
    QTimer::singleShot(0, this, [vm] {
        if (vm)
            vm->refresh();
    });
}

void InspectorView::wheelEvent(QWheelEvent *event)
{
    const int dx = event->angleDelta().x();
    // Mostly vertical movement belongs to the page under the pointer or its parents, so it is
    // passed on and does not touch the accumulator. Equal horizontal and vertical parts count as
    // horizontal.
    if (dx == 0 || std::abs(dx) < std::abs(event->angleDelta().y())) {
        design::VisualEffectBackground::wheelEvent(event);
        return;
    }
    m_wheelAccumulator += dx;
    // Qt reports 120 for one notch of an ordinary wheel, while touchpads send many small deltas,
    // hence the sum. Three events of 40 reach 120 and go one page back; three of -40 go one
    // forward. The sum then restarts at 0, so a single event of 300 still turns one page.
    if (std::abs(m_wheelAccumulator) >= 120) {
        pageBy(m_wheelAccumulator > 0 ? -1 : 1);
        m_wheelAccumulator = 0;
    }
    event->accept();
}

} // namespace corvane
