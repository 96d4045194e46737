/*
 * Builds a temporary store whose records, ids and times come out the same on every run. The
 * constructor opens the store on a manual clock and, unless told not to, has fill() insert
 * profiles, projects, workspaces and chats, then one chat's messages. Ids come from a single
 * counter and times are offsets from now(), so changing the order of the inserts changes the ids
 * that follow. Autosave is off, which makes the explicit save at the end of fill() and large()
 * necessary.
 */
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"

#include <QUuid>

namespace corvane::gallery {

namespace {

// Ids from a counter, so the same seed gives the same ids.
QUuid fixedId(int n)
{
    // Pads the number to twelve decimal digits in the last group: 7 gives
    // 00000000-0000-4000-8000-000000000007.
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

} // namespace

GallerySeed::GallerySeed()
    : GallerySeed(true)
{
}

GallerySeed::GallerySeed(bool withRecords)
    : m_clock(now())
{
    // A process-wide switch: without it a picture could catch a widget halfway through an
    // animation.
    design::Timing::setAnimationsEnabled(false);
    store::StoreConfiguration config;
    config.name = QStringLiteral("Gallery");
    config.folder = m_dir.path();
    store::ContainerOptions options;
    // The container is given a pointer to the member clock, which is declared before m_container
    // and so outlives it.
    options.clock = &m_clock;
    m_container = store::ModelContainer::open(modelSchema(), config, options);
    context().setAutosaveEnabled(false);
    if (withRecords)
        fill();
}

// Members are destroyed in reverse order, so the seed lets go of the container before the clock it
// uses and the folder it is stored in.
GallerySeed::~GallerySeed() = default;

QDateTime GallerySeed::now()
{
    // In UTC, so that the machine's time zone doesn't move the moment.
    return QDateTime(QDate(2026, 3, 2), QTime(9, 41), Qt::UTC);
}

void GallerySeed::fill()
{
    auto &ctx = context();
    // One counter for all kinds of record: the first profile gets 1, its first project 2, that
    // project's first workspace 3 and the chats in it 4 and 5. A profile with everything below it
    // takes 15 ids, so the messages start at 31.
    int id = 1;
    const QDateTime t = now();
    const char *profileNames[] = { "Personal", "Work" };
    const char *colors[] = { "#7B61FF", "#FF9500" };
    for (int p = 0; p < 2; ++p) {
        auto profile = ctx.insert(store::make<Profile>(
            fixedId(id++), QString::fromLatin1(profileNames[p]), QStringLiteral("/home/user/.corvane/profile%1").arg(p),
            std::nullopt, QString::fromLatin1(colors[p]), p, t.addDays(-30), t.addDays(-1),
            QStringLiteral("user%1@example.com").arg(p), p == 0, std::nullopt));
        for (int j = 0; j < 2; ++j) {
            const QString name = p == 0 ? (j == 0 ? QStringLiteral("corvane") : QStringLiteral("dotfiles"))
                                        : (j == 0 ? QStringLiteral("billing-api") : QStringLiteral("web-shop"));
            auto project = ctx.insert(
                store::make<Project>(name, QUrl::fromLocalFile(QStringLiteral("/home/user/src/") + name), j));
            // The constructor used here takes no id, so the fixed one is set afterwards.
            project->setId(fixedId(id++));
            project->setProfile(profile);
            for (int w = 0; w < 2; ++w) {
                // The offsets keep the two workspaces apart in time: main is dated seven days back
                // and one hour back, feature/search six days and two hours.
                auto workspace = ctx.insert(store::make<Workspace>(
                    fixedId(id++), w == 0 ? QStringLiteral("main") : QStringLiteral("feature/search"),
                    t.addDays(-7 + w), t.addSecs(-3600 * (w + 1)), w, WorkspacePlanStatus::inProgress,
                    w == 0 ? QStringLiteral("main") : QStringLiteral("feature/search"), w == 1, std::nullopt,
                    std::nullopt));
                workspace->setProject(project);
                for (int c = 0; c < 2; ++c) {
                    auto chat = ctx.insert(store::make<Chat>(
                        fixedId(id++), c == 0 ? QStringLiteral("Fix the login flow") : QStringLiteral("Refactor tests"),
                        t.addSecs(-600 * (c + 1)), c, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
                    chat->setAgentTypeRaw(c == 0 ? QStringLiteral("claude_code") : QStringLiteral("codex"));
                    chat->setModelId(c == 0 ? QStringLiteral("claude:claude-opus-4-8") : QStringLiteral("codex:gpt-5.5"));
                    chat->setProject(project);
                    chat->setWorkspace(workspace);
                    // Remembers only the first chat made, the login chat in the main workspace of
                    // corvane, with id 4.
                    if (m_transcriptChatId.isNull())
                        m_transcriptChatId = chat->id();
                }
            }
        }
    }
    // Nothing is saved yet, so this relies on the fetch finding records that are inserted but
    // still unsaved.
    auto chat = transcriptChat();
    int second = 0;
    // The order here is the order in the transcript. A new kind of message shows up in the
    // pictures only once it has a pair here.
    const std::pair<MessageRole, MessageContentType> kinds[] = {
        { MessageRole::user, MessageContentType::text },
        { MessageRole::thinking, MessageContentType::thinking },
        { MessageRole::assistant, MessageContentType::text },
        { MessageRole::tool, MessageContentType::toolStart },
        { MessageRole::tool, MessageContentType::toolOutput },
        { MessageRole::tool, MessageContentType::toolComplete },
        { MessageRole::system, MessageContentType::permissionRequest },
        { MessageRole::system, MessageContentType::permissionGranted },
        { MessageRole::system, MessageContentType::permissionDenied },
        { MessageRole::assistant, MessageContentType::planCard },
        { MessageRole::assistant, MessageContentType::subagentCard },
        { MessageRole::system, MessageContentType::error },
        { MessageRole::system, MessageContentType::authError },
    };
    // Messages are one second apart, from 300 to 288 seconds before now, so sorting by time keeps
    // them in this order. Only those with the tool role carry a tool name.
    for (const auto &[role, kind] : kinds) {
        const bool isTool = role == MessageRole::tool;
        auto message = store::make<Message>(
            fixedId(id++), role, QStringLiteral("A %1 message of kind %2.").arg(rawValue(role), rawValue(kind)), kind,
            isTool ? std::optional<QString>(QStringLiteral("Bash")) : std::nullopt, t.addSecs(-300 + second++),
            std::nullopt, true);
        // Messages are not inserted on their own; they are attached through the chat.
        chat->messages().append(message);
    }
    ctx.save();
}

std::shared_ptr<Chat> GallerySeed::transcriptChat()
{
    // Looks the chat up by the id fill() kept. A seed from large() never sets that id, so this is
    // only for the standard seed.
    return context().fetchFirst(Chat::Keys::id == m_transcriptChatId);
}

std::unique_ptr<GallerySeed> GallerySeed::large(int chats, int messages)
{
    // The constructor that skips fill() is private, which rules out std::make_unique.
    std::unique_ptr<GallerySeed> seed(new GallerySeed(false));
    auto &ctx = seed->context();
    const QDateTime t = now();
    auto project = ctx.insert(store::make<Project>(QStringLiteral("large"), QUrl::fromLocalFile(QStringLiteral("/tmp/large")), 0));
    auto workspace = ctx.insert(store::make<Workspace>(fixedId(1), QStringLiteral("main"), t, t, 0,
                                                       WorkspacePlanStatus::inProgress, std::nullopt, false,
                                                       std::nullopt, std::nullopt));
    workspace->setProject(project);
    std::shared_ptr<Chat> first;
    for (int c = 0; c < chats; ++c) {
        // Chat ids start at 100, clear of the workspace's 1. Each chat is a second older than the
        // one before, so newest first is also the order of the numbers.
        auto chat = ctx.insert(store::make<Chat>(fixedId(100 + c), QStringLiteral("Chat %1").arg(c), t.addSecs(-c),
                                                 c, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
        // Every fifth chat is archived, beginning with the first: of 10 chats, numbers 0 and 5.
        chat->setStatusRaw(c % 5 == 0 ? QStringLiteral("archived") : QStringLiteral("active"));
        chat->setWorkspace(workspace);
        chat->setProject(project);
        if (!first)
            first = chat;
    }
    // With no chats there is nowhere to put messages, so `first` stays null and the loop doesn't
    // run. Even messages are the user's, odd ones the assistant's, each a second later than the
    // last.
    for (int m = 0; m < messages && first; ++m)
        first->messages().append(store::make<Message>(
            QUuid(), m % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("Message %1").arg(m),
            MessageContentType::text, std::nullopt, t.addSecs(m), std::nullopt, true));
    // A single save for the whole store, however many records were asked for.
    ctx.save();
    return seed;
}

} // namespace corvane::gallery
