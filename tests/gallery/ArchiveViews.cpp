// The archived chat window, and the settings window on its Archived Chats tab: with a chat
// selected and shown in the inspector, and with nothing archived.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "ui/preferences/ArchivedChatWindowController.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QCoreApplication>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Lends the seed's store to the archive views.
class ArchiveGalleryHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    std::shared_ptr<store::ModelContainer> container;
};

ArchiveGalleryHost &lendStore(GallerySeed &seed)
{
    static ArchiveGalleryHost host;
    // The seed owns the store; the host only lends it.
    host.container = std::shared_ptr<store::ModelContainer>(std::shared_ptr<void>(), &seed.container());
    PreferencesHost::install(&host);
    ArchivedItemsPane::setClock(&seed.clock());
    return host;
}

void giveBack(ArchiveGalleryHost &host)
{
    PreferencesHost::install(nullptr);
    host.container.reset();
}

// The seed's transcript chat first, then a few more, archived a while ago.
void archiveSomeChats(GallerySeed &seed)
{
    store::ModelContext &context = seed.context();
    auto first = seed.transcriptChat();
    int archived = 0;
    const auto archive = [&](const store::Ref<Chat> &chat) {
        chat->setStatusRaw(QStringLiteral("archived"));
        chat->setArchivedAt(GallerySeed::now().addSecs(-3600 * (archived * 20 + 3)));
        chat->setUpdatedAtStorage(GallerySeed::now().addSecs(-60 * archived));
        ++archived;
    };
    archive(first);
    for (const auto &chat : context.fetch<Chat>()) {
        if (archived >= 4)
            break;
        if (chat->id() != first->id())
            archive(chat);
    }
    context.save();
}

QWidget *settingsOnArchivedChats(GallerySeed &seed, QSize size, bool withChats)
{
    ArchiveGalleryHost &host = lendStore(seed);
    if (withChats)
        archiveSomeChats(seed);
    delete PreferencesWindowController::current();
    PreferencesWindowController::show(PreferencesTab::archivedChats);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    QWidget *window = controller->window();
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    if (withChats) {
        static_cast<ArchivedItemsPane *>(controller->pane(PreferencesTab::archivedChats))->toggleSelection(0);
        // The window follows its state in the next turn.
        QCoreApplication::processEvents();
    }
    giveBack(host);
    window->resize(size);
    return window;
}

QWidget *archivedChatWindow(GallerySeed &seed, QSize size)
{
    ArchiveGalleryHost &host = lendStore(seed);
    archiveSomeChats(seed);
    for (ArchivedChatWindowController *open : ArchivedChatWindowController::openControllers())
        delete open;
    ArchivedChatWindowController *controller = ArchivedChatWindowController::show(seed.transcriptChat());
    QWidget *window = controller->window();
    // The gallery owns the window; the controller goes with it.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    giveBack(host);
    window->resize(size);
    return window;
}

const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("archived-chat-window"), QSize(640, 560), &archivedChatWindow })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-archived-chats-selected"), QSize(1160, 560),
          [](GallerySeed &seed, QSize size) { return settingsOnArchivedChats(seed, size, true); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-archived-chats-empty"), QSize(850, 450),
          [](GallerySeed &seed, QSize size) { return settingsOnArchivedChats(seed, size, false); } });

} // namespace
