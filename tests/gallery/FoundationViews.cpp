// A plain list over a live query of the seeded chats: the shape every list view builds on.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/foundation/RecordListModel.h"

#include <QListView>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Ignores the size it is given, as the caller resizes the widget. The model belongs to the widget
// and is deleted with it.
QWidget *chatList(GallerySeed &seed, QSize)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QListView;
    view->setFont(design::designFont(13, QFont::Normal));
    // Newest first, with sortOrder deciding between equal times: the seed's login chats, ten
    // minutes old, come ahead of the test chats, twenty minutes old.
    store::Query<Chat> query(seed.context(),
                             store::FetchDescriptor<Chat>({}, { Chat::Keys::createdAt.descending(),
                                                                Chat::Keys::sortOrder.ascending() }));
    auto *model = new ui::RecordListModel(
        query,
        std::function<QVariant(const Chat &, int)>([](const Chat &chat, int role) -> QVariant {
            // An invalid value for the other roles leaves the view to its own font, colors and
            // alignment.
            if (role != Qt::DisplayRole)
                return {};
            auto workspace = chat.workspace();
            // A chat without a workspace still gets a row, ending after the separator.
            return chat.name() + QStringLiteral("  ·  ") + (workspace ? workspace->name() : QString());
        }),
        widget);
    view->setModel(model);
    // Selects the second row, so the picture shows both selected and plain rows.
    view->setCurrentIndex(model->index(1));
    layout->addWidget(view);
    return widget;
}

const bool registered = GalleryRegistry::shared().add({ QStringLiteral("foundation-chat-list"), QSize(360, 320), &chatList });

} // namespace
