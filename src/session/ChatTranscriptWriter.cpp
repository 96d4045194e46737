/*
 * Keeps a session's message list and stores it, turning streamed text, tool calls, indicators and
 * notices into rows. A new row joins the list first, then the chat's record, or a waiting queue
 * until that record exists. Stored rows are read either directly or by a worker whose result
 * returns to the owner's thread; both ways end in takeStoredMessages. Every write goes through
 * save(), which also recomputes the failure reason, and streamed text reaches it through a
 * throttle. The members pointing at current rows decide whether the next event extends a row or
 * starts one.
 */
#include "session/ChatTranscriptWriter.h"

#include "model/Chat.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/store/PreparedList.h"
#include "platform/store/StoreError.h"
#include "session/SessionText.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <unordered_set>

namespace corvane {

ChatTranscriptWriter::ChatTranscriptWriter(QObject &owner, store::ModelContext &context, Hooks hooks)
    : m_owner(owner)
    , m_context(context)
    , m_hooks(std::move(hooks))
{
    // The context can report a write failure outside save(), so the reason is recomputed from here
    // as well.
    m_writeState = m_context.observeWriteFailure([this] { updateSaveFailure(); });
}

ChatTranscriptWriter::~ChatTranscriptWriter()
{
    // A read still running holds the store open: it ends before the session does, so that a
    // store closed after the session is closed indeed.
    if (m_readWatcher)
        m_readWatcher->waitForFinished();
}

// Forgets which rows are being worked on but leaves the rows themselves in m_messages, with their
// completion state as it was. The next text or indicator then starts a new row.
void ChatTranscriptWriter::clearCurrentMessages()
{
    m_currentThinkingMessage = nullptr;
    m_currentToolMessage = nullptr;
    m_currentResponseMessage = nullptr;
}

// Builds a row with a fresh id and the current time but adds it nowhere; appendMessage does that.
// A later load sorts by this time.
store::Ref<Message> ChatTranscriptWriter::makeMessage(MessageRole role, const QString &content,
                                                      MessageContentType type,
                                                      const std::optional<QString> &toolName,
                                                      const std::optional<QByteArray> &metadata,
                                                      bool isComplete) const
{
    return store::make<Message>(QUuid::createUuid(), role, content, type, toolName, clock().now(), metadata,
                                isComplete);
}

// Adds the message to the list, then to the chat's record with an immediate save, or to
// m_unattached while there is no record. List observers are told before the save, and
// announceChanged follows on both paths whether or not storing worked.
void ChatTranscriptWriter::appendMessage(const store::Ref<Message> &message)
{
    // Sizes only: the content is the user's and the agent's text.
    log(QStringLiteral(" appendMessage: role=%1, contentType=%2, content=%3 chars isComplete=%4")
            .arg(rawValue(message->role()), rawValue(message->contentType()))
            .arg(session_text::logLength(message->content()))
            .arg(session_text::boolText(message->isComplete())));
    m_messages.push_back(message);

    // The thinking indicator stays last: appending a tool row to [user, thinking] gives [user,
    // thinking, tool], which becomes [user, tool, thinking] here. The id test leaves the list
    // alone when the appended message is the indicator itself.
    if (m_currentThinkingMessage && m_currentThinkingMessage->id() != message->id()) {
        const QUuid thinkingId = m_currentThinkingMessage->id();
        auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                  [&](const store::Ref<Message> &m) { return m->id() == thinkingId; });
        if (found != m_messages.end()) {
            // Copied before the erase, which invalidates found.
            store::Ref<Message> thinking = *found;
            m_messages.erase(found);
            m_messages.push_back(thinking);
        }
    }
    notifyChanged();

