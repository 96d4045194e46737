/*
 * Builds the planner board and keeps it in step with the store: a header with type, project and
 * title filters above one column per status. Issues flow from the query's rows into m_allIssues,
 * then through issuesForColumn into the columns. A filter control writes m_filters and refills the
 * columns without reading the issues again. Moves and deletions change the records, save the main
 * context and post PlannerService::issueDidChange(), which this view also observes. When the query
 * or that notification reports a change while the view is hidden, the columns stay as they are and
 * m_stale makes the next showEvent reload.
 */
#include "ui/tools/PlannerToolView.h"

#include "library/LibraryFiles.h"
#include "model/ChecklistItem.h"
#include "model/IssueLabel.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoPicker.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/planner/IssueVocabulary.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/PlannerWidgets.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

using namespace design;

namespace {

// Pixels. The collapsed width equals the magnifier button's size, so a collapsed search shows that
// button alone.
constexpr int kHeaderHeight = 52;
constexpr int kSearchCollapsed = 28;
constexpr int kSearchExpanded = 180;

// The object's address in hex, 255 giving "0xff". It tells objects apart in the log within one run
// and means nothing in the next.
QString objectIdentity(const void *object)
{
    return QStringLiteral("0x") + QString::number(quintptr(object), 16);
}

} // namespace

// A random id that matches no project, so issuesForColumn finds it unknown and keeps the issues
// without one. The static local makes each call return the same value, which the picker entry and
// shownProject rely on.
QUuid PlannerToolView::noProjectFilterId()
{
    static const QUuid id = QUuid::createUuid();
    return id;
}

