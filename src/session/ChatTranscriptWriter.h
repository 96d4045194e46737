#pragma once

#include "model/Message.h"
#include "platform/ObservableSource.h"
#include "platform/ObservedValue.h"
#include "platform/store/ModelContainer.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QFutureWatcherBase;
class QObject;

namespace corvane {

class Chat;
class Clock;
class TimerHandle;
namespace store {
class PreparedList;
}

// The transcript of one session: the messages appended during its life in append order, the rows
// a turn streams into (thinking, response, tool and subagent rows), and the saves of the store,
// at once or through a throttle. Main thread only. It knows nothing of agents: the owner tells it
// where the chat record is, which clock to use, and how to announce a change to the views.
class ChatTranscriptWriter
{
public:
    // Saves of streamed text are at most this far apart.
    static constexpr qint64 saveThrottleMs = 2500;
    // A reply this long hands what its turn freed back to the system once it closes.
    static constexpr qsizetype largeReplyLength = 1 << 20;
    // A failed save is logged at most once in this interval.
    static constexpr qint64 saveErrorLogIntervalMs = 5000;

    struct Hooks {
        // The chat record the messages belong to; null while there is none.
        std::function<store::Ref<Chat>()> chat;
        std::function<Clock &()> clock;
        std::function<void(const QString &)> log;
        // Called once the list changed or one message's content grew; the owner tells the views later.
        std::function<void()> announceChanged;
        std::function<void(const QUuid &)> announceUpdated;
        // Called once a read started by startLoadingStoredTranscript has filled the list.
        std::function<void()> announceLoaded;
    };

    // `owner` bounds the life of the throttle's timer; `context` is the session's own.
    ChatTranscriptWriter(QObject &owner, store::ModelContext &context, Hooks hooks);
    ~ChatTranscriptWriter();
    ChatTranscriptWriter(const ChatTranscriptWriter &) = delete;
    ChatTranscriptWriter &operator=(const ChatTranscriptWriter &) = delete;

    // The list, read by a view: the read registers with trackAccess.
    const std::vector<store::Ref<Message>> &messages() const
    {
        m_source.access();
        return m_messages;
    }
    // The list, read by the session's own logic: registers nothing.
    const std::vector<store::Ref<Message>> &peekMessages() const { return m_messages; }
    void notifyChanged() { m_source.notifyChanged(); }

    store::Ref<Message> currentThinkingMessage() const { return m_currentThinkingMessage; }
    store::Ref<Message> currentToolMessage() const { return m_currentToolMessage; }
    store::Ref<Message> currentResponseMessage() const { return m_currentResponseMessage; }
    void setCurrentToolMessage(store::Ref<Message> message) { m_currentToolMessage = std::move(message); }
    void clearCurrentMessages();

    store::Ref<Message> makeMessage(MessageRole role, const QString &content, MessageContentType type,
                                    const std::optional<QString> &toolName = std::nullopt,
                                    const std::optional<QByteArray> &metadata = std::nullopt,
                                    bool isComplete = false) const;

    // Appends to the list and to the chat record (which is saved); an open thinking row stays last.
    void appendMessage(const store::Ref<Message> &message);
    void addSystemMessage(const QString &text);
    // Takes a transient message out of the list, the chat and the store.
    bool dropMessage(const store::Ref<Message> &message, const QString &caller);
    void showInitializingIndicator();
    void removeInitializingIndicator();
    void showThinkingIndicator();
    // Ends the wait the dots show, and with it any notice of the tool's trouble during it.
    void removeThinkingMessage();
    // The tool's passing state during a turn (a retry while it cannot reach its service): one
    // line, replaced as it changes.
    void showNotice(const QString &text);
    void removeNotice();
    store::Ref<Message> currentNotice() const { return m_noticeMessage; }

    // A chunk of the agent's reply: grows the open response row (saved through the throttle; a new
    // block starts a new paragraph there), or opens one.
    void streamText(const QString &text, bool newBlock = false);
    void closeResponseMessage();
    // Marks every tool row still running as complete (see completeToolRow).
    void completeOpenToolMessages();
    // Marks a running tool row as complete. A question's call the user did not answer reads as not
    // answered, whatever ended it (the tool gone, a stop, the turn's end, a dismissal).
    void completeToolRow(Message &row) const;
    // The user's answer to the open question went to the tool: its call completes as done.
    void markQuestionAnswered();
    bool isUnansweredQuestion(const Message &row) const;

    // Tool rows of the turn by tool-use id.
    void rememberToolRow(const QString &toolUseId, const store::Ref<Message> &message)
    {
        m_toolMessagesByUseId[toolUseId] = message;
    }
    void forgetToolRow(const QString &toolUseId) { m_toolMessagesByUseId.erase(toolUseId); }
    void forgetToolRows() { m_toolMessagesByUseId.clear(); }
    // Takes out of the transcript the row a permission card replaces: the row of `toolUseId` when
    // it is known, else the current row of a tool named `toolName`. Answers the use id of that row
    // when it is known.
    QString takeToolRow(const QString &toolUseId, const QString &toolName, const QString &caller);

