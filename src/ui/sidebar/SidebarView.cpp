/*
 * Lays out the sidebar as a column of header, pinned tools, one project list page per profile, a
 * notice line and a footer, and opens the dialogs that go with it. User actions are written to the
 * view state, the window state or the model, and changes come back through signals to syncPage,
 * reloadProfiles and presentPending, which bring the widgets in line. The state's pending fields
 * drive the dialogs: presentPending picks one, and closing it clears its field. m_presented,
 * m_confirmation and m_sheet record what is open and have to change together.
 */
#include "ui/sidebar/SidebarView.h"

#include "platform/WebLinks.h"

#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "services/AppSettings.h"
#include "services/ProfileAuthMonitor.h"
#include "platform/Log.h"
#include "services/ProfileService.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sheets/ProjectSettingsSheetView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/RenameWorkspaceSheetView.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/PaletteFollower.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane {

// Builds the column from top to bottom, then connects the state, the auth monitor and the profile
// notification, and loads the content last. The loading steps use the page stack, the header row
// and the footer, so they cannot move above the code that creates these.
SidebarView::SidebarView(SidebarViewModel *model, WindowStateModel *windowState,
                         std::shared_ptr<SidebarPresenter> presenter, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_windowState(windowState)
    , m_presenter(std::move(presenter))
    , m_state(new SidebarViewState(model, windowState, this))
    , m_clock(new BusyClock(this))
    , m_authMonitor(std::make_unique<ProfileAuthMonitor>())
{
    Q_ASSERT(m_presenter);
    setObjectName(QStringLiteral("sidebar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("sidebarHeader"));
    header->setFixedHeight(52);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 0, 8, 0);
    m_toggle = new QToolButton(header);
    m_toggle->setObjectName(QStringLiteral("toggleSidebarButton"));
    m_toggle->setAutoRaise(true);
    design::showSymbolIcon(m_toggle, QStringLiteral("sidebar.left"), 16,
                           [](const design::DesignColors &colors) { return colors.primary; });
    m_toggle->setToolTip(tr("Hide Sidebar"));
    connect(m_toggle, &QToolButton::clicked, this, &SidebarView::onToggleSidebar);
    // The state's selection signals are passed straight on under the same names, so the owner of
    // the sidebar can listen to the view alone.
    connect(m_state, &SidebarViewState::onSelectChat, this, &SidebarView::onSelectChat);
    connect(m_state, &SidebarViewState::onSelectWorkspace, this, &SidebarView::onSelectWorkspace);
    connect(m_state, &SidebarViewState::onSelectProject, this, &SidebarView::onSelectProject);
    connect(m_state, &SidebarViewState::onSelectTool, this, &SidebarView::onSelectTool);
    connect(m_state, &SidebarViewState::onClearSelection, this, &SidebarView::onClearSelection);
    headerLayout->addWidget(m_toggle);
    headerLayout->addStretch(1);
    m_headerRow = header;
    layout->addWidget(header);

    m_toolsRow = new QWidget(this);
    m_toolsRow->setObjectName(QStringLiteral("pinnedToolsRow"));
    auto *toolsLayout = new QVBoxLayout(m_toolsRow);
    toolsLayout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(m_toolsRow);
    // Needs the row and its layout to exist, as it adds the grid to that layout and shows or hides
    // the row.
    reloadPinnedTools();
    // The grid follows the tool settings; a tap selects through the state, which hands it back.
    AppSettings &settings = AppSettings::shared();
    connect(&settings, &AppSettings::enableAllToolsChanged, this, &SidebarView::reloadPinnedTools);
    connect(&settings, &AppSettings::disabledToolsChanged, this, &SidebarView::reloadPinnedTools);
    connect(&settings, &AppSettings::toolOrderChanged, this, &SidebarView::reloadPinnedTools);
    // Looks at m_tools on every change, since reloadPinnedTools may have replaced the grid or left
    // none.
    connect(m_state, &SidebarViewState::selectionChanged, this, [this] {
        if (m_tools)
            m_tools->setSelectedToolId(m_state->selectedToolId());
    });

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("profilePages"));
    // The pages are the one part with a stretch factor, so they take the height that the header,
    // tools, notice and footer leave over.
    layout->addWidget(m_pages, 1);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("sidebarNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(10, 4, 10, 4);
    m_notice->setVisible(false);
    layout->addWidget(m_notice);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto *footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(8, 6, 8, 6);
    m_settings = new QToolButton(m_footer);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    m_settings->setAutoRaise(true);
    design::showSymbolIcon(m_settings, QStringLiteral("gearshape"), 14,
                           [](const design::DesignColors &colors) { return colors.primary; });
    m_settings->setToolTip(tr("Settings"));
    m_settings->setEnabled(m_presenter->hasSettingsWindow());
    // window() is asked at the click, as the view may be placed in another window after its
    // construction.
    connect(m_settings, &QToolButton::clicked, this, [this] { m_presenter->showSettings(window()); });
    footerLayout->addWidget(m_settings);
    // The dots go between two spacers, centred; with none the spacers meet.
    footerLayout->addStretch(1);
    footerLayout->addStretch(1);
    m_help = new QToolButton(m_footer);
    m_help->setObjectName(QStringLiteral("helpButton"));
    m_help->setAutoRaise(true);
    m_help->setPopupMode(QToolButton::InstantPopup);
    design::showSymbolIcon(m_help, QStringLiteral("questionmark.circle"), 14,
                           [](const design::DesignColors &colors) { return colors.primary; });
    m_helpMenu = new QMenu(m_help);
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    // The public pages are build-time addresses; a page without one is left out.
    const std::pair<QString, QString> pages[] = { { tr("Website"), QStringLiteral("globe") },
                                                  { tr("Roadmap"), QStringLiteral("map") },
                                                  { tr("Donate"), QStringLiteral("heart") },
                                                  { tr("Blog"), QStringLiteral("newspaper") } };
    for (const auto &[item, symbol] : pages) {
        const QUrl address = m_presenter->helpAddress(item);
        if (address.isEmpty())
            continue;
        // The symbol's name is kept on the action itself, so the palette callback below can draw
        // the icon again in new colours without a second list.
        m_helpMenu->addAction(item, this, [address] { openWebAddress(address); })
            ->setProperty("symbol", symbol);
    }
    // Without a form the ticket entries are left out, and the separator appears when there are
    // entries on both sides of it.
    const bool hasForm = m_presenter->hasFeedbackForm();
    if (!m_helpMenu->isEmpty() && hasForm)
        m_helpMenu->addSeparator();
    // The first text is the translated label; the third is the ticket type given to the presenter
    // and stays untranslated. "Send Us A Message", for example, opens the form with the type
    // "Message".
    const std::tuple<QString, QString, QString> tickets[] = {
        { tr("Feature Request"), QStringLiteral("lightbulb"), QStringLiteral("Feature Request") },
        { tr("Issue Ticket"), QStringLiteral("ladybug"), QStringLiteral("Issue Ticket") },
        { tr("Send Us A Message"), QStringLiteral("envelope"), QStringLiteral("Message") },
    };
    for (const auto &[item, symbol, ticketType] : tickets)
        if (hasForm)
            m_helpMenu
                ->addAction(item, this,
                            [this, type = ticketType] { m_presenter->showFeedback(type, window()); })
                ->setProperty("symbol", symbol);
    QMenu *helpMenu = m_helpMenu;
    // Walks the actions that are in the menu when it runs. The separator has no symbol property
    // and is passed over.
    design::followPalette(helpMenu, [helpMenu](const design::DesignColors &colors) {
        for (QAction *action : helpMenu->actions())
            if (const QString symbol = action->property("symbol").toString(); !symbol.isEmpty())
                action->setIcon(design::SymbolIcon::icon(symbol, 14, colors.primary, helpMenu->devicePixelRatioF()));
    });
    m_help->setMenu(m_helpMenu);
    // With neither addresses nor a form the button would open an empty menu, so it is hidden.
    m_help->setVisible(!m_helpMenu->isEmpty());
    footerLayout->addWidget(m_help);
    layout->addWidget(m_footer);

    connect(windowState, &WindowStateModel::activeProfileIdChanged, this, &SidebarView::syncPage);
    connect(m_state, &SidebarViewState::presentationsChanged, this, &SidebarView::presentPending);
    connect(m_state, &SidebarViewState::notice, this, &SidebarView::showNotice);
    // The sign-in state shows in three places: the pages, the dots and the header. The header is
    // looked up by object name each time, because syncPage replaces that widget.
    connect(m_authMonitor.get(), &ProfileAuthMonitor::statesChanged, this, [this] {
        for (auto *page : m_pageList)
            page->setSignedOut(m_authMonitor->state(*page->profile()).kind
                               == ProfileAuthMonitor::AuthState::Kind::signedOut);
        if (m_dots)
            m_dots->update();
        if (auto *header = m_headerRow->findChild<ProfileHeaderWidget *>(QStringLiteral("profileHeader")))
            if (const auto profile = m_model->resolveProfile(m_state->resolvedActiveProfileId()))
                header->setAuthState(m_authMonitor->state(*profile));
    });
    m_profilesObserver = NotificationCenter::shared().addObserver(
        profileNotifications::profilesDidChange, this, [this](const QString &, const QVariantMap &) {
            reloadProfiles();
            m_authMonitor->probeIfNeeded(m_model->profiles());
        });

    // Runs after the connections above, so a signal sent while the state starts already finds its
    // receivers.
    m_state->start();
    reloadProfiles();
    m_authMonitor->probeIfNeeded(m_model->profiles());
}

// The dialogs are children of the window, not of this view, so they would stay behind when the
// sidebar goes; an open one is deleted here.
SidebarView::~SidebarView()
{
    if (m_confirmation)
        delete m_confirmation.data();
    if (m_sheet)
        delete m_sheet.data();
}

// Gives null when the profile has no page, which syncPage takes as "keep the current page".
ProfileProjectListPage *SidebarView::page(const QUuid &profileId) const
{
    for (auto *page : m_pageList)
        if (page->profile()->id() == profileId)
            return page;
    return nullptr;
}

// Null while the stack is empty.
ProfileProjectListPage *SidebarView::currentPage() const
{
    return qobject_cast<ProfileProjectListPage *>(m_pages->currentWidget());
}

// Brings the pages in line with the model's profiles. The same objects in the same order keep
// their pages, and with them whatever those widgets hold; a profile added, removed or moved
// rebuilds the whole set.
void SidebarView::reloadProfiles()
{
    const auto &profiles = m_model->profiles();
    bool same = profiles.size() == m_pageList.size();
    // Unequal sizes make "same" false before the loop starts, so the index stays within both
    // lists.
    for (size_t i = 0; same && i < profiles.size(); ++i)
        same = m_pageList[i]->profile() == profiles[i];
    if (!same) {
        // removeWidget takes a page out of the stack without deleting it, hence the separate
        // deleteLater. That waits for the event loop, in case the reload was started from within
        // one of the pages.
        for (auto *page : m_pageList) {
            m_pages->removeWidget(page);
            page->deleteLater();
        }
        m_pageList.clear();
        for (const auto &profile : profiles) {
            auto *page = new ProfileProjectListPage(m_state, profile, m_clock, m_presenter.get(), m_pages);
            // A new page is given the state known now; the statesChanged handler sets it again at
            // the next change.
            page->setSignedOut(m_authMonitor->state(*profile).kind == ProfileAuthMonitor::AuthState::Kind::signedOut);
            m_pages->addWidget(page);
            m_pageList.push_back(page);
        }
    }
    // Both run for an unchanged list too, since a profile's name or look can change while the
    // object stays the same.
    rebuildFooter();
    syncPage();
}

// Updates the profile dots in place when they accept the new list, and otherwise replaces them. No
// profiles means no dots, and the footer's two spacers meet. syncPage calls this as well when the
// page changes, because the dots are given the active profile.
void SidebarView::rebuildFooter()
{
    auto *footerLayout = static_cast<QHBoxLayout *>(m_footer->layout());
    const auto &profiles = m_model->profiles();
    // Dots that take the new profiles in place keep a drag under way: its drop is what reloads.
    if (m_dots && !profiles.empty() && m_dots->updateProfiles(profiles, m_state->resolvedActiveProfileId()))
        return;
    if (m_dots) {
        footerLayout->removeWidget(m_dots);
        // Later, as a dot's own click may be what got here.
        m_dots->hide();
        m_dots->deleteLater();
    }
    // Cleared before the early return, so that m_dots does not go on pointing at a widget that is
    // waiting for deletion.
    m_dots = nullptr;
    if (profiles.empty())
        return;
    m_dots = m_presenter->makeProfileDots(profiles, m_state->resolvedActiveProfileId(), m_footer);
    // The dots ask the monitor for a state when they need one, so the statesChanged handler has no
    // states to hand over and just repaints them.
    m_dots->setAuthStateSource(
        [monitor = m_authMonitor.get()](const Profile &profile) { return monitor->state(profile); });
    // A click writes the window state and leaves the pages alone; activeProfileIdChanged then
    // brings syncPage, the same way a change from elsewhere arrives.
    connect(m_dots, &ProfileDotsWidget::onActivateProfile, this,
            [this](const QUuid &id) { m_windowState->setActiveProfileId(id); });
    connect(m_dots, &ProfileDotsWidget::onAddProfile, this, [this] { m_state->setShowAddProfileSheet(true); });
    // The dots know profiles by id. The rename, delete and sign-in handlers look the profile up
    // and set a pending field, and presentPending opens the matching dialog.
    connect(m_dots, &ProfileDotsWidget::onRenameProfile, this,
            [this](const QUuid &id) { m_state->setProfilePendingRename(m_state->profile(id)); });
    connect(m_dots, &ProfileDotsWidget::onSetDefaultProfile, this,
            [this](const QUuid &id) { setDefaultProfile(m_state->profile(id)); });
    connect(m_dots, &ProfileDotsWidget::onDeleteProfile, this,
            [this](const QUuid &id) { m_state->setProfilePendingDeletion(m_state->profile(id)); });
    connect(m_dots, &ProfileDotsWidget::onSignInProfile, this,
            [this](const QUuid &id) { m_state->setProfilePendingLogin(m_state->profile(id)); });
    connect(m_dots, &ProfileDotsWidget::onDropProject, this,
            [this](const QUuid &projectId, const QUuid &profileId) {
                const auto profile = m_state->profile(profileId);
                if (!profile)
                    return;
                // An id that names none of the sidebar's projects is ignored.
                for (const auto &project : m_model->projects())
                    if (project->id() == projectId) {
                        m_model->moveProject(project, profile);
                        return;
                    }
            });
    connect(m_dots, &ProfileDotsWidget::onReorderProfiles, this,
            [this](const QList<QUuid> &ids) { m_model->reorderProfiles(ids); });
    // Index 2 lies between the spacers: settings button 0, spacer 1, dots 2, spacer 3, help button
    // 4. A widget added to the left of the dots shifts this number.
    footerLayout->insertWidget(2, m_dots);
}

// Does nothing for null, which the id lookup behind a dot's signal can pass in.
void SidebarView::setDefaultProfile(const store::Ref<Profile> &profile)
{
    if (!profile)
        return;
    // Caught here because this runs from signal handlers, and Qt does not support exceptions
    // leaving them. The error goes to the log and to the notice line.
    try {
        ProfileService(m_model->modelContext()).setDefaultProfile(profile);
    } catch (const std::exception &error) {
        clog("Sidebar") << "Could not make the profile the default:" << error.what();
        showNotice(tr("Could not make \"%1\" the default profile: %2")
                       .arg(profile->name(), QString::fromUtf8(error.what())));
    }
    // Reached after a failure as well, so the sidebar shows what the model loads and not what was
    // asked for.
    m_model->loadProfiles();
}

// The two layers of iconName mean different things: an empty outer optional passes no icon change,
// while an outer one that holds an empty inner one passes the choice of no icon. The header's
// colour handler sends the first; its icon handler wraps whatever it receives, so an empty icon
// arrives as the second.
void SidebarView::changeProfileAppearance(const store::Ref<Profile> &profile,
                                          std::optional<ProfileColor> color,
                                          std::optional<std::optional<QString>> iconName)
{
    if (!profile)
        return;
    try {
        ProfileService(m_model->modelContext()).updateProfileAppearance(profile, color, iconName);
    } catch (const std::exception &error) {
        clog("Sidebar") << "Could not change the profile:" << error.what();
        showNotice(tr("Could not change the profile \"%1\": %2")
                       .arg(profile->name(), QString::fromUtf8(error.what())));
    }
    m_model->loadProfiles();
}

void SidebarView::reloadPinnedTools()
{
    // An existing grid updates in place: a drop that saves the order is still on its stack.
    if (m_tools && m_tools->reloadTools()) {
        m_toolsRow->setVisible(true);
        return;
    }
    // A grid that could not update itself is replaced. It is hidden at once, since deleteLater
    // leaves it in the row until the event loop runs.
    if (m_tools) {
        m_tools->hide();
        m_tools->deleteLater();
        m_tools = nullptr;
    }
    // Null means there is no grid to show; the row is then hidden with its margins, so it leaves
    // no gap.
    m_tools = m_presenter->makePinnedTools(m_state->selectedToolId(), m_toolsRow);
    if (m_tools) {
        m_toolsRow->layout()->addWidget(m_tools);
        connect(m_tools, &PinnedToolsWidget::toolTapped, this,
                [this](const QString &id) { m_state->setSelectedToolId(id); });
    }
    m_toolsRow->setVisible(m_tools != nullptr);
}

// Turns the stack to the active profile's page and builds a new header row for that profile. The
// header is replaced even when the page stays, which is how a new name, colour or icon reaches it.
// Without an active profile the widgets stay as they are.
void SidebarView::syncPage()
{
    const auto id = m_state->resolvedActiveProfileId();
    if (!id)
        return;
    if (auto *target = page(*id)) {
        // The dots are rebuilt here just for a real change of page; reloadProfiles has already
        // done so before it calls this method.
        if (m_pages->currentWidget() != target) {
            m_pages->setCurrentWidget(target);
            rebuildFooter();
        }
    }
    auto *headerLayout = static_cast<QHBoxLayout *>(m_headerRow->layout());
    // The old row lives on until the event loop deletes it. Taking its name away first makes a
    // later findChild for "profileHeader" return the new row and not this one.
    if (QWidget *old = m_headerRow->findChild<QWidget *>(QStringLiteral("profileHeader"))) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    const auto profile = m_model->resolveProfile(id);
    QWidget *row = m_presenter->makeHeaderRow(profile, m_headerRow);
    row->setObjectName(QStringLiteral("profileHeader"));
    // The presenter may hand back another kind of widget; such a row is shown without the auth
    // state and the connections.
    if (auto *header = qobject_cast<ProfileHeaderWidget *>(row)) {
        if (profile)
            header->setAuthState(m_authMonitor->state(*profile));
        // The handlers hold the profile by value, so a header's actions stay with the profile it
        // was made for, even if another becomes active.
        connect(header, &ProfileHeaderWidget::onRenameProfile, this,
                [this, profile] { m_state->setProfilePendingRename(profile); });
        connect(header, &ProfileHeaderWidget::onChangeColor, this, [this, profile](ProfileColor color) {
            changeProfileAppearance(profile, color, std::nullopt);
        });
        connect(header, &ProfileHeaderWidget::onChangeIcon, this,
                [this, profile](const std::optional<QString> &icon) {
                    changeProfileAppearance(profile, std::nullopt, icon);
                });
        connect(header, &ProfileHeaderWidget::onSetDefaultProfile, this,
                [this, profile] { setDefaultProfile(profile); });
        connect(header, &ProfileHeaderWidget::onSignInProfile, this,
                [this, profile] { m_state->setProfilePendingLogin(profile); });
        connect(header, &ProfileHeaderWidget::onDeleteProfile, this,
                [this, profile] { m_state->setProfilePendingDeletion(profile); });
    }
    // Index 1 puts the row right after the toggle.
    headerLayout->insertWidget(1, row, 1);
    // The row takes all the width beside the toggle; the header's spacer only holds the toggle at
    // the leading edge while there is no row.
    headerLayout->setStretch(headerLayout->count() - 1, 0);
}

// Moves by step pages, -1 back and 1 forward, and stops at the ends without wrapping: on the last
// of 3 pages, 2 + 1 = 3 is out of range and nothing happens. With no pages the current index is
// -1, so a step in either direction is refused too.
void SidebarView::pageBy(int step)
{
    const int index = m_pages->currentIndex() + step;
    if (index < 0 || index >= int(m_pageList.size()))
        return;
    // Paging writes the page's profile, never nothing.
    m_state->setPagePosition(m_pageList[size_t(index)]->profile()->id());
}

// Turns sideways scrolling into paging. Mostly vertical events go to the base class and leave the
// sum untouched.
void SidebarView::wheelEvent(QWheelEvent *event)
{
    const int dx = event->angleDelta().x();
    if (dx == 0 || std::abs(dx) < std::abs(event->angleDelta().y())) {
        QWidget::wheelEvent(event);
        return;
    }
    m_wheelAccumulator += dx;
    // A wheel notch is 120 units, while touchpads send smaller steps: three events of 40 add up to
    // 120 and turn one page. The rest is dropped, so a single event of 300 also turns one page. A
    // positive sum goes back, a negative one forward.
    if (std::abs(m_wheelAccumulator) >= 120) {
        pageBy(m_wheelAccumulator > 0 ? -1 : 1);
        m_wheelAccumulator = 0;
    }
    event->accept();
}

// An empty text hides the line; any other stays until the next call replaces it.
void SidebarView::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// Compares what the state asks for with what is open, closes the old dialog if they differ, and
// opens the new one. When several fields are set, the first in the chain wins, from project
// settings down to the workspace rename. The chain that opens dialogs further down has to keep the
// same order, or m_presented would stand for a different dialog than the one shown.
void SidebarView::presentPending()
{
    // One presentation at a time; a cleared field closes what it drove.
    static const char addProfileTag = 0;
    // Serves as an identity and is compared, never read through. Adding a profile has no object of
    // its own, so the address of the static tag stands in for it.
    const void *wanted = nullptr;
    if (m_state->projectPendingSettings())
        wanted = m_state->projectPendingSettings().get();
    else if (m_state->showAddProfileSheet())
        wanted = &addProfileTag;
    else if (m_state->profilePendingRename())
        wanted = m_state->profilePendingRename().get();
    else if (m_state->profilePendingLogin())
        wanted = m_state->profilePendingLogin().get();
    else if (m_state->profilePendingDeletion())
        wanted = m_state->profilePendingDeletion().get();
    else if (m_state->newChatRequest())
        wanted = &*m_state->newChatRequest();
    else if (m_state->projectPendingRemoval())
        wanted = m_state->projectPendingRemoval().get();
    else if (m_state->workspacePendingArchive())
        wanted = m_state->workspacePendingArchive().get();
    else if (m_state->workspacePendingRename())
        wanted = &*m_state->workspacePendingRename();
    // The signal can come while the right dialog is already open; leaving early keeps that dialog
    // and what the user has typed. After a dialog has closed, both pointers are null and the same
    // object can be presented again.
    if (wanted == m_presented && (m_confirmation || m_sheet))
        return;
    m_presented = nullptr;
    if (m_confirmation) {
        // Disconnected first, so that closing from here is not taken for the user's cancel, whose
        // handler would clear the pending fields.
        m_confirmation->disconnect(this);
        m_confirmation->deleteLater();
        m_confirmation = nullptr;
    }
    if (m_sheet) {
        // Disconnected before hide for the same reason. This cuts the sheet's own signals; the
        // connection to a new chat's model is separate and remains.
        m_sheet->disconnect(this);
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!wanted)
        return;
    // Set before the dialog is made, because presentProfileSheet sets it back to null when it gets
    // no sheet. Assigned afterwards, it would undo that.
    m_presented = wanted;
    if (m_state->projectPendingSettings())
        presentSettings();
    else if (m_state->showAddProfileSheet() || m_state->profilePendingRename() || m_state->profilePendingLogin())
        presentProfileSheet();
    else if (m_state->profilePendingDeletion())
        presentDeleteProfile();
    else if (m_state->newChatRequest())
        presentNewWorkspace();
    else if (m_state->projectPendingRemoval())
        presentRemoveProject();
    else if (m_state->workspacePendingArchive())
        presentArchive();
    else if (m_state->workspacePendingRename())
        presentRename();
}

// Builds the box without showing it; the caller connects, opens and deletes it. The object name of
// the destructive button is how presentRemoveProject finds it again, so the two names have to
// match.
QMessageBox *SidebarView::removeProjectConfirmation(const store::Ref<Project> &project, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("removeProjectConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(sidebar_texts::removeProjectTitle(project.get()));
    box->setText(sidebar_texts::removeProjectTitle(project.get()));
    box->setInformativeText(sidebar_texts::removeProjectMessage());
    box->addButton(tr("Remove Project"), QMessageBox::DestructiveRole)->setObjectName(QStringLiteral("destructiveButton"));
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    return box;
}

// Offers two ways to delete. Their object names tell presentDeleteProfile whether the files go
// too. A null profile gives the general title, a count of 0 and an empty path.
QMessageBox *SidebarView::deleteProfileConfirmation(const store::Ref<Profile> &profile, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteProfileConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(sidebar_texts::deleteProfileTitle(profile.get()));
    box->setText(sidebar_texts::deleteProfileTitle(profile.get()));
    box->setInformativeText(sidebar_texts::deleteProfileMessage(profile ? int(profile->projects().size()) : 0,
                                                                profile ? profile->configDirPath() : QString()));
    box->addButton(tr("Delete Profile"), QMessageBox::DestructiveRole)->setObjectName(QStringLiteral("destructiveButton"));
    box->addButton(tr("Delete Profile and Files"), QMessageBox::DestructiveRole)
        ->setObjectName(QStringLiteral("deleteFilesButton"));
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    return box;
}

// The status decides the message alone; the buttons are the same for a clean and a dirty worktree.
QMessageBox *SidebarView::archiveConfirmation(const store::Ref<Workspace> &workspace,
                                              const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status,
                                              QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("archiveWorkspaceConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(sidebar_texts::archiveWorkspaceTitle(workspace.get()));
    box->setText(sidebar_texts::archiveWorkspaceTitle(workspace.get()));
    box->setInformativeText(sidebar_texts::archiveWorkspaceMessage(status));
    // The doubled "&&" shows as one ampersand; a single one would mark a keyboard shortcut.
    box->addButton(tr("Archive Workspace && Remove Worktree"), QMessageBox::DestructiveRole)
        ->setObjectName(QStringLiteral("destructiveButton"));
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    return box;
}

// Shows the box with open(), which returns at once; the answer arrives in the finished handler.
// presentArchive and presentDeleteProfile work the same way.
void SidebarView::presentRemoveProject()
{
    auto *box = removeProjectConfirmation(m_state->projectPendingRemoval(), window());
    auto *remove = box->findChild<QPushButton *>(QStringLiteral("destructiveButton"));
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // A box that has been replaced in the meantime must not act on the state, which may by
        // then be about something else.
        if (m_confirmation != box)
            return;
        // Both are cleared before the state is changed: that change can lead back into
        // presentPending, which must not find this box still recorded as open.
        m_confirmation = nullptr;
        m_presented = nullptr;
        box->deleteLater();
        // The box can still be read after deleteLater, as it is deleted from the event loop.
        // Escape or closing the box is not the remove button, so it counts as a cancel.
        if (box->clickedButton() == remove)
            m_state->confirmRemoveProject();
        else
            m_state->setProjectPendingRemoval(nullptr);
    });
    m_confirmation = box;
    box->open();
}

void SidebarView::presentArchive()
{
    const auto workspace = m_state->workspacePendingArchive();
    // A worktree that has vanished has nothing to lose: the plain text. The flag of what the
    // message said goes with it, so nothing is discarded that was not announced.
    // A relative worktree path lies inside the project folder, not the program's own folder.
    const std::optional<QUrl> directory = workspace->workingDirectory();
    const bool present
        = workspace->worktreePath() && directory && QFileInfo::exists(directory->toLocalFile());
    // Asks again without a status instead of opening a box. As none is open yet, presentPending's
    // early return does not stop a second call for the same workspace, and with the status empty
    // this branch is then passed by.
    if (!present && m_state->worktreeDirtyStatus()) {
        m_state->requestArchiveConfirmation(workspace, std::nullopt);
        return;
    }
    auto *box = archiveConfirmation(workspace, m_state->worktreeDirtyStatus(), window());
    auto *archive = box->findChild<QPushButton *>(QStringLiteral("destructiveButton"));
    connect(box, &QMessageBox::finished, this, [this, box, archive] {
        if (m_confirmation != box)
            return;
        m_confirmation = nullptr;
        m_presented = nullptr;
        box->deleteLater();
        if (box->clickedButton() == archive)
            m_state->confirmArchiveWorkspace();
        else
            m_state->clearArchiveConfirmation();
    });
    m_confirmation = box;
    box->open();
}

// Either destructive button confirms; the flag given to confirmDeleteProfile is true just for the
// one that names the files. Any other way of closing clears the pending profile.
void SidebarView::presentDeleteProfile()
{
    auto *box = deleteProfileConfirmation(m_state->profilePendingDeletion(), window());
    auto *keepFiles = box->findChild<QPushButton *>(QStringLiteral("destructiveButton"));
    auto *withFiles = box->findChild<QPushButton *>(QStringLiteral("deleteFilesButton"));
    connect(box, &QMessageBox::finished, this, [this, box, keepFiles, withFiles] {
        if (m_confirmation != box)
            return;
        m_confirmation = nullptr;
        m_presented = nullptr;
        box->deleteLater();
        if (box->clickedButton() == keepFiles || box->clickedButton() == withFiles)
            m_state->confirmDeleteProfile(box->clickedButton() == withFiles);
        else
            m_state->setProfilePendingDeletion(nullptr);
    });
    m_confirmation = box;
    box->open();
}

// Serves three pending fields: add, rename and sign in. The presenter creates and shows the sheet,
// so unlike the other present methods this one does not call open().
void SidebarView::presentProfileSheet()
{
    QDialog *sheet = nullptr;
    if (m_state->showAddProfileSheet())
        sheet = m_presenter->showAddProfile(window());
    else if (const auto profile = m_state->profilePendingRename())
        sheet = m_presenter->showRenameProfile(profile, window());
    else if (const auto profile = m_state->profilePendingLogin())
        sheet = m_presenter->showSignIn(profile, window());
    // No sheet was made, so nothing is recorded as presented and a later signal starts afresh.
    if (!sheet) {
        m_presented = nullptr;
        return;
    }
    // Sign-in may use another kind of dialog, which has no create or rename signals; for that one
    // the finished handler below is enough.
    if (auto *profileSheet = qobject_cast<ProfileSheetWidget *>(sheet)) {
        connect(profileSheet, &ProfileSheetWidget::onCreateProfile, this, &SidebarView::createProfile);
        connect(profileSheet, &ProfileSheetWidget::onRenameProfile, this, &SidebarView::renamePendingProfile);
        // The sheet does not say whether it was adding or renaming, so both fields are cleared.
        connect(profileSheet, &ProfileSheetWidget::onCancelProfileSheet, this, [this] {
            m_state->setShowAddProfileSheet(false);
            m_state->setProfilePendingRename(nullptr);
        });
    }
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        m_presented = nullptr;
        // Which field is still set tells what the sheet was for. The order matches the one in
        // which the sheet was chosen above.
        if (m_state->showAddProfileSheet()) {
            m_state->setShowAddProfileSheet(false);
        } else if (m_state->profilePendingRename()) {
            m_state->setProfilePendingRename(nullptr);
            m_model->loadProfiles();
        } else if (const auto profile = m_state->profilePendingLogin()) {
            m_state->setProfilePendingLogin(nullptr);
            // What the sheet did is only known by looking again.
            m_authMonitor->probeClaude(profile);
        }
    });
    m_sheet = sheet;
}

