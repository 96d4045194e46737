/*
 * Builds the settings window and keeps its three columns, sidebar, pane stack and inspector, in
 * step with one state model. A sidebar click or a call to show() only changes the model; its
 * changed() signal schedules one deferred pass, and that pass moves the stack, the sidebar row and
 * the inspector to match. Sidebar rows and stack pages are both added in tab order, so a tab's
 * integer value serves as the index into either. Opening the inspector may widen and shift the
 * window, and closing it puts the earlier geometry back.
 */
#include "ui/preferences/PreferencesWindowController.h"

#include "ui/design/PaletteFollower.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/preferences/ArchiveRetentionAccessory.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/ModelsPreferencesView.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/ProfilesPreferencesView.h"
#include "ui/preferences/ShortcutsPreferencesView.h"
#include "ui/preferences/SourceControlPreferencesView.h"
#include "ui/preferences/ToolsPreferencesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The slot for the open settings window. It has the base class's type because the base class's
// helpers and constructor take it.
SingleWindowController *g_current = nullptr;

// A pane under its header: the tab's tinted symbol and title, then a one-point separator.
QWidget *framedPane(PreferencesTab tab, QWidget *pane, QWidget *parent, bool withAccessory = true)
{
    using design::VisualEffectBackground;
    auto *frame = new VisualEffectBackground(VisualEffectBackground::Material::contentBackground, parent);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new VisualEffectBackground(VisualEffectBackground::Material::headerView, frame);
    header->setFixedHeight(design::Size::paneHeaderHeight);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 16, 0);
    headerLayout->setSpacing(6);
    auto *symbol = new QLabel(header);
    design::showSymbol(symbol, iconName(tab), 16,
                       [tab](const design::DesignColors &colors) { return iconTint(tab, colors); });
    headerLayout->addWidget(symbol);
    // Qualified because the local variable is already in scope in its own initializer and hides
    // the function of the same name.
    auto *title = new QLabel(corvane::title(tab), header);
    title->setObjectName(QStringLiteral("paneTitle"));
    design::followDesignFont(title, 13, QFont::Medium);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    // The archive tabs say how long their items are kept.
    if (withAccessory
        && (tab == PreferencesTab::archivedChats || tab == PreferencesTab::archivedWorkspaces)) {
        headerLayout->addWidget(new ArchiveRetentionAccessory(
            tab == PreferencesTab::archivedChats ? ArchiveRetentionAccessory::Kind::chats
                                                 : ArchiveRetentionAccessory::Kind::workspaces,
            header));
    }
    layout->addWidget(header);
    auto *separator = new QWidget(frame);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    // The line colour is worked out from the parent's palette, because the separator's own Window
    // colour is what this callback overwrites.
    design::followPalette(separator, [separator](const design::DesignColors &) {
        QPalette palette = separator->palette();
        palette.setColor(QPalette::Window, design::separatorLineColor(separator->parentWidget()->palette()));
        separator->setPalette(palette);
    });
    layout->addWidget(separator);
    // Panes may arrive without a parent; from here the frame owns the pane and deletes it with
    // itself.
    pane->setParent(frame);
    layout->addWidget(pane, 1);
    return frame;
}

