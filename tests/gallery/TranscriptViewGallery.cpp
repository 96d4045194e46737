// The virtualized transcript over the seeded chat, with the time stamps revealed, and the
// read-only list of an import preview.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "ui/transcript/ChatSwipeRevealState.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/ReadOnlyMessageList.h"
#include "ui/transcript/TimestampBadgeView.h"
#include "ui/transcript/TranscriptView.h"

using namespace corvane;
using namespace corvane::transcript;
using namespace corvane::gallery;

namespace {

// Copies the chat's refs and sorts them by time, so callers need not rely on the order of the
// chat's collection. The comparator dereferences each ref, so none may be null, and messages with
// equal times may land in either order.
std::vector<store::Ref<Message>> seededMessages(GallerySeed &seed)
{
    std::vector<store::Ref<Message>> messages;
    for (const auto &m : seed.transcriptChat()->messages())
        messages.push_back(m);
    std::sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    return messages;
}

// Badges read the seed's fixed "now", so their texts do not change from run to run.
void useSeedTime()
{
    // Static because setClock is handed its address, which must stay valid after this function
    // returns; repeated calls reuse the same clock.
    static ManualClock clock(GallerySeed::now());
    TimestampBadgeView::setClock(&clock);
}

TranscriptView *transcript(GallerySeed &seed, bool revealed)
{
    useSeedTime();
    auto *view = new TranscriptView;
    view->setAutoFillBackground(true);
    auto *source = new ChatTranscriptSource(view);
    source->attach(view);
    view->setContentInsets(16, 16);
    source->setItems(groupMessagesIntoDisplayItems(seededMessages(seed)));
    if (revealed) {
        // Plays a drag through the view's own swipe state, moving by the full reveal width. No
        // call here ends the drag, so the view is returned in mid-gesture.
        view->swipeRevealState()->beginDrag();
        view->swipeRevealState()->applyDrag(ChatSwipeRevealState::revealWidth);
    }
    return view;
}

QWidget *seeded(GallerySeed &seed, QSize)
{
    return transcript(seed, false);
}

QWidget *timestamps(GallerySeed &seed, QSize)
{
    return transcript(seed, true);
}

QWidget *readOnly(GallerySeed &seed, QSize)
{
    useSeedTime();
    auto *list = new ReadOnlyMessageList;
    list->setAutoFillBackground(true);
    list->setMessages(seededMessages(seed));
    return list;
}

// Runs during static initialisation, before main; the returned true only gives the lambda a value
// to initialise the constant with.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("transcript-view"), QSize(720, 900), &seeded, 21 });
    registry.add({ QStringLiteral("transcript-view-timestamps"), QSize(720, 900), &timestamps, 21 });
    registry.add({ QStringLiteral("transcript-read-only-list"), QSize(640, 700), &readOnly, 21 });
    return true;
}();

} // namespace
