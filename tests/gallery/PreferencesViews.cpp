// The settings window on General, and its panes under their headers.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "services/AppSettings.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ShortcutsPreferencesView.h"

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the settings pictures of the gallery: each builder takes a seed and a size and returns a
// widget for the gallery to own, and the initializer at the end registers it under a name. The
// builders work through process-wide state, namely the shared settings, the installed preferences
// host and the archive clock. That state is therefore put in place before a pane is created, and
// the shortcuts and the host are taken back before the builder returns. The names set here and the
// clock stay as they were left.
QWidget *settingsWindow(GallerySeed &, QSize size)
{
    // The names go in before show(), so whatever the window reads from the settings while it is
    // built already finds them.
    AppSettings::shared().setFirstName(QStringLiteral("Ada"));
    AppSettings::shared().setLastName(QStringLiteral("Lovelace"));
    // The window of the previous appearance is gone with its render; start afresh.
    delete PreferencesWindowController::current();
    PreferencesWindowController::show();
    // Fetched again after show(), because the controller that was current before has just been
    // deleted. It is used without a null check, so show() must have made a new one.
    PreferencesWindowController *controller = PreferencesWindowController::current();
    QWidget *window = controller->window();
    // The gallery owns the window; the controller goes with it.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    // Resizing comes after show(), so the gallery's size replaces whatever size the window opened
    // with.
    window->resize(size);
    return window;
}

// Serves the entries that need no preparation. Whatever the pane depends on must be in place
// before the call, because the pane is created right here.
QWidget *pane(PreferencesTab tab, QSize size)
{
    QWidget *widget = PreferencesWindowController::makeTabPane(tab, nullptr);
    widget->resize(size);
    return widget;
}

// One custom combination (with its reset button) and a refused recording with its warning.
QWidget *shortcutsPane(GallerySeed &, QSize size)
{
    AppSettings &settings = AppSettings::shared();
    // Has to precede pane(): the combination is in the shared settings only between this call and
    // the reset below, so a pane built later would show no custom shortcut.
    settings.setCustomShortcut(KeyboardShortcutAction::quickOpen,
                               KeyCombo { QStringLiteral("p"), KeyCombo::command | KeyCombo::option });
    QWidget *widget = pane(PreferencesTab::shortcuts, size);
    // The pane holds what it read; the shared settings go back to none for the other views.
    settings.setCustomShortcuts({});
    // findChild() searches the whole tree below the frame, so the view may sit at any depth. The
    // result is used unchecked, which means the shortcuts tab must contain such a view.
    auto *shortcuts = widget->findChild<ShortcutsPreferencesView *>();
    // Recording is started for the same action that then receives Command+N, following the steps a
    // user would take to reach the warning.
    shortcuts->startRecording(KeyboardShortcutAction::newIssue);
    shortcuts->record(KeyboardShortcutAction::newIssue, KeyCombo { QStringLiteral("n"), KeyCombo::command });
    return widget;
}

// Lends the seed's store to the archive panes.
class GalleryPreferencesHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    // Set only while archivePane() builds its pane. The pointer is made with an empty owner, so it
    // counts no references: copies handed out by modelContainer() neither keep the store alive nor
    // delete it, and the seed must outlive them.
    std::shared_ptr<store::ModelContainer> container;
};