    const store::Ref<Chat> chatRecord = m_hooks.chat();
    if (!chatRecord) {
        // Not lost: it waits here and is stored with the chat's record once that is saved.
        log(QStringLiteral(" no Chat model found yet: the message waits and is stored once the chat's record is"));
        m_unattached.push_back(message);
        if (!m_chatArrivals.isActive())
            m_chatArrivals = m_context.observeEntity<Chat>([this](const store::EntityChange &change) {
                // The observer hears of other chats too, so the queued call below asks the hook
                // whether this session's own record has arrived.
                if (change.kind != store::EntityChange::Kind::Inserted || !change.merged)
                    return;
                // Not inside the merge that tells it.
                QMetaObject::invokeMethod(
                    &m_owner,
                    [this] {
                        // The queue may have been attached or cleared between the notice and this
                        // call.
                        if (m_unattached.empty())
                            return;
                        if (const store::Ref<Chat> arrived = m_hooks.chat()) {
                            attachWaitingMessages(arrived);
                            save(QStringLiteral("attachWaitingMessages"));
                        }
                    },
                    Qt::QueuedConnection);
            });
        updateSaveFailure();
    } else {
        // Waiting messages join the record before the new one, which keeps the order in which they
        // were appended.
        if (!m_unattached.empty())
            attachWaitingMessages(chatRecord);
        chatRecord->messages().append(message);
        chatRecord->setUpdatedAtStorage(clock().now());
        recordActivity(chatRecord, message);
        // Counted from the list: the chat's stored rows may still be read in the background.
        if (save(QStringLiteral("appendMessage")))
            log(QStringLiteral(" message saved to store, messages.count=%1").arg(m_messages.size()));
        else
            log(QStringLiteral(" message not stored yet, messages.count=%1").arg(m_messages.size()));
    }
    m_hooks.announceChanged();
}

// Skips a message whose local calendar day equals the last one recorded: messages at 23:50 and
// 23:58 make one call, and one at 00:05 makes another. Only the latest day is remembered, not a
// set of days.
void ChatTranscriptWriter::recordActivity(const store::Ref<Chat> &chatRecord, const store::Ref<Message> &message)
{
    const QDate day = message->timestamp().toLocalTime().date();
    if (!m_lastRecordedActivityDay || *m_lastRecordedActivityDay != day) {
        chatRecord->recordActivity(message->timestamp(), m_context);
        m_lastRecordedActivityDay = day;
    }
}

// Moves the queue onto the record in its order but does not save; both callers save afterwards.
void ChatTranscriptWriter::attachWaitingMessages(const store::Ref<Chat> &chatRecord)
{
    // Emptied before updateSaveFailure runs below, because a queue with messages in it counts as a
    // reason for failure there.
    const std::vector<store::Ref<Message>> waiting = std::exchange(m_unattached, {});
    m_chatArrivals.cancel();
    for (const store::Ref<Message> &message : waiting) {
        chatRecord->messages().append(message);
        recordActivity(chatRecord, message);
    }
    chatRecord->setUpdatedAtStorage(clock().now());
    log(QStringLiteral(" the chat's record is here: %1 waiting messages join it").arg(waiting.size()));
    updateSaveFailure();
}

void ChatTranscriptWriter::addSystemMessage(const QString &text)
{
    appendMessage(
        makeMessage(MessageRole::system, text, MessageContentType::text, std::nullopt, std::nullopt, true));
}

// Takes a row out of the list, the waiting queue, the chat's record and the context, then saves.
// When the id is not in the list, as after clear(), it returns false and changes nothing.
bool ChatTranscriptWriter::dropMessage(const store::Ref<Message> &message, const QString &caller)
{
    const QUuid id = message->id();
    auto found = std::find_if(m_messages.begin(), m_messages.end(),
                              [&](const store::Ref<Message> &m) { return m->id() == id; });
    if (found == m_messages.end())
        return false;
    m_messages.erase(found);
    notifyChanged();
    // A message dropped while still waiting must leave the queue too, or it would be stored when
    // the record arrives.
    if (std::erase(m_unattached, message) > 0)
        updateSaveFailure();
    if (const store::Ref<Chat> chatRecord = m_hooks.chat()) {
        chatRecord->messages().remove(message); // unlinks without reading the chat's other rows
    }
    try {
        m_context.remove(message);
    } catch (const std::exception &error) {
        log(QStringLiteral(" could not delete message: ") + QString::fromUtf8(error.what()));
    }
    save(caller);
    return true;
}

// This row is kept apart from m_currentThinkingMessage, so appendMessage does not move it to the
// end when later rows arrive.
void ChatTranscriptWriter::showInitializingIndicator()
{
    if (m_initializingMessage)
        return;
    m_initializingMessage = makeMessage(MessageRole::thinking, QStringLiteral("Initializing agent..."),
                                        MessageContentType::thinking);
    appendMessage(m_initializingMessage);
    m_hooks.announceChanged();
}