// Only the two archive panes receive the state, since their selection drives the inspector; the
// others are built without it.
QWidget *buildPane(PreferencesTab tab, PreferencesStateModel *state, QWidget *parent)
{
    switch (tab) {
    case PreferencesTab::general:
        return new GeneralPreferencesView(parent);
    case PreferencesTab::appearance:
        return new AppearancePreferencesView(parent);
    case PreferencesTab::updates:
        return new UpdatesPreferencesView(parent);
    case PreferencesTab::models:
        return new ModelsPreferencesView(parent);
    case PreferencesTab::tools:
        return new ToolsPreferencesView(parent);
    case PreferencesTab::shortcuts:
        return new ShortcutsPreferencesView(parent);
    case PreferencesTab::archivedChats:
        return new ArchivedChatsPreferencesView(state, parent);
    case PreferencesTab::archivedWorkspaces:
        return new ArchivedWorkspacesPreferencesView(state, parent);
    case PreferencesTab::profiles:
        return new ProfilesPreferencesView(parent);
    case PreferencesTab::sourceControl:
        return new SourceControlPreferencesView(parent);
    }
    // Tells the compiler that the switch covers each tab, so a new enumerator needs its case here
    // before it is used.
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace

// Builds a framed pane apart from any settings window, so there is no state model to hand over and
// the archive panes get null.
QWidget *PreferencesWindowController::makeTabPane(PreferencesTab tab, QWidget *parent)
{
    return framedPane(tab, buildPane(tab, nullptr, nullptr), parent);
}

QWidget *PreferencesWindowController::framePane(PreferencesTab tab, QWidget *pane, QWidget *parent)
{
    return framedPane(tab, pane, parent);
}

// The downcast holds because show() fills this slot only with a PreferencesWindowController. A
// null slot stays null through the cast.
PreferencesWindowController *PreferencesWindowController::current()
{
    return static_cast<PreferencesWindowController *>(g_current);
}

// Reuses the open window or creates one, then selects the tab through the state, so both cases
// take the same path. Without a tab, an open window keeps the one it shows. The dereference of
// current() relies on the slot being filled by then.
void PreferencesWindowController::show(std::optional<PreferencesTab> tab)
{
    if (!bringOpenWindowForward(g_current))
        showInSlot(new PreferencesWindowController, g_current);
    if (tab)
        current()->m_state.setSelectedTab(*tab);
}

// The order of the steps matters: the sidebar gets its first row before its signal is connected,
// the inspector gets its layout before its first view, and the model is connected once the widgets
// that applyState() touches exist.
PreferencesWindowController::PreferencesWindowController()
    : SingleWindowController(new QWidget(nullptr, Qt::Window), g_current)
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("settingsWindow"));
    frame->setWindowTitle(tr("Settings"));
    frame->setMinimumSize(minimumWindowSize);
    frame->resize(windowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, frame);
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    using design::VisualEffectBackground;
    auto *sidebarColumn = new VisualEffectBackground(VisualEffectBackground::Material::sidebar, m_splitter);
    sidebarColumn->setFixedWidth(sidebarWidth);
    auto *sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(8, 0, 8, 4);
    sidebarLayout->setSpacing(0);
    // Leaves the height of a pane header free, so the list starts level with the content under the
    // headers.
    sidebarLayout->addSpacing(design::Size::paneHeaderHeight);
    m_sidebar = new QListWidget(sidebarColumn);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->viewport()->setAutoFillBackground(false);
    m_sidebar->setAutoFillBackground(false);
    m_sidebar->setSpacing(1);
    design::followDesignFont(m_sidebar, 13, QFont::Normal);
    for (PreferencesTab tab : allPreferencesTabs)
        new QListWidgetItem(title(tab), m_sidebar);
    // The symbols in the secondary tone of the appearance shown.
    QListWidget *sidebar = m_sidebar;
    // The callback looks rows up by the tab's value, which works because the rows were added in
    // the order of allPreferencesTabs.
    design::followPalette(sidebar, [sidebar](const design::DesignColors &colors) {
        for (PreferencesTab tab : allPreferencesTabs)
            if (QListWidgetItem *item = sidebar->item(int(tab)))
                item->setIcon(design::SymbolIcon::icon(iconName(tab), 13, colors.secondary,
                                                       sidebar->devicePixelRatioF()));
    });
    // Matches the model's initial tab, general, so sidebar and state agree from the start.
    m_sidebar->setCurrentRow(0);
    // The titles never scroll sideways: at a larger text size the column widens to the longest.
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setTextElideMode(Qt::ElideRight);
    const auto fitSidebar = [sidebarColumn, sidebar] {
        const QMargins margins = sidebarColumn->layout()->contentsMargins();
        // The widest row plus what surrounds it. With a hint of 150, no frame, a spacing of 1 and
        // side margins of 8, this is 150 + 0 + 2 + 16 = 168; the column takes that only where it
        // exceeds sidebarWidth.
        const int needed = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 2 * sidebar->spacing()
            + margins.left() + margins.right();
        sidebarColumn->setFixedWidth(std::max(sidebarWidth, needed));
    };
    // Run once by hand, as the signal below reports only later changes of the text size.
    fitSidebar();
    // After the list has taken the new font (its follower was connected first).
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, sidebarColumn,
            fitSidebar);
    sidebarLayout->addWidget(m_sidebar);
    // The list reports row -1 when it has no current item; the conversion yields nullopt for it
    // and the selected tab stays.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (const auto tab = preferencesTabFromRaw(row))
            m_state.setSelectedTab(*tab);
    });

    // Every pane is built once, with the window, and kept while it is open.
    m_content = new QStackedWidget(m_splitter);
    m_content->setMinimumWidth(minimumContentWidth);
    for (PreferencesTab tab : allPreferencesTabs) {
        // Built without a parent, as framedPane() gives it one. The map keeps the bare pane, while
        // the stack holds the frame around it.
        QWidget *pane = buildPane(tab, &m_state, nullptr);
        m_panes.insert(tab, pane);
        m_content->addWidget(framedPane(tab, pane, m_content));
    }

    m_inspector = new QWidget(m_splitter);
    auto *inspectorLayout = new QVBoxLayout(m_inspector);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    // Starts with the empty content under a null id, so the first selected item with a real id
    // differs from it and gets its own view.
    showInInspector(PreferencesInspectorContent::none(), QUuid());
    m_inspector->setObjectName(QStringLiteral("settingsInspector"));
    m_inspector->setMinimumWidth(minimumInspectorWidth);
    m_inspector->setMaximumWidth(maximumInspectorWidth);
    // Spare width goes to the content column alone; the sidebar and the inspector do not stretch.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // Hidden explicitly, because the collapsed state is read from isHidden() and has no flag of
    // its own.
    m_inspector->hide();

    connect(&m_state, &PreferencesStateModel::changed, this, &PreferencesWindowController::scheduleApply);
}