    // Subagent cards of the turn by tool-use id.
    void addSubagentCard(const QString &toolUseId, const store::Ref<Message> &card)
    {
        m_activeSubagentMessages[toolUseId] = card;
    }
    store::Ref<Message> takeSubagentCard(const QString &toolUseId);
    void completeSubagentCards();
    int activeSubagentCount() const { return int(m_activeSubagentMessages.size()); }

    // Forgets the list and every row of the turn; the store keeps what it holds.
    void clear();

    // Fills an empty list from the chat's stored messages; see ChatSession::loadStoredTranscript.
    bool loadStoredTranscript();
    // The same with the stored rows read on a worker thread; see
    // ChatSession::startLoadingStoredTranscript.
    bool startLoadingStoredTranscript();
    bool isLoadingStoredTranscript() const { return m_loadsStarted != m_loadsEnded; }
    // Stored messages the loading read will add, other than leftover thinking rows: counted
    // from the store while it runs, else none. Throws StoreError.
    bool hasUnloadedMessages() const;

    // Saving: at once, through the throttle, and flushing the throttle. A failed save keeps the
    // changes, which the context saves again by itself; `save` answers whether this one stored
    // everything (a very long reply's text as queued for the store's writer: see
    // store::ModelContext::save), and false while the store's writer waits for another program.
    bool save(const QString &caller);
    void deferredSave();
    void flushSave();
    bool hasPendingSave() const;
    void cancelPendingSave();
    // Why what the list shows is not all stored, until it is: a save failed, a save waits for
    // another program that holds the store, or the chat's record is not there to hold the
    // messages (a view's read registers with trackAccess).
    const std::optional<QString> &saveFailure() const { return m_saveFailure.get(); }
    // Whether saveFailure() is another program holding the store.
    bool saveWaitsForAnotherProgram() const { return m_saveWaitsForAnotherProgram; }
    int saveCount() const { return m_saveCount; }
    int deferredSaveCount() const { return m_deferredSaveCount; }

private:
    Clock &clock() const { return m_hooks.clock(); }
    // Takes the chat's loaded collection into the list: stored messages first, in time order,
    // then those appended while it was read.
    void takeStoredMessages(const store::Ref<Chat> &record);
    void readStoredMessages(quint64 load, const store::RecordKey &owner);
    void finishLoading(quint64 load, std::shared_ptr<store::PreparedList> rows, const QString &failure);
    // Reads that fail are made again this often before the list is read on the main thread. One
    // that another writer made stale is made again until one holds.
    static constexpr int maxLoadAttempts = 3;
    void log(const QString &text) const { m_hooks.log(text); }
    void updateSaveFailure();
    // Puts the messages appended while the chat's record could not be found into it.
    void attachWaitingMessages(const store::Ref<Chat> &chatRecord);
    void recordActivity(const store::Ref<Chat> &chatRecord, const store::Ref<Message> &message);

    QObject &m_owner;
    store::ModelContext &m_context;
    Hooks m_hooks;
    ObservableSource m_source;

    std::vector<store::Ref<Message>> m_messages;
    store::Ref<Message> m_currentThinkingMessage;
    store::Ref<Message> m_currentToolMessage;
    store::Ref<Message> m_currentResponseMessage;
    store::Ref<Message> m_initializingMessage;
    store::Ref<Message> m_noticeMessage;
    std::map<QString, store::Ref<Message>> m_activeSubagentMessages;
    std::map<QString, store::Ref<Message>> m_toolMessagesByUseId;
    std::set<QUuid> m_answeredQuestions;
    std::optional<QDate> m_lastRecordedActivityDay;

    std::unique_ptr<TimerHandle> m_pendingSaveWorkItem;
    std::optional<qint64> m_lastSaveTime;
    std::optional<qint64> m_lastSaveErrorTime;
    ObservedValue<std::optional<QString>> m_saveFailure;
    bool m_saveWaitsForAnotherProgram = false;
    std::optional<QString> m_unexpectedFailure; // a save that failed other than in the store
    store::ObservationToken m_writeState;
    // Shown, not stored yet: appended while the chat's record was not in the context (its own
    // save may still be waiting). They join it once a save of it arrives.
    std::vector<store::Ref<Message>> m_unattached;
    store::ObservationToken m_chatArrivals;
    int m_saveCount = 0;
    int m_deferredSaveCount = 0;
    QPointer<QFutureWatcherBase> m_readWatcher;
    quint64 m_loadsStarted = 0;
    quint64 m_loadsEnded = 0;
    int m_loadAttempts = 0; // reads made for the current load
    int m_loadFailures = 0;
};

} // namespace corvane