void ChatTranscriptWriter::removeInitializingIndicator()
{
    if (!m_initializingMessage)
        return;
    dropMessage(m_initializingMessage, QStringLiteral("removeInitializingIndicator"));
    m_initializingMessage = nullptr;
    m_hooks.announceChanged();
}

void ChatTranscriptWriter::showThinkingIndicator()
{
    if (m_currentThinkingMessage)
        return;
    // Set before appendMessage is called, so that its id test recognises this row as the
    // indicator.
    m_currentThinkingMessage
        = makeMessage(MessageRole::thinking, QStringLiteral("Thinking..."), MessageContentType::thinking);
    appendMessage(m_currentThinkingMessage);
}

void ChatTranscriptWriter::showNotice(const QString &text)
{
    // One notice row is reused: while it is shown, a new text replaces the old one in place and is
    // announced as an update of that row.
    if (m_noticeMessage) {
        m_noticeMessage->setContent(text);
        m_hooks.announceUpdated(m_noticeMessage->id());
        return;
    }
    m_noticeMessage
        = makeMessage(MessageRole::system, text, MessageContentType::text, std::nullopt, std::nullopt, true);
    appendMessage(m_noticeMessage);
    m_hooks.announceChanged();
}

void ChatTranscriptWriter::removeNotice()
{
    if (!m_noticeMessage)
        return;
    // The member is emptied before the drop, and the temporary keeps the row alive until the call
    // is over.
    dropMessage(std::exchange(m_noticeMessage, nullptr), QStringLiteral("removeNotice"));
    m_hooks.announceChanged();
}

void ChatTranscriptWriter::removeThinkingMessage()
{
    // Comes before the early return, so a notice is taken down even when no thinking indicator is
    // shown.
    removeNotice();
    if (!m_currentThinkingMessage)
        return;
    dropMessage(m_currentThinkingMessage, QStringLiteral("removeThinkingMessage"));
    m_currentThinkingMessage = nullptr;
}

// The first piece of text makes a row that appendMessage saves at once; later pieces grow the same
// row and are saved through the throttle. After closeResponseMessage the next piece starts a new
// row.
void ChatTranscriptWriter::streamText(const QString &text, bool newBlock)
{
    if (m_currentResponseMessage) {
        // A new block gets a paragraph break only when there is text before it: "Hi" and then a
        // new block "There" are set apart, while an empty row gets no leading break.
        const bool separate = newBlock && !m_currentResponseMessage->content().isEmpty();
        m_currentResponseMessage->appendContent(separate ? session_text::paragraphBreak() + text : text);
        log(QStringLiteral(" appended to existing response, total len=%1")
                .arg(m_currentResponseMessage->content().size()));
        deferredSave();
        const QUuid id = m_currentResponseMessage->id();
        m_hooks.announceUpdated(id);
        return;
    }
    m_currentResponseMessage = makeMessage(MessageRole::assistant, text, MessageContentType::text);
    appendMessage(m_currentResponseMessage);
}

// Ends the reply without saving it; the completed state is stored by whichever save comes next.
void ChatTranscriptWriter::closeResponseMessage()
{
    if (!m_currentResponseMessage)
        return;
    m_currentResponseMessage->setIsComplete(true);
    // Appends grew the text ahead of need: a long reply would keep up to as much again unused.
    m_currentResponseMessage->compactContent();
    // What the turn freed of it (the tool's stream, the grown copies) goes back to the system.
    if (m_currentResponseMessage->content().size() >= largeReplyLength)
        FreedMemory::releaseSoon();
    m_currentResponseMessage = nullptr;
}

// The answer is known only from the ids that markQuestionAnswered collects in memory, not from the
// row's own content.
bool ChatTranscriptWriter::isUnansweredQuestion(const Message &row) const
{
    return row.toolName() == QLatin1String("AskUserQuestion") && !m_answeredQuestions.contains(row.id());
}

// Gives a finished row its final content type: a question without a recorded answer becomes an
// error with "Not answered" on a new line, and any other row becomes toolComplete. Calling it
// twice on an unanswered question would add that line twice, so callers check for completion or
// let go of the row.
void ChatTranscriptWriter::completeToolRow(Message &row) const
{
    row.setIsComplete(true);
    if (isUnansweredQuestion(row)) {
        row.setContentType(MessageContentType::error);
        row.setContent(row.content() + QStringLiteral("\nNot answered"));
    } else {
        row.setContentType(MessageContentType::toolComplete);
    }
}