// A few of the seed's chats and workspaces archived a while ago, one of them selected.
QWidget *archivePane(GallerySeed &seed, QSize size, PreferencesTab tab)
{
    // Static, because install() is given its address; both archive entries reuse this one object.
    static GalleryPreferencesHost host;
    // The seed owns the store; the host only lends it.
    host.container = std::shared_ptr<store::ModelContainer>(std::shared_ptr<void>(), &seed.container());
    // Installed after the container is filled, so a pane that asks the host during construction
    // gets the seed's store.
    PreferencesHost::install(&host);
    ArchivedItemsPane::setClock(&seed.clock());
    store::ModelContext &context = seed.context();
    int archived = 0;
    for (const auto &chat : context.fetch<Chat>()) {
        // At most four chats are archived; a seed with fewer simply archives them all.
        if (archived >= 4)
            break;
        chat->setStatusRaw(QStringLiteral("archived"));
        // Spreads the dates 30 hours apart, starting two hours back: counters 0, 1, 2 and 3 give
        // 2, 32, 62 and 92 hours before the seed's now.
        chat->setArchivedAt(GallerySeed::now().addSecs(-3600 * (archived * 30 + 2)));
        chat->setUpdatedAtStorage(GallerySeed::now().addSecs(-60 * archived));
        ++archived;
    }
    // The counter starts over, so the workspaces get their own limit and their own dates. Both
    // kinds are archived whichever tab is asked for.
    archived = 0;
    for (const auto &workspace : context.fetch<Workspace>()) {
        if (archived >= 3)
            break;
        workspace->setStatusRaw(QStringLiteral("archived"));
        // One, two and three days before the seed's now; the + 1 keeps the first from being
        // archived at that very moment.
        workspace->setArchivedAt(GallerySeed::now().addSecs(-86400 * (archived + 1)));
        workspace->setUpdatedAtStorage(GallerySeed::now().addSecs(-60 * archived));
        ++archived;
    }
    // Saved before the pane exists, so the archived items are in the store by the time the pane
    // reads it.
    context.save();
    // Created without a parent because the pane needs it before the frame exists. It is handed to
    // the frame below and is deleted with it.
    auto *state = new PreferencesStateModel;
    // Inside this function the local name hides the pane() helper above.
    QWidget *pane
        = new ArchivedItemsPane(tab == PreferencesTab::archivedChats ? ArchivedItemsPane::Kind::chats
                                                                     : ArchivedItemsPane::Kind::workspaces,
                                state);
    QWidget *framed = PreferencesWindowController::framePane(tab, pane, nullptr);
    state->setParent(framed);
    static_cast<ArchivedItemsPane *>(pane)->toggleSelection(1);
    // The pane has what it lists; the next view starts without a store.
    PreferencesHost::install(nullptr);
    // The host is static and outlives this call, so it must not keep a pointer into a store that
    // goes away with its seed.
    host.container.reset();
    framed->resize(size);
    return framed;
}

// The inspector with the seed's transcript chat, with one of its workspaces, and with nothing.
QWidget *inspector(GallerySeed &seed, QSize size, int which)
{
    ArchivedItemsPane::setClock(&seed.clock());
    PreferencesInspectorContent content;
    // 0 picks the chat and 1 the workspace; with 2, or any other number, the content stays
    // default-constructed and the inspector has nothing to show.
    if (which == 0) {
        auto chat = seed.transcriptChat();
        chat->setArchivedAt(GallerySeed::now().addDays(-3));
        content = PreferencesInspectorContent::of(chat);
    } else if (which == 1) {
        // The seed must hold at least one workspace, since front() on an empty list is undefined.
        auto workspace = seed.context().fetch<Workspace>().front();
        workspace->setArchivedAt(GallerySeed::now().addSecs(-7200));
        content = PreferencesInspectorContent::of(workspace);
    }
    auto *view = new PreferencesInspectorView(content);
    view->resize(size);
    return view;
}

// Runs during static initialization, for its side effect of filling the registry. The && chain
// adds the entries in the written order and stops at the first add() that returns false, so later
// entries would then be absent.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("settings-window"), QSize(850, 550), &settingsWindow })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-general"), QSize(650, 500),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::general, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-appearance"), QSize(650, 500),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::appearance, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-updates"), QSize(650, 400),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::updates, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-models"), QSize(650, 700),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::models, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-tools"), QSize(650, 800),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::tools, size); } })
    && GalleryRegistry::shared().add({ QStringLiteral("settings-archived-chats"), QSize(650, 400),
                                       [](GallerySeed &seed, QSize size) {
                                           return archivePane(seed, size, PreferencesTab::archivedChats);
                                       } })
    && GalleryRegistry::shared().add({ QStringLiteral("settings-archived-workspaces"), QSize(650, 400),
                                       [](GallerySeed &seed, QSize size) {
                                           return archivePane(seed, size, PreferencesTab::archivedWorkspaces);
                                       } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-inspector-chat"), QSize(320, 600),
          [](GallerySeed &seed, QSize size) { return inspector(seed, size, 0); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-inspector-workspace"), QSize(320, 500),
          [](GallerySeed &seed, QSize size) { return inspector(seed, size, 1); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-inspector-none"), QSize(320, 400),
          [](GallerySeed &seed, QSize size) { return inspector(seed, size, 2); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-archived-empty"), QSize(650, 300),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::archivedChats, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-shortcuts"), QSize(650, 1110), &shortcutsPane });

} // namespace