// Works on its arguments alone, so the order of `all` matters: issues with equal sort orders keep
// it. An empty result is normal for a column whose issues are all filtered out.
std::vector<store::Ref<Issue>>
PlannerToolView::issuesForColumn(const std::vector<store::Ref<Issue>> &all, IssueStatus status,
                                 const PlannerFilters &filters,
                                 const std::vector<store::Ref<Project>> &projects)
{
    std::vector<store::Ref<Issue>> issues;
    for (const auto &issue : all)
        if (issue->status() == status)
            issues.push_back(issue);
    std::stable_sort(issues.begin(), issues.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    if (filters.projectId) {
        // Three cases follow from this lookup. With a listed project's id, only that project's
        // issues stay. With an id not in `projects`, be it noProjectFilterId() or a deleted
        // project's, only issues without a project stay. An empty `projects`, as after a failed
        // fetch, makes any id unknown and so gives the second case.
        const bool known = std::any_of(projects.begin(), projects.end(), [&](const auto &project) {
            return project->id() == *filters.projectId;
        });
        std::erase_if(issues, [&](const auto &issue) {
            const auto project = issue->project();
            return known ? !project || project->id() != *filters.projectId : bool(project);
        });
    }
    if (filters.type)
        std::erase_if(issues, [&](const auto &issue) { return issue->type() != *filters.type; });
    if (!filters.searchText.isEmpty()) {
        const QLocale locale;
        // Both sides are lowered with the same locale, so case is ignored. The needle may sit
        // anywhere in the title, "bug" matching "Debugging", and spaces in the search text count.
        const QString needle = locale.toLower(filters.searchText);
        std::erase_if(issues,
                      [&](const auto &issue) { return !locale.toLower(issue->title()).contains(needle); });
    }
    return issues;
}

// Four columns need 4 * 280 + 3 * 10 = 1150 pixels plus 10 of padding on each side, so the board
// scrolls below a width of 1170. At 1170 each column is exactly 280 wide. At 1300 the columns
// share 1280 - 30 = 1250 pixels and get 312 each, the division dropping the remainder.
std::pair<int, bool> PlannerToolView::columnWidth(int boardWidth)
{
    const int available = boardWidth - 2 * boardPadding;
    const bool scrolls = available < 4 * columnMinWidth + 3 * columnSpacing;
    if (scrolls)
        return { columnMinWidth, true };
    return { std::max(columnMinWidth, (available - 3 * columnSpacing) / 4), false };
}

// The order of the steps matters: widgets first, then the connections, then the query, and
// loadIssues() last, because it dereferences m_query and fills the pickers and columns. Since it
// loads here, the first show reads the store again only if something changed in between.
PlannerToolView::PlannerToolView(WindowStateModel *windowState,
                                 std::shared_ptr<store::ModelContainer> container, QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
    , m_container(std::move(container))
    , m_drag(new PlannerDragState(this))
{
    setObjectName(QStringLiteral("plannerToolView"));
    const DesignColors colors = DesignColors::of(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    m_sidebarButton
        = new KestoButton(QStringLiteral("sidebar.leading"), QString(), KestoButtonStyle::toolbar(), header);
    connect(m_sidebarButton, &QAbstractButton::clicked, this, &PlannerToolView::onToggleSidebar);
    auto *icon = new QLabel(header);
    planner::setSymbol(icon, QStringLiteral("checklist"), 14, colors.indigo);
    auto *title = new QLabel(tr("Planner"), header);
    design::followDesignFont(title, 13, QFont::Medium);
    m_typeFilter = new KestoPicker(header);
    m_typeFilter->setObjectName(QStringLiteral("plannerTypeFilter"));
    m_projectFilter = new KestoPicker(header);
    m_projectFilter->setObjectName(QStringLiteral("plannerProjectFilter"));
    m_searchControl = new QFrame(header);
    m_searchControl->setObjectName(QStringLiteral("plannerSearch"));
    m_searchControl->setFixedHeight(kSearchCollapsed);
    auto *searchRow = new QHBoxLayout(m_searchControl);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    auto *magnifier = new planner::TintedSymbolButton(QStringLiteral("magnifyingglass"), 14, m_searchControl);
    magnifier->setSymbol(QStringLiteral("magnifyingglass"), colors.secondary);
    magnifier->setFixedSize(kSearchCollapsed, kSearchCollapsed);
    m_search = new QLineEdit(m_searchControl);
    m_search->setPlaceholderText(tr("Search..."));
    m_search->setFrame(false);
    design::followDesignFont(m_search, 12, QFont::Normal);
    auto *clear = new planner::TintedSymbolButton(QStringLiteral("xmark.circle.fill"), 11, m_searchControl);
    clear->setSymbol(QStringLiteral("xmark.circle.fill"), colors.secondary);
    // setSearchExpanded finds the clear button as item 2 of this layout, so the order magnifier,
    // field, clear must stay as it is.
    searchRow->addWidget(magnifier);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(clear);
    auto *plus = new KestoButton(QStringLiteral("plus"), QString(), KestoButtonStyle::toolbar(), header);
    plus->setObjectName(QStringLiteral("plannerNewIssue"));
    row->addWidget(m_sidebarButton);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_typeFilter);
    row->addWidget(m_projectFilter);
    row->addWidget(m_searchControl);
    row->addWidget(plus);
    stack->addWidget(header);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, colors.separator);
    divider->setPalette(dividerPalette);
    stack->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_board = new QWidget(m_scroll);
    auto *columns = new QHBoxLayout(m_board);
    columns->setContentsMargins(boardPadding, boardPadding, boardPadding, boardPadding);
    columns->setSpacing(columnSpacing);
    // column() indexes m_columns by the status value, so allStatuses must list the statuses in
    // their numeric order. The columns all get the same drag state object, which this view owns.
    for (IssueStatus status : planner::allStatuses) {
        auto *column = new PlannerColumnView(status, m_drag, m_board);
        column->setObjectName(QStringLiteral("plannerColumn-") + rawValue(status));
        column->setFindIssueById([this](const QUuid &id) { return findIssue(id); });
        // The board offers no "Create Workspace": the card shows it disabled.
        column->setHasCreateWorkspace(false);
        connect(column, &PlannerColumnView::openIssue, this, &PlannerToolView::onSelectIssue);
        connect(column, &PlannerColumnView::moveIssue, this, &PlannerToolView::moveIssue);
        connect(column, &PlannerColumnView::addIssue, this, &PlannerToolView::onCreateIssue);
        connect(column, &PlannerColumnView::deleteIssue, this, &PlannerToolView::confirmDelete);
        connect(column, &PlannerColumnView::statusChange, this, &PlannerToolView::changeStatus);
        columns->addWidget(column);
        m_columns.push_back(column);
    }
    m_scroll->setWidget(m_board);
    stack->addWidget(m_scroll, 1);
    // The issue opened from the board stays in view while its editor narrows the board.
    connect(this, &PlannerToolView::onSelectIssue, this, [this](const store::Ref<Issue> &issue) {
        // A null issue clears the id, so later resizes no longer scroll the board to a column.
        m_openIssueId = issue ? std::optional(issue->id()) : std::nullopt;
        revealOpenIssueSoon();
    });

    connect(plus, &QAbstractButton::clicked, this, [this] { Q_EMIT onCreateIssue(IssueStatus::backlog); });
    connect(magnifier, &QAbstractButton::clicked, this, [this] { setSearchExpanded(true); });
    connect(clear, &QAbstractButton::clicked, this, [this] {
        // Clearing a field that holds text already runs the textChanged handler below. The
        // explicit steps after it also cover a field that was empty, where no signal comes.
        m_search->clear();
        m_filters.searchText.clear();
        setSearchExpanded(false);
        fillColumns();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filters.searchText = text;
        fillColumns();
    });
    connect(m_search, &QLineEdit::editingFinished, this, [this] {
        // The signal comes on Return and when the field loses focus. A field with text stays open,
        // so an active search remains visible.
        if (m_search->text().isEmpty())
            setSearchExpanded(false);
    });
    connect(m_typeFilter, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        // The "All" entry carries an empty string, which removes the type filter.
        m_filters.type = value.toString().isEmpty()
            ? std::nullopt
            : std::optional(enumFromRaw(std::optional(value.toString()), IssueType::task));
        renderFilters();
        fillColumns();
    });
    connect(m_projectFilter, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        // "All Projects" carries an empty string, which parses to a null id and removes the
        // filter. The "No Project" entry carries noProjectFilterId() and is stored like a real
        // project's id.
        const QUuid id = QUuid::fromString(value.toString());
        m_filters.projectId = id.isNull() ? std::nullopt : std::optional(id);
        renderFilters();
        fillColumns();
    });
    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this,
                [this] { m_sidebarButton->setVisible(m_windowState->isSidebarCollapsed()); });
    // The signal reports only later changes, so the starting state is set by hand. Without a
    // window state the button stays hidden.
    m_sidebarButton->setVisible(m_windowState && m_windowState->isSidebarCollapsed());
    m_observer = NotificationCenter::shared().addObserver(PlannerService::issueDidChange(), this,
                                                          [this](const QString &, const QVariantMap &) {
                                                              // A board off screen reloads when shown again.
                                                              if (isVisible())
                                                                  loadIssues();
                                                              else
                                                                  m_stale = true;
                                                          });
    setSearchExpanded(false);
    m_query = std::make_unique<store::Query<Issue>>(
        m_container->mainContext(), store::FetchDescriptor<Issue>({}, { Issue::Keys::createdAt.descending() }));
    // The query reports changes to issues only, hence the separate feeds for the other two
    // entities below.
    m_queryObservation = m_query->subscribe([this](const store::QueryDiff &) { issuesChanged(); });
    // The cards also show their checklist's progress and their labels.
    auto scheduleCards = [this](const store::EntityChange &) {
        // Both feeds share this flag, so a burst of changes, such as ten checklist items saved
        // together, costs one redraw on the next turn of the event loop.
        if (m_cardsChangeScheduled)
            return;
        m_cardsChangeScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Reset before the redraw, so that a change arriving during it can schedule
                // another one.
                m_cardsChangeScheduled = false;
                issuesChanged();
            },
            Qt::QueuedConnection);
    };
    m_cardFeeds.push_back(m_container->mainContext().observeEntity<ChecklistItem>(scheduleCards));
    m_cardFeeds.push_back(m_container->mainContext().observeEntity<IssueLabel>(scheduleCards));
    loadIssues();
}