// Must run before the question's row is completed: the search skips complete rows, and
// completeToolRow would already have marked it as not answered.
void ChatTranscriptWriter::markQuestionAnswered()
{
    // The open question's call is the newest one still running.
    for (auto row = m_messages.rbegin(); row != m_messages.rend(); ++row) {
        const Message &message = **row;
        if (message.role() == MessageRole::tool && message.toolName() == QLatin1String("AskUserQuestion")
            && !message.isComplete()) {
            m_answeredQuestions.insert(message.id());
            return;
        }
    }
}

void ChatTranscriptWriter::completeOpenToolMessages()
{
    // The current row is finished whatever its content type. The loop below then picks up other
    // tool rows still at toolStart and passes over this one, since it is complete by then.
    if (m_currentToolMessage) {
        completeToolRow(*m_currentToolMessage);
        m_currentToolMessage = nullptr;
    }
    for (const store::Ref<Message> &message : m_messages) {
        if (message->role() == MessageRole::tool && message->contentType() == MessageContentType::toolStart
            && !message->isComplete())
            completeToolRow(*message);
    }
}

// Removes the row of a tool call and returns the id it was known under. The row is looked up by id
// first; failing that, the current tool row is taken if its tool name matches. With "t1" mapped to
// the current row, an empty id and the same tool name return "t1". When no row is found, the given
// id comes back unchanged.
QString ChatTranscriptWriter::takeToolRow(const QString &toolUseId, const QString &toolName,
                                          const QString &caller)
{
    QString useId = toolUseId;
    store::Ref<Message> replaced;
    if (auto row = m_toolMessagesByUseId.find(useId); row != m_toolMessagesByUseId.end())
        replaced = row->second;
    if (!replaced && m_currentToolMessage && m_currentToolMessage->toolName() == toolName) {
        replaced = m_currentToolMessage;
        for (const auto &[id, message] : m_toolMessagesByUseId)
            if (useId.isEmpty() && message == replaced)
                useId = id;
    }
    if (replaced) {
        if (replaced == m_currentToolMessage)
            m_currentToolMessage = nullptr;
        // Erased by row rather than by key, because a row found through its tool name may be
        // registered under an id that was not passed in.
        std::erase_if(m_toolMessagesByUseId, [&](const auto &entry) { return entry.second == replaced; });
        dropMessage(replaced, caller);
    }
    return useId;
}

// Hands the card to the caller and forgets it here, so completeSubagentCards no longer touches it.
// The row stays in the transcript. Null means that no card is active under this id.
store::Ref<Message> ChatTranscriptWriter::takeSubagentCard(const QString &toolUseId)
{
    auto card = m_activeSubagentMessages.find(toolUseId);
    if (card == m_activeSubagentMessages.end())
        return nullptr;
    store::Ref<Message> message = card->second;
    m_activeSubagentMessages.erase(card);
    return message;
}

// Completes the cards that nobody has taken. It neither saves nor announces the change, so that is
// left to the caller.
void ChatTranscriptWriter::completeSubagentCards()
{
    for (auto &[id, card] : m_activeSubagentMessages)
        card->setIsComplete(true);
    m_activeSubagentMessages.clear();
}

// Empties the in-memory state only: rows already on the chat's record stay stored, while messages
// still waiting for a record are given up.
void ChatTranscriptWriter::clear()
{
    // Asked before the counters move. With load 3 running, both become 4, so the late result of
    // load 3 fails the comparison in finishLoading; whoever waits for that load is told here
    // instead.
    const bool loading = isLoadingStoredTranscript();
    // A read still running is of messages this clear forgets.
    m_loadsEnded = m_loadsStarted = m_loadsStarted + 1;
    if (loading && m_hooks.announceLoaded)
        m_hooks.announceLoaded();
    m_messages.clear();
    clearCurrentMessages();
    m_initializingMessage = nullptr;
    m_noticeMessage = nullptr;
    m_activeSubagentMessages.clear();
    m_toolMessagesByUseId.clear();
    m_answeredQuestions.clear();
    if (!m_unattached.empty()) {
        log(QStringLiteral(" %1 messages never stored: the chat's record did not arrive").arg(m_unattached.size()));
        m_unattached.clear();
        m_chatArrivals.cancel();
        updateSaveFailure();
    }
}

