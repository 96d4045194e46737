/*
 * Shows one project as a page: a header bar, a row for failure messages and a stack from which
 * render() picks the blank page, the overview's sections, the memory editor or the archived list.
 * State is read from the view model at each render and pushed down into the sections. Clicks
 * travel the other way, as section signals that call the model or leave the view as its own
 * signals. Work that takes time runs in static coroutines holding a QPointer to the view, since it
 * may end after the view is gone.
 */
#include "ui/overview/ProjectOverviewView.h"

#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/RevealInFileManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewArchivedList.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewHygieneSection.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/OverviewWorktreesSection.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

// A line one pixel high that takes its colour from the palette at each paint, so it follows a
// palette change without keeping a colour of its own.
class DividerLine : public QWidget
{
public:
    explicit DividerLine(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), separatorLineColor(palette()));
    }
};

// The project's symbol on a 15 % tint of its colour, 22 points square.
class ProjectBadge : public QWidget
{
public:
    ProjectBadge(const QString &symbol, const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_color(color)
    {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m_color, 0.15));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        const QPixmap symbol = SymbolIcon::pixmap(m_symbol, 11, m_color, devicePixelRatioF());
        // The pixmap's size counts device pixels, while the painter works in logical ones. At a
        // ratio of 2, a symbol 22 pixels wide is 11 wide here and starts at (22 - 11) / 2 = 5.5;
        // without the division it would sit off centre.
        const QSizeF side = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), symbol);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// The source of a memory file on a 6 % tint, radius 3, 5 × 1 insets.
QLabel *sourceBadge(const QString &text, QWidget *parent)
{
    const DesignColors &colors = DesignColors::of(parent);
    auto *badge = overviewLabel(text, 9, QFont::Medium, colors.secondary, true, false, parent);
    badge->setContentsMargins(5, 1, 5, 1);
    // HexArgb writes the alpha first, so an alpha of 15 begins "#0f", a form that style sheets
    // accept. The plain name() would drop the alpha and give a solid block.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                             .arg(withAlpha(colors.primary, 0.06).name(QColor::HexArgb)));
    return badge;
}

} // namespace