bool PreferencesWindowController::inspectorCollapsed() const
{
    // isHidden() reports only an explicit hide, so the answer is right even while the window
    // itself is not on screen. isVisible() would be false then for an open inspector too.
    return m_inspector->isHidden();
}

void PreferencesWindowController::scheduleApply()
{
    // Changes made within one turn of the event loop are applied together.
    if (m_applyPending)
        return;
    m_applyPending = true;
    // The flag is cleared before the state is applied, so a change made during that pass schedules
    // another one. With this as the context object, the callback is dropped if the controller is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_applyPending = false;
        applyState();
    });
}

// Brings the widgets in line with the model. Each step first compares with what is shown, so
// running it again without a change does no visible work.
void PreferencesWindowController::applyState()
{
    const PreferencesTab tab = m_state.selectedTab();
    if (tab != m_shownTab) {
        m_content->setCurrentIndex(int(tab));
        m_shownTab = tab;
    }
    if (m_sidebar->currentRow() != int(tab)) {
        // The row is being set from the model, so the list's signal must not carry it back there.
        const QSignalBlocker blocker(m_sidebar);
        m_sidebar->setCurrentRow(int(tab));
    }
    if (tab == PreferencesTab::archivedChats) {
        // The id is compared, not the mere presence of a selection. Picking A, clearing it and
        // picking A again only hides and shows the inspector; picking B, or a workspace in
        // between, builds a new view.
        if (const auto chat = m_state.selectedArchivedChat(); chat && chat->id() != m_inspectorShownId)
            showInInspector(PreferencesInspectorContent::of(chat), chat->id());
        setInspectorCollapsed(!m_state.selectedArchivedChat());
    } else if (tab == PreferencesTab::archivedWorkspaces) {
        if (const auto workspace = m_state.selectedArchivedWorkspace();
            workspace && workspace->id() != m_inspectorShownId)
            showInInspector(PreferencesInspectorContent::of(workspace), workspace->id());
        setInspectorCollapsed(!m_state.selectedArchivedWorkspace());
    } else {
        // A selection never outlives its tab.
        const QSignalBlocker blocker(&m_state);
        // Cleared with the model's signals blocked, so this pass does not schedule another one.
        m_state.setSelectedArchivedChat({});
        m_state.setSelectedArchivedWorkspace({});
        setInspectorCollapsed(true);
    }
}