// Reads on the calling thread, so the list is filled on return. The result is true for a chat
// without stored messages too; false means that the list already had rows or that there is no
// record.
bool ChatTranscriptWriter::loadStoredTranscript()
{
    if (!m_messages.empty())
        return false;
    const store::Ref<Chat> record = m_hooks.chat();
    if (!record)
        return false;
    takeStoredMessages(record);
    return true;
}

namespace {

// What a worker read of a chat's stored messages hands back.
struct StoredRead {
    std::shared_ptr<store::PreparedList> rows;
    QString failure;
};

// Threads of their own for reading chats' stored messages: a chat being shown never waits behind
// other work queued on the shared pool (a git scan, a process run), only for the store.
QThreadPool &storedReadThreads()
{
    // Made on first use and never deleted, so no pool destructor waits for its threads when the
    // program exits.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

} // namespace

// Returns before the rows are in. The end of the load is told through announceLoaded, from
// finishLoading or from clear() if that comes first.
bool ChatTranscriptWriter::startLoadingStoredTranscript()
{
    if (!m_messages.empty() || isLoadingStoredTranscript())
        return false;
    const store::Ref<Chat> record = m_hooks.chat();
    if (!record || record->primaryKey() == 0)
        return false;
    // This number names the load. Repeated reads keep it, and finishLoading ignores a result whose
    // number is no longer the latest.
    const quint64 load = ++m_loadsStarted;
    m_loadAttempts = 0;
    m_loadFailures = 0;
    readStoredMessages(load, record->key());
    return true;
}

// Only the record's key goes to the worker, not the record. The result comes back on the owner's
// thread because the connection uses m_owner as its context.
void ChatTranscriptWriter::readStoredMessages(quint64 load, const store::RecordKey &owner)
{
    ++m_loadAttempts;
    // Held weakly, so a read still queued does not keep the store open; if the store has closed by
    // the time the read starts, that is reported as a failure.
    std::weak_ptr<store::ModelContainer> container = m_context.container().weak_from_this();
    auto *watcher = new QFutureWatcher<StoredRead>(&m_owner);
    // Connected before setFuture, so that a read which ends at once is not missed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_owner, [this, watcher, load] {
        StoredRead read = watcher->result();
        watcher->deleteLater();
        finishLoading(load, std::move(read.rows), read.failure);
    });
    m_readWatcher = watcher;
    watcher->setFuture(QtConcurrent::run(&storedReadThreads(), [container, owner] {
        StoredRead read;
        // Held for the read alone; the session waits for it before it ends.
        const std::shared_ptr<store::ModelContainer> opened = container.lock();
        if (!opened) {
            read.failure = QStringLiteral("the store is closed");
            return read;
        }
        // An exception is turned into text here, and finishLoading decides from it whether to read
        // again.
        try {
            read.rows = std::make_shared<store::PreparedList>(
                store::readList(*opened, owner, Chat::Fields::messages));
        } catch (const std::exception &error) {
            read.failure = QString::fromUtf8(error.what());
        }
        return read;
    }));
}

// Takes in a worker's result. Failed reads are repeated up to a limit, after which the rows are
// read on this thread; reads overtaken by another writer are repeated without a limit. If the
// record is gone, the load still ends and is announced, but no rows are taken.
void ChatTranscriptWriter::finishLoading(quint64 load, std::shared_ptr<store::PreparedList> rows,
                                         const QString &failure)
{
    if (load != m_loadsStarted || !isLoadingStoredTranscript())
        return; // cleared since
    const store::Ref<Chat> record = m_hooks.chat();
    if (record && !record->isDeleted()) {
        if (!failure.isEmpty()) {
            // Only failures count towards the limit, not rereads after a change. If the limit were
            // 3, failures 1 and 2 would start another read and failure 3 would go on to the direct
            // read below.
            if (++m_loadFailures < maxLoadAttempts) {
                log(QStringLiteral(" could not read the stored messages in the background (") + failure
                    + QStringLiteral("); reading them again"));
                readStoredMessages(load, record->key());
                return;
            }
            log(QStringLiteral(" could not read the stored messages in the background (") + failure
                + QStringLiteral("); reading them here"));
        } else if (!store::isListLoaded(*record, Chat::Fields::messages)
                   && !store::adoptList(m_context, record, std::move(*rows))) {
            // Another writer changed this chat's messages while they were read. Read again there,
            // however long it takes: here the window would wait for the whole transcript.
            log(QStringLiteral(" the stored messages changed while they were read (read %1); reading them again")
                    .arg(m_loadAttempts));
            readStoredMessages(load, record->key());
            return;
        }
    }
    // The load is marked as ended before the rows are taken, so the callbacks that follow no
    // longer see it as running.
    m_loadsEnded = load;
    if (record && !record->isDeleted())
        takeStoredMessages(record);
    if (m_hooks.announceLoaded)
        m_hooks.announceLoaded();
}