// Members go in reverse order of declaration: the observation tokens before the query they watch,
// and the query before the container it reads from.
PlannerToolView::~PlannerToolView() = default;

// The full refresh: issues, filter pickers and columns. It also works while the view is hidden,
// and clears m_stale so that the next show does not repeat the work.
void PlannerToolView::loadIssues()
{
    ++m_loads;
    m_stale = false;
    // Changes of this turn are taken now, not in the next one.
    m_query->flush();
    // A failed load is only logged; the board goes on with the rows the query holds.
    if (const auto &error = m_query->core()->lastError())
        qWarning().noquote() << "[Planner] loading issues failed:" << error->description();
    m_allIssues = m_query->rows();
    renderFilters();
    fillColumns();
}

void PlannerToolView::issuesChanged()
{
    // Taken even while hidden, so findIssue and moveIssue work on current rows; only the redraw
    // waits.
    m_allIssues = m_query->rows();
    if (isVisible())
        fillColumns();
    else
        m_stale = true;
}

// Fetches from the store on each call. A failed fetch gives an empty list, which callers cannot
// tell from a store without projects.
std::vector<store::Ref<Project>> PlannerToolView::availableProjects() const
{
    std::vector<store::Ref<Project>> projects;
    try {
        projects = m_container->mainContext().fetch<Project>();
    } catch (const std::exception &error) {
        qWarning().noquote() << "[Planner] loading projects failed:" << error.what();
        return {};
    }
    std::stable_sort(projects.begin(), projects.end(), [](const auto &a, const auto &b) {
        return libraryfiles::localizedStandardLess(a->name(), b->name());
    });
    return projects;
}