// Takes the add request back first, so the sheet's work is over before the profile is made and an
// error shows in the notice line.
void SidebarView::createProfile(const QString &name, ProfileColor color,
                                const std::optional<QString> &iconName,
                                const std::optional<QString> &configDirOverride)
{
    m_state->setShowAddProfileSheet(false);
    try {
        const auto profile
            = ProfileService(m_model->modelContext()).createProfile(name, color, iconName, configDirOverride);
        // The profiles are loaded before the new one is made active, so that syncPage can find a
        // page for it.
        m_model->loadProfiles();
        m_windowState->setActiveProfileId(profile->id());
    } catch (const ProfileError &error) {
        clog("Sidebar") << "Could not create the profile:" << error.description();
        showNotice(tr("Could not create the profile \"%1\": %2").arg(name, error.description()));
    } catch (const std::exception &error) {
        clog("Sidebar") << "Could not create the profile:" << error.what();
        showNotice(tr("Could not create the profile \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
    }
}

// The pending field is cleared whether or not the rename worked, so the sheet does not stay open
// over an error; the reason is in the notice line.
void SidebarView::renamePendingProfile(const QString &name)
{
    if (const auto profile = m_state->profilePendingRename()) {
        try {
            ProfileService(m_model->modelContext()).renameProfile(profile, name);
        } catch (const std::exception &error) {
            clog("Sidebar") << "Could not rename the profile:" << error.what();
            showNotice(tr("Could not rename the profile: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    m_model->loadProfiles();
    m_state->setProfilePendingRename(nullptr);
}

void SidebarView::presentRename()
{
    // A copy, because the handlers below reset the optional that holds the request while they
    // still use its workspace.
    const auto request = *m_state->workspacePendingRename();
    auto *sheet = new RenameWorkspaceSheetView(request.workspace, window());
    connect(sheet, &RenameWorkspaceSheetView::onRename, this, [this, request](const QString &name) {
        m_model->renameWorkspace(request.workspace, name);
        m_state->setWorkspacePendingRename(std::nullopt);
    });
    connect(sheet, &RenameWorkspaceSheetView::onCancel, this,
            [this] { m_state->setWorkspacePendingRename(std::nullopt); });
    m_sheet = sheet;
    sheet->open();
}

void SidebarView::presentSettings()
{
    const auto project = m_state->projectPendingSettings();
    auto *sheet = new ProjectSettingsSheetView(project, m_model->modelContext(), window());
    // Clearing the field is all that is needed; presentPending then finds nothing wanted and
    // closes the sheet.
    connect(sheet, &ProjectSettingsSheetView::onDismiss, this, [this] { m_state->setProjectPendingSettings(nullptr); });
    m_sheet = sheet;
    sheet->open();
}

void SidebarView::presentNewWorkspace()
{
    // Copied for the same reason as in presentRename: cancelling empties the optional.
    const auto request = *m_state->newChatRequest();
    auto *sheet = new NewChatSheetView(NewChatSheetModel::create(request.project, request.mode), window());
    // A creation outlives its sheet: what it made is filed from the model, never dropped with it.
    connect(sheet->sharedModel().get(), &NewChatSheetModel::onCreateChat, this,
            [this, project = request.project](const store::Ref<Chat> &chat) {
                m_state->createWorkspaceFromChat(chat, project);
            });
    connect(sheet, &NewChatSheetView::onCancel, this, [this] { m_state->setNewChatRequest(std::nullopt); });
    m_sheet = sheet;
    sheet->open();
}

} // namespace corvane