// Counts in the store without loading the rows. Thinking rows are left out because
// takeStoredMessages drops them, so a chat holding nothing but leftover indicators gives false.
bool ChatTranscriptWriter::hasUnloadedMessages() const
{
    if (!isLoadingStoredTranscript())
        return false;
    const store::Ref<Chat> record = m_hooks.chat();
    if (!record)
        return false;
    return m_context.fetchCount(store::FetchDescriptor<Message>(
               Message::Keys::chat == record && Message::Keys::role != MessageRole::thinking))
        > 0;
}

void ChatTranscriptWriter::takeStoredMessages(const store::Ref<Chat> &record)
{
    // Messages appended while the stored ones were read (the tool's first indicator) are already
    // in the list; they follow the stored ones.
    std::unordered_set<const Message *> listed;
    for (const store::Ref<Message> &message : m_messages)
        listed.insert(message.get());
    std::vector<store::Ref<Message>> kept;
    std::vector<store::Ref<Message>> thinking;
    for (const store::Ref<Message> &message : record->messages().toVector()) {
        // The record also holds the rows appended during the read. Without this test they would
        // appear twice, and a live indicator would be deleted with the leftover ones.
        if (listed.count(message.get()))
            continue;
        if (message->role() == MessageRole::thinking)
            thinking.push_back(message);
        else
            kept.push_back(message);
    }
    // An indicator left by a run that ended without removing it is not part of the transcript.
    for (const store::Ref<Message> &message : thinking) {
        record->messages().remove(message);
        try {
            m_context.remove(message);
        } catch (const std::exception &error) {
            log(QStringLiteral(" could not delete a leftover thinking row: ") + QString::fromUtf8(error.what()));
        }
    }
    // Stored rows at 10:02 and 10:01 with a live indicator already listed end up as 10:01, 10:02,
    // indicator. Rows with equal times keep the record's order.
    std::stable_sort(kept.begin(), kept.end(), [](const store::Ref<Message> &a, const store::Ref<Message> &b) {
        return a->timestamp() < b->timestamp();
    });
    // Covers the stored rows only; those appended during the read are added afterwards and may
    // still be in progress.
    for (const store::Ref<Message> &message : kept)
        if (!message->isComplete())
            message->setIsComplete(true);
    // Taken before the live rows are added, so the log counts stored rows alone.
    const size_t stored = kept.size();
    kept.insert(kept.end(), m_messages.begin(), m_messages.end());
    m_messages = std::move(kept);
    notifyChanged();
    log(QStringLiteral(" loaded %1 stored messages (%2 thinking rows dropped)")
            .arg(stored)
            .arg(thinking.size()));
    save(QStringLiteral("loadStoredTranscript"));
}

namespace {

// What the chat tells the user. A file that cannot be written is described by the store as its
// statement followed by SQLite's own words ("database or disk is full"); those words are the reason.
QString failureReason(const store::StoreError &error)
{
    switch (error.kind()) {
    case store::StoreError::Kind::Io:
        // Keeps what follows the last ": ", so "insert failed: disk full" becomes "disk full"; a
        // description without that separator is kept whole.
        return error.description().section(QStringLiteral(": "), -1).trimmed();
    case store::StoreError::Kind::Busy:
        return QStringLiteral("another program is writing to Corvane's data");
    default:
        return error.description();
    }
}

} // namespace