void PlannerToolView::setFilters(const PlannerFilters &filters)
{
    // Assigned before the field is touched: setText runs the textChanged handler, which refills
    // the columns and must already see the new type and project.
    m_filters = filters;
    if (m_search->text() != filters.searchText)
        m_search->setText(filters.searchText);
    renderFilters();
    fillColumns();
}

// Null in three cases: no project filter, the "No Project" filter, and an id whose project is no
// longer in the store. The early return spares the first two a fetch.
store::Ref<Project> PlannerToolView::shownProject() const
{
    if (!m_filters.projectId || *m_filters.projectId == noProjectFilterId())
        return nullptr;
    for (const auto &project : availableProjects()) {
        if (project->id() == *m_filters.projectId)
            return project;
    }
    return nullptr;
}

PlannerColumnView *PlannerToolView::column(IssueStatus status) const
{
    // There is no range check: the status must be one of those the constructor made a column for.
    return m_columns[size_t(status)];
}

void PlannerToolView::fillColumns()
{
    // Projects matter only to the project filter, so without one, typing in the search field
    // fetches nothing.
    const auto projects = m_filters.projectId ? availableProjects() : std::vector<store::Ref<Project>>();
    for (auto *column : m_columns)
        column->setIssues(issuesForColumn(m_allIssues, column->status(), m_filters, projects));
}

// Rebuilds both pickers from m_filters, so it must run after each change of the type or project
// filter. An active filter is tinted with the accent color and titled with its value.
void PlannerToolView::renderFilters()
{
    const DesignColors colors = DesignColors::of(this);
    auto style = [&](bool on) {
        return KestoPickerStyle::toolbar(HoverButtonSize::regular,
                                         on ? ToolbarTint::custom(colors.accent) : ToolbarTint::secondary());
    };
    QList<KestoPickerItem> types { KestoPickerItem::option(QString(), tr("All")),
                                   KestoPickerItem::divider() };
    for (IssueType type : planner::allTypes)
        types << KestoPickerItem::option(rawValue(type), planner::title(type));
    m_typeFilter->setItems(types);
    m_typeFilter->setSelection(m_filters.type ? rawValue(*m_filters.type) : QString());
    m_typeFilter->setDisplayTitle(m_filters.type ? planner::title(*m_filters.type) : tr("Type"));
    m_typeFilter->setPickerStyle(style(bool(m_filters.type)));

    const auto projects = availableProjects();
    QList<KestoPickerItem> items {
        KestoPickerItem::option(QString(), tr("All Projects")), KestoPickerItem::divider(),
        KestoPickerItem::option(noProjectFilterId().toString(QUuid::WithoutBraces), tr("No Project"))
    };
    // Any set id starts as "No Project" and is renamed only when a project matches. A deleted
    // project's id thus reads "No Project", which agrees with what issuesForColumn shows for it.
    QString projectTitle = m_filters.projectId ? tr("No Project") : tr("Project");
    for (const auto &project : projects) {
        items << KestoPickerItem::option(project->id().toString(QUuid::WithoutBraces), project->name());
        if (m_filters.projectId && project->id() == *m_filters.projectId)
            projectTitle = project->name();
    }
    m_projectFilter->setItems(items);
    m_projectFilter->setSelection(m_filters.projectId ? m_filters.projectId->toString(QUuid::WithoutBraces)
                                                      : QString());
    m_projectFilter->setDisplayTitle(projectTitle);
    m_projectFilter->setPickerStyle(style(bool(m_filters.projectId)));
}

bool PlannerToolView::isSearchExpanded() const
{
    // isVisible() is false while the page itself is hidden. isVisibleTo() asks only about the
    // levels up to the search control, so the answer also holds before the first show.
    return m_search->isVisible() || m_search->isVisibleTo(m_searchControl);
}

void PlannerToolView::setSearchExpanded(bool expanded)
{
    m_searchControl->setFixedWidth(expanded ? kSearchExpanded : kSearchCollapsed);
    m_search->setVisible(expanded);
    m_searchControl->layout()->itemAt(2)->widget()->setVisible(expanded);
    if (expanded)
        m_search->setFocus(Qt::OtherFocusReason);
}