// Deleting the old view also takes it out of the layout, so the inspector holds one view at a
// time. The id is recorded for the comparison in applyState().
void PreferencesWindowController::showInInspector(const PreferencesInspectorContent &content, const QUuid &id)
{
    // A new view for each newly selected item; selecting the shown one again rebuilds nothing.
    delete m_inspectorView;
    m_inspectorView = new PreferencesInspectorView(content, m_inspector);
    m_inspector->layout()->addWidget(m_inspectorView);
    m_inspectorShownId = id;
}

namespace {

// Moves a window left, then right, as far as it must for its frame to lie on its screen's free area
// (its left edge first where it is wider than that).
void keepOnScreen(QWidget *frame)
{
    QScreen *screen = frame->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect outer = frame->frameGeometry();
    int dx = 0;
    // On a screen spanning 0 to 1919, a frame from 1000 to 2099 gets dx = -180. One from 100 to
    // 2199 first gets -280, which would put its left edge at -180, so the next test changes dx to
    // -100 and the left edge lands on 0.
    if (outer.right() > available.right())
        dx = available.right() - outer.right();
    if (outer.left() + dx < available.left())
        dx = available.left() - outer.left();
    // For a top-level window pos() and move() both include the window frame, so a shift measured
    // on frameGeometry() applies unchanged.
    if (dx != 0)
        frame->move(frame->pos() + QPoint(dx, 0));
}

} // namespace

void PreferencesWindowController::setInspectorCollapsed(bool collapsed)
{
    // Also keeps the stored geometry intact: picking a second item while the inspector is open
    // returns here, before the widened size could be saved over the original one.
    if (collapsed == m_inspector->isHidden())
        return;
    QWidget *frame = window();
    if (!collapsed) {
        // The window widens so that the content column keeps its minimum beside the inspector,
        // and moves left as far as it must to stay on its screen.
        const int sidebar = m_sidebar->parentWidget()->minimumWidth();
        // The sidebar's minimum equals its actual width, as it is set with setFixedWidth(). Three
        // columns have two handles between them.
        const int needed
            = sidebar + minimumContentWidth + minimumInspectorWidth + 2 * m_splitter->handleWidth();
        // Saved before the minimum is raised, since that alone may resize the window. A window
        // already wide enough stores nothing, so it is neither moved now nor restored later.
        if (frame->width() < needed)
            m_geometryBeforeInspector = frame->geometry();
        // A larger minimum widens the window at once.
        frame->setMinimumWidth(std::max(minimumWindowSize.width(), needed));
        if (frame->width() < needed)
            frame->resize(needed, frame->height());
        if (m_geometryBeforeInspector)
            keepOnScreen(frame);
        // Shown only after the widening, so the splitter shares out the final width and need not
        // squeeze the content first.
        m_inspector->setVisible(true);
    } else {
        m_inspector->setVisible(false);
        // The inspector is hidden and the minimum lowered before the old geometry returns, because
        // a window cannot be set narrower than its minimum. The exchange empties the stored value,
        // so each opening records its own.
        frame->setMinimumWidth(minimumWindowSize.width());
        // Back to the size and place the inspector changed, so the panes sit where they were.
        if (m_geometryBeforeInspector)
            frame->setGeometry(*std::exchange(m_geometryBeforeInspector, std::nullopt));
    }
}

} // namespace corvane