// Reports a failed save through its result instead of letting the exception out. True means that
// this save went through and no failure reason is left, so the result is also false while messages
// wait for the chat's record.
bool ChatTranscriptWriter::save(const QString &caller)
{
    ++m_saveCount;
    bool saved = true;
    try {
        m_context.save();
        m_unexpectedFailure.reset();
    } catch (const std::exception &error) {
        const qint64 now = clock().monotonicMs();
        // Repeated failures within the interval are not logged again, since streaming can call
        // this often.
        if (!m_lastSaveErrorTime || now - *m_lastSaveErrorTime > saveErrorLogIntervalMs) {
            m_lastSaveErrorTime = now;
            log(QStringLiteral(" save failed in %1: %2").arg(caller, QString::fromUtf8(error.what())));
        }
        // A StoreError is not kept here because updateSaveFailure gets it from the context's
        // writeFailure(). Other exceptions would be lost, so their text stays until a save
        // succeeds.
        if (!dynamic_cast<const store::StoreError *>(&error))
            m_unexpectedFailure = QString::fromUtf8(error.what());
        saved = false;
    }
    updateSaveFailure();
    return saved && !m_saveFailure.peek();
}

// Chooses one reason in a fixed order: an unexpected exception, then this context's write failure,
// then messages waiting for the chat's record. When none applies, the stored reason is cleared.
void ChatTranscriptWriter::updateSaveFailure()
{
    std::optional<QString> reason = m_unexpectedFailure;
    bool anotherProgram = false;
    if (const std::optional<store::StoreError> failure = m_context.writeFailure(); failure && !reason) {
        reason = failureReason(*failure);
        anotherProgram = failure->kind() == store::StoreError::Kind::Busy;
    }
    if (!reason && !m_unattached.empty()) {
        // Its record is still to be saved by the context that made it, the main one as a rule.
        const std::optional<store::StoreError> chatFailure = m_context.container().mainContext().writeFailure();
        reason = chatFailure ? failureReason(*chatFailure) : QStringLiteral("the chat itself is not stored yet");
        anotherProgram = chatFailure && chatFailure->kind() == store::StoreError::Kind::Busy;
    }
    if (m_saveFailure.peek() && !reason)
        log(QStringLiteral(" saved what earlier saves could not store"));
    // Set before the reason, so that code reacting to a change of m_saveFailure finds the matching
    // flag.
    m_saveWaitsForAnotherProgram = anotherProgram;
    m_saveFailure.set(reason);
}

// Limits how often streamed text is saved. If the window were 1000 ms and the last save at 5000, a
// call at 5300 would schedule a save 700 ms later, and a call at 5600 would rely on that one. The
// first call of all saves at once.
void ChatTranscriptWriter::deferredSave()
{
    const qint64 now = clock().monotonicMs();
    const qint64 elapsed = m_lastSaveTime ? now - *m_lastSaveTime : saveThrottleMs;
    if (elapsed >= saveThrottleMs) {
        // A scheduled save that is due but has not run yet would only repeat this one.
        m_pendingSaveWorkItem.reset();
        m_lastSaveTime = now;
        ++m_deferredSaveCount;
        save(QStringLiteral("deferredSave"));
        return;
    }
    // The window's end does not move with later updates, so a scheduled save already covers them.
    if (hasPendingSave())
        return;
    m_pendingSaveWorkItem = clock().schedule(saveThrottleMs - elapsed, &m_owner, [this] {
        // The next window starts when the scheduled save really runs, which may be later than
        // planned.
        m_lastSaveTime = clock().monotonicMs();
        m_pendingSaveWorkItem.reset();
        ++m_deferredSaveCount;
        save(QStringLiteral("deferredSave"));
    });
}

// Saves now in place of a scheduled save. m_lastSaveTime stays as it is, so the throttle window
// still counts from the last deferred save.
void ChatTranscriptWriter::flushSave()
{
    m_pendingSaveWorkItem.reset();
    save(QStringLiteral("flushSave"));
}

bool ChatTranscriptWriter::hasPendingSave() const
{
    return m_pendingSaveWorkItem && m_pendingSaveWorkItem->isActive();
}

// Drops the scheduled save without running it; the changes stay in the context until another save.
void ChatTranscriptWriter::cancelPendingSave()
{
    m_pendingSaveWorkItem.reset();
}

} // namespace corvane