ProjectOverviewView::ProjectOverviewView(ProjectOverviewViewModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("projectOverview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("overviewHeader"));
    m_header->setFixedHeight(headerHeight);
    // Left empty here: renderHeader fills this row anew at each render, so anything added to it
    // elsewhere is lost at the next one.
    m_headerLayout = new QHBoxLayout(m_header);
    m_headerLayout->setContentsMargins(12, 0, 8, 0);
    m_headerLayout->setSpacing(4);
    layout->addWidget(m_header);
    layout->addWidget(new DividerLine(this));

    // Git's answer to a page action, until dismissed.
    m_messageRow = new QWidget(this);
    m_messageRow->setObjectName(QStringLiteral("overviewMessage"));
    auto *messageLayout = new QHBoxLayout(m_messageRow);
    messageLayout->setContentsMargins(12, 6, 8, 6);
    m_messageText
        = overviewLabel(QString(), 12, QFont::Normal, DesignColors::of(this).red, true, false, m_messageRow);
    m_messageText->setWordWrap(true);
    // Lets the user select and copy the message, which may hold a longer answer from Git.
    m_messageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(m_messageText, 1);
    auto *dismiss
        = new KestoButton(QStringLiteral("xmark"), QString(), KestoButtonStyle::toolbar(), m_messageRow);
    dismiss->setObjectName(QStringLiteral("overviewMessageDismiss"));
    dismiss->setHelp(tr("Dismiss"));
    connect(dismiss, &KestoButton::clicked, this, &ProjectOverviewView::dismissMessage);
    messageLayout->addWidget(dismiss, 0, Qt::AlignTop);
    // message() takes the row's hidden state as "no message", so the row has to start hidden.
    m_messageRow->hide();
    layout->addWidget(m_messageRow);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    // Shown when there is no project, so that the stack need not keep the last project's page on
    // screen.
    m_blank = new QWidget(m_body);
    m_body->addWidget(m_blank);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("overviewScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The canvas follows the width of the viewport, so the sections have to shrink with it; what
    // does not fit is cut off, not scrolled to.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; the scroll area becomes its owner in setWidget below.
    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    // The column takes the width first, through its stretch of 1. Once it reaches its maximum, the
    // two empty stretches share the rest: with a maximum of 800, a page 1000 wide would leave 100
    // on each side.
    centring->addStretch(0);
    m_column = new QWidget(canvas);
    m_column->setObjectName(QStringLiteral("overviewColumn"));
    m_column->setMaximumWidth(columnMaximumWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addWidget(m_column, 1);
    centring->addStretch(0);
    auto *sections = new QVBoxLayout(m_column);
    sections->setContentsMargins(columnMargin, columnMargin, columnMargin, columnMargin);
    sections->setSpacing(sectionSpacing);
    m_hygiene = new OverviewHygieneSection(m_column);
    m_chats = new OverviewChatsSection(m_column);
    m_worktrees = new OverviewWorktreesSection(m_column);
    m_branches = new OverviewBranchesSection(m_column);
    m_memory = new OverviewMemorySection(m_column);
    // Sets the order on the page from top to bottom. The casts give the list a single element
    // type, without which the loop would not compile.
    for (QWidget *section : { static_cast<QWidget *>(m_hygiene), static_cast<QWidget *>(m_chats),
                              static_cast<QWidget *>(m_worktrees), static_cast<QWidget *>(m_branches),
                              static_cast<QWidget *>(m_memory) })
        sections->addWidget(section);
    // Takes up spare height, so a few short sections stay at the top instead of being spread over
    // the page.
    sections->addStretch(1);
    m_scroll->setWidget(canvas);
    m_body->addWidget(m_scroll);

    m_memoryPage = new OverviewMemoryEditor(m_model, m_body);
    m_body->addWidget(m_memoryPage);
    m_archivedPage = new QScrollArea(m_body);
    m_archivedPage->setObjectName(QStringLiteral("overviewArchivedList"));
    m_archivedPage->setFrameShape(QFrame::NoFrame);
    m_archivedPage->setWidgetResizable(true);
    m_archivedList = new OverviewArchivedList(m_model);
    m_archivedPage->setWidget(m_archivedList);
    m_body->addWidget(m_archivedPage);

    // Ctrl+S in the memory file's editor saves it; the editor takes the key while it has focus.
    m_memoryPage->editor()->setClaimsSaveKey(true);
    connect(m_memoryPage->editor(), &transcript::LiveMarkdownEditor::saveRequested, this, [this] {
        if (m_model->selectedMemoryFile() && m_model->hasUnsavedMemoryChanges())
            m_model->saveMemoryFile();
    });

    // Section actions start the model's work and return; what comes of it shows through the model.
    const QPointer<ProjectOverviewView> self(this);
    // Captured as a plain pointer, like m_model itself, so the model has to outlive this view. The
    // view is guarded as well as used as context: its end cuts the connections, but a coroutine
    // already started goes on.
    ProjectOverviewViewModel *vm = m_model;
    connect(m_hygiene, &OverviewHygieneSection::applyStash, this,
            [self, vm](int index, const QString &commitId) {
                // Carries the commit along with the index, because git renumbers the stashes when
                // one is dropped; an index alone could mean another stash by now. The message is
                // not needed and stays empty.
                showOutcome(self, vm->applyStash(GitStash { index, QString(), commitId }));
            });
    connect(m_hygiene, &OverviewHygieneSection::dropStash, this,
            [self, vm](int index, const QString &commitId) {
                // The signal brings no message, so it is looked up in the last report by index and
                // commit together. If the report is gone or the stash is no longer in it, the
                // message stays empty and the drop is still requested.
                const auto stashes = vm->hygieneDetails() ? vm->hygieneDetails()->stashes : QList<GitStash>();
                QString message;
                for (const GitStash &stash : stashes)
                    if (stash.id == index && stash.commitId == commitId)
                        message = stash.message;
                showOutcome(self, vm->dropStash(GitStash { index, message, commitId }));
            });
    connect(m_hygiene, &OverviewHygieneSection::deleteBranch, this,
            [self, vm](const QString &name) { showOutcome(self, vm->deleteBranch(name, false)); });
    // Only the process that was listed is signalled; the model checks it is still that one.
    connect(m_hygiene, &OverviewHygieneSection::killProcess, this,
            [vm](qint64 pid) { vm->stopLingeringProcess(pid); });
    connect(m_hygiene, &OverviewHygieneSection::checkDependencies, this, [vm] { vm->checkDependencies(); });
    connect(m_hygiene, &OverviewHygieneSection::loadDiskUsage, this, [vm] { vm->loadDiskUsage(); });
    connect(m_chats, &OverviewChatsSection::selectWorkspace, this, [this](const QUuid &id) {
        // The section knows just the id, so the workspace is looked up among the recent ones; an
        // id no longer there does nothing. The return right after the signal matters too, as a
        // receiver may change the list being walked.
        for (const auto &workspace : m_model->recentWorkspaces())
            if (workspace->id() == id) {
                Q_EMIT selectWorkspace(workspace);
                return;
            }
    });
    connect(m_chats, &OverviewChatsSection::showArchived, this, [vm] { vm->setShowingArchivedChats(true); });
    connect(m_branches, &OverviewBranchesSection::switchBranch, this,
            [self, vm](const QString &name) { showOutcome(self, vm->switchBranch(name)); });
    connect(m_branches, &OverviewBranchesSection::mergeBranch, this,
            [self, vm](const QString &name) { showOutcome(self, vm->mergeBranch(name)); });
    connect(m_branches, &OverviewBranchesSection::deleteBranch, this,
            [self, vm](const QString &name) { showOutcome(self, vm->deleteBranch(name, false)); });

    connect(m_worktrees, &OverviewWorktreesSection::removeWorktree, this,
            [self](const QString &path) { removeWorktree(self, path); });
    connect(m_worktrees, &OverviewWorktreesSection::revealInFileManager, this,
            [](const QUrl &folder) { RevealInFileManager::showItem(folder.toLocalFile()); });
    connect(m_worktrees, &OverviewWorktreesSection::createWorkspace, this,
            [this](const GitWorktree &worktree) {
                // Asked for at the click, not when the card was built; without a project the click
                // does nothing.
                if (const store::Ref<Project> project = m_model->project())
                    Q_EMIT newWorkspaceInWorktree(project, worktree);
            });
    connect(m_memory, &OverviewMemorySection::openMemoryFile, this,
            [self](const MemoryFileInfo &file) { openMemoryFile(self, file); });
    connect(m_memory, &OverviewMemorySection::revealInFileManager, this,
            [](const QUrl &path) { RevealInFileManager::showItem(path.toLocalFile()); });

    // Comes last, because render() uses the pages, sections and layouts made above.
    // setSidebarCollapsed and setClock use m_renderer unchecked, so it has to exist before the
    // constructor returns.
    m_renderer = new RenderObserver(this, [this] { render(); });
    m_renderer->render();
}

ProjectOverviewView::~ProjectOverviewView() = default;

// The order of the checks is the rule: an open memory file hides the archived list, so
// modeFor(true, true, true) gives memoryFile. Closing the file then shows the archived list again.
// Without a project the other two flags do not count.
ProjectOverviewView::Mode ProjectOverviewView::modeFor(bool hasProject, bool memoryFileOpen,
                                                       bool showingArchived)
{
    if (!hasProject)
        return Mode::none;
    if (memoryFileOpen)
        return Mode::memoryFile;
    if (showingArchived)
        return Mode::archived;
    return Mode::overview;
}

void ProjectOverviewView::setSidebarCollapsed(bool collapsed)
{
    if (m_sidebarCollapsed == collapsed)
        return;
    m_sidebarCollapsed = collapsed;
    m_renderer->scheduleRender();
}

void ProjectOverviewView::setClock(Clock *clock)
{
    // Null is allowed and stands for the system clock. The pointer is kept and read at later
    // renders, so the clock must live as long as it is set here.
    m_clock = clock;
    m_renderer->scheduleRender();
}

void ProjectOverviewView::render()
{
    const bool hasProject = bool(m_model->project());
    // Header and body are drawn from this one value, so they cannot show different pages within a
    // render.
    m_mode = modeFor(hasProject, m_model->selectedMemoryFile().has_value(), m_model->showingArchivedChats());
    renderHeader(m_mode);
    switch (m_mode) {
    case Mode::none:
        m_body->setCurrentWidget(m_blank);
        break;
    case Mode::memoryFile:
        m_body->setCurrentWidget(m_memoryPage);
        break;
    case Mode::archived:
        // Filled only while its page is the one shown. The time is read once for the call, so all
        // rows are measured against the same moment.
        m_archivedList->setWorkspaces(m_model->archivedWorkspaces(),
                                      (m_clock ? *m_clock : Clock::system()).now());
        m_body->setCurrentWidget(m_archivedPage);
        break;
    case Mode::overview:
        // The sections are filled before the switch, so the page does not come up with old
        // contents.
        renderOverview();
        m_body->setCurrentWidget(m_scroll);
        break;
    }
}

void ProjectOverviewView::renderHeader(Mode mode)
{
    // takeAt hands over the layout item, which is deleted at once, but not the widget behind it.
    // The widget goes through deleteLater, so a click that leads here does not destroy the button
    // still sending it. Spacers have no widget and go with their item.
    while (QLayoutItem *item = m_headerLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const DesignColors &colors = DesignColors::of(this);
    // Appends to the row, so the calls below set the order of the header. It returns the button
    // for the caller to connect; an empty help text sets none.
    const auto addButton
        = [this](const QString &name, const QString &icon, const QString &title, const QString &help) {
              auto *button = new KestoButton(icon, title, KestoButtonStyle::toolbar(), m_header);
              button->setObjectName(name);
              if (!help.isEmpty())
                  button->setHelp(help);
              m_headerLayout->addWidget(button);
              return button;
          };
    const auto addLabel = [this](const QString &name, QLabel *label) {
        label->setObjectName(name);
        m_headerLayout->addWidget(label, 0, Qt::AlignVCenter);
    };

    // Memory file and archived list are the pages one can go back from. On them the Back button
    // takes the place of the sidebar button, even with the sidebar collapsed.
    const bool subPage = mode == Mode::memoryFile || mode == Mode::archived;
    if (m_sidebarCollapsed && !subPage)
        connect(addButton(QStringLiteral("overviewSidebarButton"), QStringLiteral("sidebar.leading"),
                          QString(), QString()),
                &KestoButton::clicked, this, &ProjectOverviewView::toggleSidebar);
    if (subPage)
        connect(addButton(QStringLiteral("overviewBackButton"), QStringLiteral("chevron.left"), QString(),
                          QString()),
                &KestoButton::clicked, this, &ProjectOverviewView::goBack);

    const store::Ref<Project> project = m_model->project();
    bool unsaved = false;
    if (mode == Mode::memoryFile) {
        // Read without a check: the mode is memoryFile only when render() found a selected file
        // just before. Calling this with a mode from elsewhere would break that.
        const MemoryFileInfo file = *m_model->selectedMemoryFile();
        addLabel(QStringLiteral("overviewTitleSymbol"),
                 symbolLabel(QStringLiteral("doc.text"), 14, colors.orange, m_header));
        addLabel(QStringLiteral("overviewTitle"),
                 overviewLabel(file.name, 13, QFont::Medium, colors.primary, true, false, m_header));
        addLabel(QStringLiteral("overviewSourceBadge"),
                 sourceBadge(MemoryFileInfo::rawValue(file.source), m_header));
        m_headerLayout->addStretch(1);
        // Not while the edit's own write is under way: only text a write left unsaved.
        unsaved = m_model->hasUnsavedMemoryChanges() && !m_model->isWritingMemoryFile();
        if (unsaved)
            connect(addButton(QStringLiteral("overviewSaveButton"), QString(), tr("Save"), QString()),
                    &KestoButton::clicked, this, [this] { m_model->saveMemoryFile(); });
    } else if (mode == Mode::archived) {
        addLabel(QStringLiteral("overviewTitleSymbol"),
                 symbolLabel(QStringLiteral("archivebox"), 14, colors.secondary, m_header));
        addLabel(QStringLiteral("overviewTitle"),
                 overviewLabel(tr("Archived Workspaces"), 13, QFont::Medium, colors.primary, true, false,
                               m_header));
        m_headerLayout->addStretch(1);
        // The button exists only while there is something to delete. Its click goes to the list,
        // which handles the question.
        if (!m_model->archivedWorkspaces().empty())
            connect(addButton(QStringLiteral("overviewDeleteAllButton"), QStringLiteral("trash"), QString(),
                              tr("Delete all archived workspaces")),
                    &KestoButton::clicked, m_archivedList, &OverviewArchivedList::confirmDeleteAll);
    } else {
        // Also drawn without a project, above the blank page: a blue folder and the title
        // "Project", with neither the settings nor the new workspace button.
        const QColor badgeColor = project ? project->color() : colors.blue;
        const QString symbol
            = project && project->iconName() ? *project->iconName() : QStringLiteral("folder.fill");
        auto *badge = new ProjectBadge(symbol, badgeColor, m_header);
        badge->setObjectName(QStringLiteral("overviewProjectBadge"));
        m_headerLayout->addWidget(badge);
        addLabel(QStringLiteral("overviewTitle"),
                 overviewLabel(project ? project->name() : tr("Project"), 13, QFont::Medium, colors.primary,
                               true, false, m_header));
        m_headerLayout->addStretch(1);
        // The handler keeps its own reference to the project, so the click is about the project
        // this header was drawn for, even if the model has moved on.
        if (project)
            connect(addButton(QStringLiteral("overviewSettingsButton"), QStringLiteral("gearshape"),
                              QString(), QString()),
                    &KestoButton::clicked, this, [this, project] { Q_EMIT showSettings(project); });
        // Spinner and refresh button share one place: while Git or the hygiene report loads there
        // is no button, so a second refresh cannot be started from here.
        if (m_model->isLoadingGit() || m_model->isLoadingHygiene()) {
            m_headerLayout->addSpacing(4);
            auto *spinner = new ProgressSpinner(overviewSpinnerSide, m_header);
            spinner->setObjectName(QStringLiteral("overviewSpinner"));
            m_headerLayout->addWidget(spinner);
            m_headerLayout->addSpacing(4);
        } else {
            connect(addButton(QStringLiteral("overviewRefreshButton"), QStringLiteral("arrow.clockwise"),
                              QString(), QString()),
                    &KestoButton::clicked, this, [this] { m_model->refresh(); });
        }
        if (project)
            connect(addButton(QStringLiteral("overviewNewWorkspaceButton"), QStringLiteral("plus.message"),
                              QString(), QString()),
                    &KestoButton::clicked, this, [this, project] { Q_EMIT newWorkspace(project); });
    }
}

// Pushes the model's current values into the sections. It runs at each overview render, whatever
// changed, so setters that rebuild widgets need a comparison, either their own, as in
// setWorktrees, or one made here, as for the chats.
void ProjectOverviewView::renderOverview()
{
    const store::Ref<Project> project = m_model->project();
    const auto &recent = m_model->recentWorkspaces();
    const auto &branches = m_model->branches();
    m_hygiene->setProject(project);
    m_hygiene->setFigures(qint64(recent.size()), branches.size(), m_model->memoryFiles().size());
    m_hygiene->setDetails(m_model->hygieneDetails());
    m_hygiene->setLoading(m_model->isLoadingHygiene());
    m_hygiene->setCheckingDependencies(m_model->isCheckingDependencies());
    m_hygiene->setLoadingDiskUsage(m_model->isLoadingDiskUsage());
    // The rows keep their hover and activity state unless the list itself changed.
    const qint64 archivedCount = qint64(m_model->archivedWorkspaces().size());
    if (recent != m_shownRecent || archivedCount != m_shownArchivedCount) {
        // Remembered for the next render's comparison. The archived count belongs to it, because
        // archiving a workspace may change the count alone.
        m_shownRecent = recent;
        m_shownArchivedCount = archivedCount;
        m_chats->setWorkspaces(recent, archivedCount);
    }
    // Hides the section with its heading, so a project without worktrees shows no empty list.
    m_worktrees->setVisible(!m_model->worktrees().isEmpty());
    // Copies the references into the vector that setWorktrees takes. Without a project it stays
    // empty, and no card is linked to a workspace.
    std::vector<store::Ref<Workspace>> workspaces;
    if (project)
        for (const auto &workspace : project->workspaces())
            workspaces.push_back(workspace);
    m_worktrees->setWorktrees(m_model->worktrees(), workspaces);
    m_memory->setMemoryFiles(m_model->memoryFiles());
    m_branches->setBranches(branches, m_model->currentBranch(), m_model->isLoadingGit());
}

// The object names of the header's widgets from left to right. Spacers are skipped, and widgets
// waiting for deletion do not appear, since renderHeader has already taken them out of the layout.
QStringList ProjectOverviewView::headerItems() const
{
    QStringList names;
    for (int i = 0; i < m_headerLayout->count(); ++i)
        if (QWidget *widget = m_headerLayout->itemAt(i)->widget())
            names << widget->objectName();
    return names;
}

void ProjectOverviewView::goBack()
{
    // Goes back one step, checking in the same order as modeFor. The return keeps a single click
    // from closing the file and leaving the archived list behind it as well.
    if (m_model->selectedMemoryFile()) {
        // Unsaved text that cannot be written keeps the file open; the model says why.
        m_model->closeMemoryFile();
        return;
    }
    if (m_model->showingArchivedChats())
        m_model->setShowingArchivedChats(false);
}

QString ProjectOverviewView::message() const
{
    // isHidden() asks about the row itself. isVisible() would also be false while the whole page
    // is off screen, and a waiting message would then read as empty.
    return m_messageRow->isHidden() ? QString() : m_messageText->text();
}

void ProjectOverviewView::dismissMessage()
{
    m_messageText->clear();
    m_messageRow->hide();
}

void ProjectOverviewView::showMessage(const QString &text)
{
    // Replaces a message still shown; there is one row and no queue.
    m_messageText->setText(text);
    m_messageRow->show();
}

// Waits for an action of the model and shows its failure; an empty result means success and leaves
// an earlier message standing. The task is taken by value, so the coroutine owns it after the
// connected handler has returned.
QCoro::Task<> ProjectOverviewView::showOutcome(QPointer<ProjectOverviewView> self,
                                               QCoro::Task<std::optional<QString>> task)
{
    const std::optional<QString> failure = co_await std::move(task);
    if (self && failure)
        self->showMessage(*failure);
}

// Removes in two steps: first a plain attempt, then, only if that is refused and the user agrees,
// a forced one. The path is taken by value because it is used after the wait.
QCoro::Task<> ProjectOverviewView::removeWorktree(QPointer<ProjectOverviewView> self, QString path)
{
    if (!self)
        co_return;
    auto plain = self->m_model->removeWorktree(path, false);
    const std::optional<QString> refused = co_await std::move(plain);
    // Ends here on success, and also when the view has gone meanwhile, as the question below needs
    // its window.
    if (!self || !refused)
        co_return;
    // Git refused (changes in it, a lock): its reason, and only on a second yes a forced removal.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Remove worktree?"),
                                tr("The worktree at %1 was not removed.").arg(QFileInfo(path).fileName()),
                                QMessageBox::NoButton, self->window());
    box->setObjectName(QStringLiteral("worktreeForceConfirmation"));
    // The refusal comes first and the consequence after it, so the user reads why it failed before
    // deciding to force it.
    box->setInformativeText(*refused + QStringLiteral("\n\n")
                            + tr("Removing it anyway deletes its folder with any uncommitted changes."));
    QPushButton *force = box->addButton(tr("Remove Anyway"), QMessageBox::DestructiveRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    self->m_forceConfirm = box;
    // By the time this runs the coroutine has ended, since open() below does not wait; hence the
    // copies of the path and the guarded pointer. Cancel or closing the box leaves the worktree
    // alone. A second refusal is shown in the message row and does not ask again.
    connect(box, &QMessageBox::finished, self, [self, box, force, path] {
        if (self && box->clickedButton() == force)
            showOutcome(self, self->m_model->removeWorktree(path, true));
    });
    box->open();
}

QCoro::Task<> ProjectOverviewView::openMemoryFile(QPointer<ProjectOverviewView> self, MemoryFileInfo file)
{
    if (!self)
        co_return;
    auto open = self->m_model->openMemoryFile(file);
    const bool opened = co_await std::move(open);
    // Success needs nothing more here: the model then has a selected file, and render() chooses
    // the editor page from that.
    if (self && !opened)
        self->showMessage(tr("%1 could not be opened: it is gone, larger than 4 MiB or not UTF-8 text.")
                              .arg(file.path.toLocalFile()));
}

} // namespace corvane::ui