// Puts the issue at `position` among the other issues of the target status and numbers that column
// again from 0. With A, B, C in the column, moving D to 1 gives A 0, D 1, B 2, C 3. The column
// left behind keeps its numbers; a gap there does no harm, as only the relative order counts.
void PlannerToolView::moveIssue(const store::Ref<Issue> &issue, IssueStatus status, int position)
{
    qInfo().noquote() << "[Planner] moveIssue — issue=" + objectIdentity(issue.get())
            + ", newStatus=" + planner::title(status);
    issue->setStatus(status);
    issue->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
    std::vector<store::Ref<Issue>> list;
    // The issue itself is left out, so within one column the position counts without it: moving A
    // of A, B, C to 2 gives B, C, A. Issues hidden by the filters are included and count too.
    for (const auto &other : m_allIssues)
        if (other->status() == status && other->id() != issue->id())
            list.push_back(other);
    // m_allIssues is ordered by creation date, so the column's own order must be restored before a
    // position means anything.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    // A negative position counts as the top; past the end appends.
    const size_t at = std::min(size_t(std::max(position, 0)), list.size());
    list.insert(list.begin() + qsizetype(at), issue);
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->setSortOrder(qint64(i));
    try {
        m_container->mainContext().save();
    } catch (const std::exception &error) {
        // The move stays in memory; the main context's autosave tries again.
        qWarning().noquote() << "[Planner] saving the move failed:" << error.what();
    }
    loadIssues();
    NotificationCenter::shared().post(PlannerService::issueDidChange());
}

// Appends to the end of the new column. If the issue already has this status, the count includes
// it and is one too high, which moveIssue cuts back to the list's end.
void PlannerToolView::changeStatus(const store::Ref<Issue> &issue, IssueStatus status)
{
    const auto count = std::count_if(m_allIssues.begin(), m_allIssues.end(),
                                     [&](const auto &other) { return other->status() == status; });
    moveIssue(issue, status, int(count));
}

void PlannerToolView::deleteIssue(const store::Ref<Issue> &issue)
{
    PlannerService::deleteIssue(issue, m_container->mainContext());
    try {
        m_container->mainContext().save();
    } catch (const std::exception &error) {
        qWarning().noquote() << "[Planner] saving the deletion failed:" << error.what();
    }
    // Posted whether or not the save succeeded. There is no direct loadIssues() as in moveIssue;
    // this view refreshes through its own observer.
    NotificationCenter::shared().post(PlannerService::issueDidChange());
}

void PlannerToolView::confirmDelete(const store::Ref<Issue> &issue)
{
    const bool hasPlanFile = !issue->planFilePath().value_or(QString()).isEmpty();
    const QString question = hasPlanFile ? tr("Delete \u201c%1\u201d? Its plan file is deleted with it.")
                                         : tr("Delete \u201c%1\u201d?");
    // open() returns at once, so the box lives on the heap and deletes itself when closed. The
    // handler holds its own reference to the issue until the answer comes.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete Issue"), question.arg(issue->title()),
                                QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("plannerDeleteConfirmation"));
    QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    design::makeDestructiveConfirmation(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    const QPointer<PlannerToolView> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, issue, remove](QAbstractButton *button) {
        if (self && button == remove)
            self->deleteIssue(issue);
    });
    box->open();
}

// Searches all loaded issues, including those the filters hide; null when the id is not among
// them.
store::Ref<Issue> PlannerToolView::findIssue(const QUuid &id) const
{
    for (const auto &issue : m_allIssues)
        if (issue->id() == id)
            return issue;
    return nullptr;
}

void PlannerToolView::layoutBoard()
{
    const auto [width, scrolls] = columnWidth(m_scroll->viewport()->width());
    for (auto *column : m_columns)
        column->setFixedWidth(width);
    // When the columns fit, the bar is switched off outright. When they do not, it appears as
    // needed.
    m_scroll->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    revealOpenIssueSoon();
}

void PlannerToolView::revealOpenIssueSoon()
{
    // A resize calls this many times in a row; the flag keeps one timer pending. The id is read
    // when the timer fires, so the issue opened last wins.
    if (!m_openIssueId || m_revealScheduled)
        return;
    m_revealScheduled = true;
    // Once the columns have their new widths.
    QTimer::singleShot(0, this, [this] {
        m_revealScheduled = false;
        const store::Ref<Issue> issue = m_openIssueId ? findIssue(*m_openIssueId) : nullptr;
        // The issue is gone from the loaded rows, so its id is forgotten and later layouts
        // schedule nothing.
        if (!issue) {
            m_openIssueId.reset();
            return;
        }
        if (PlannerColumnView *shown = column(issue->status()))
            m_scroll->ensureWidgetVisible(shown, 0, 0);
    });
}

void PlannerToolView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Changes that came while hidden are loaded first, so that the layout and the scroll to the
    // open issue use the issue's current column.
    if (m_stale)
        loadIssues();
    layoutBoard();
}

void PlannerToolView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBoard();
}

} // namespace corvane
