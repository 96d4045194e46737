#pragma once

#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"

#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace corvane {
class Chat;
class Profile;
}

namespace corvane::gallery {

// A store in a temporary folder with fixed records, a fixed "now" and animations off, so that every
// run renders the same images: two profiles, their projects, workspaces and chats, and one chat
// holding a message of every role and every kind. large() makes big stores for benchmarks.
class GallerySeed
{
public:
    GallerySeed();
    ~GallerySeed();
    GallerySeed(const GallerySeed &) = delete;
    GallerySeed &operator=(const GallerySeed &) = delete;

    // N chats in one workspace of one project, and `messages` messages in the first chat.
    static std::unique_ptr<GallerySeed> large(int chats, int messages);

    static QDateTime now(); // the fixed "now"
    ManualClock &clock() { return m_clock; }
    store::ModelContainer &container() { return *m_container; }
    store::ModelContext &context() { return m_container->mainContext(); }
    QString folder() const { return m_dir.path(); }

    // The chat holding a message of every role and kind.
    std::shared_ptr<Chat> transcriptChat();

private:
    explicit GallerySeed(bool fill);
    void fill();

    QTemporaryDir m_dir;
    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;
    QUuid m_transcriptChatId;
};

} // namespace corvane::gallery
