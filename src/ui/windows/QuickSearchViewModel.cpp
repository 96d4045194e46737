#include "ui/windows/QuickSearchViewModel.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunOn.h"
#include "platform/Text.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StatementInterrupt.h"

#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace corvane {

namespace {

constexpr int kRecentWorkspaces = 15;
constexpr int kWorkspacesInAll = 5;
constexpr int kMessagesInAll = 15;
constexpr int kMessageLimit = 20;
// Messages are read newest first in pages, so a common query stops after a few pages.
constexpr int kMessagePage = 2000;

const QString kArchived = QStringLiteral("archived");

bool superseded(const std::atomic<quint64> *generation, quint64 own)
{
    return generation && generation->load() != own;
}

bool nameMatches(const QString &name, const QString &query)
{
    return name.contains(query, Qt::CaseInsensitive);
}

// Every read of a search (the fetch and each workspace's project and chats) may find the search
// superseded: it then ends with nothing, and that is no failure to report.
std::vector<WorkspaceSearchResult> searchWorkspaces(store::ModelContext &context, const QString &query,
                                                    const std::atomic<quint64> *generation, quint64 own)
{
    std::vector<WorkspaceSearchResult> out;
    try {
        const std::vector<store::Ref<Workspace>> workspaces = context.fetch(
            store::FetchDescriptor<Workspace>({}, { Workspace::Keys::updatedAtStorage.descending() }));
        for (const auto &workspace : workspaces) {
            if (superseded(generation, own))
                return {};
            if (workspace->statusRaw() == kArchived)
                continue;
            const auto project = workspace->project();
            if (query.isEmpty()) {
                if (int(out.size()) >= kRecentWorkspaces)
                    break;
            } else if (!nameMatches(workspace->name(), query)
                       && !(project && nameMatches(project->name(), query))) {
                continue;
            }
            WorkspaceSearchResult result;
            result.id = workspace->id();
            result.workspaceName = workspace->name();
            result.projectName = project ? project->name() : QStringLiteral("No Project");
            result.chatCount = int(workspace->chats().size());
            result.updatedAt = workspace->updatedAtStorage().value_or(workspace->createdAt());
            result.gitBranch = workspace->gitBranch();
            out.push_back(std::move(result));
        }
    } catch (const store::StoreError &error) {
        if (error.kind() == store::StoreError::Kind::Interrupted || superseded(generation, own))
            return {};
        clog("QuickSearch") << "Workspaces could not be read:" << error.description();
    }
    return out;
}

std::vector<MessageSearchResult> searchMessages(store::ModelContainer &container, const QString &query,
                                                const std::atomic<quint64> *generation, quint64 own)
{
    std::vector<MessageSearchResult> out;
    // Newest first, a page at a time, each page starting where the last one ended (by time stamp,
    // with the messages of the last time stamp seen so far skipped): an offset would walk every
    // message before the page again.
    std::optional<QDateTime> boundary;
    QSet<QUuid> seenAtBoundary;
    // Set while more than a page of messages share the boundary's time: they are read by offset
    // within that time stamp alone.
    bool inTie = false;
    for (;;) {
        if (superseded(generation, own))
            return {};
        // A context per page, so that the records of pages done with are let go.
        std::unique_ptr<store::ModelContext> context;
        std::vector<store::Ref<Message>> page;
        try {
            context = container.newContext();
            // SQLite picks the matching texts itself: no record is made for a message that misses.
            store::Predicate<Message> where = Message::Keys::contentType == MessageContentType::text
                && Message::Keys::role.in({ MessageRole::user, MessageRole::assistant })
                && Message::Keys::content.containsText(query);
            int offset = 0;
            if (boundary && inTie) {
                where = where && Message::Keys::timestamp == *boundary;
                offset = int(seenAtBoundary.size());
            } else if (boundary) {
                where = where && Message::Keys::timestamp <= *boundary;
            }
            page = context->fetch(store::FetchDescriptor<Message>(
                where, { Message::Keys::timestamp.descending() }, kMessagePage, offset));
        } catch (const store::StoreError &error) {
            if (error.kind() == store::StoreError::Kind::Interrupted)
                return {};
            clog("QuickSearch") << "Messages could not be read:" << error.description();
            return out;
        }
        int fresh = 0;
        for (const auto &message : page) {
            const QDateTime at = message->timestamp();
            if (boundary && at == *boundary && seenAtBoundary.contains(message->id()))
                continue;
            ++fresh;
            if (!boundary || at != *boundary) {
                boundary = at;
                seenAtBoundary.clear();
            }
            seenAtBoundary.insert(message->id());
            const auto chat = message->chat();
            if (!chat || chat->statusRaw() == kArchived)
                continue;
            MessageSearchResult result;
            result.id = message->id();
            result.chatId = chat->id();
            result.chatName = chat->name();
            Snippet snippet = QuickSearchViewModel::makeSnippet(message->content(), query);
            result.snippet = std::move(snippet.text);
            result.matchRange = snippet.matchRange;
            result.timestamp = message->timestamp();
            out.push_back(std::move(result));
            if (int(out.size()) >= kMessageLimit)
                return out;
        }
        if (inTie) {
            // The tie is read through; the next page starts below its time stamp.
            if (int(page.size()) < kMessagePage) {
                inTie = false;
                const QDateTime below = *boundary;
                boundary = below.addMSecs(-1);
                seenAtBoundary.clear();
            }
            continue;
        }
        if (int(page.size()) < kMessagePage)
            return out;
        // A whole page of one time stamp, all seen: read the rest of it by offset.
        if (fresh == 0)
            inTie = true;
    }
}

} // namespace

QString SearchResult::id() const
{
    const QUuid &uuid = kind == Kind::workspace ? workspace.id : message.id;
    const QString text = uuid.toString(QUuid::WithoutBraces).toUpper();
    return (kind == Kind::workspace ? QStringLiteral("ws-") : QStringLiteral("msg-")) + text;
}

// Never destroyed and never waited for: a palette that closes lets its search stop by itself.
// Two threads, so a new search never queues behind one that is stopping.
QThreadPool &QuickSearchViewModel::searchThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return *pool;
}

QuickSearchViewModel::QuickSearchViewModel(std::shared_ptr<store::ModelContainer> container, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_clock(&Clock::system())
    , m_generation(std::make_shared<std::atomic<quint64>>(0))
{
}

QuickSearchViewModel::~QuickSearchViewModel()
{
    // A search still walking the store stops at once, on its own thread.
    ++*m_generation;
}

void QuickSearchViewModel::setClock(Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
}

void QuickSearchViewModel::setSearchText(const QString &text)
{
    if (text != m_searchText.peek())
        m_pendingChoice.reset();
    m_searchText.set(text);
    searchTextDidChange();
}

void QuickSearchViewModel::setFilterMode(SearchFilterMode mode)
{
    if (mode != m_filterMode.peek())
        m_pendingChoice.reset();
    m_filterMode.set(mode);
    performSearch();
}

QuickSearchViewModel::ResultsKey QuickSearchViewModel::currentKey() const
{
    return { m_searchText.get().trimmed(), m_filterMode.get() };
}

bool QuickSearchViewModel::resultsAreCurrent() const
{
    const auto &key = m_resultsKey.get();
    return m_pending.get() == 0 && key && *key == currentKey();
}

std::optional<SearchResult> QuickSearchViewModel::selectedResult() const
{
    const auto &results = m_results.get();
    const int index = m_selectedIndex.get();
    if (index < 0 || index >= int(results.size()))
        return std::nullopt;
    return results[size_t(index)];
}

void QuickSearchViewModel::searchTextDidChange()
{
    m_debounce.reset();
    const QString trimmed = m_searchText.peek().trimmed();
    if (!trimmed.isEmpty() && m_filterMode.peek() != SearchFilterMode::workspaces) {
        QPointer<QuickSearchViewModel> self(this);
        m_debounce = m_clock->schedule(debounceMs, this, [self] {
            if (self)
                self->performSearch();
        });
        return;
    }
    performSearch();
}

void QuickSearchViewModel::performSearch()
{
    const quint64 generation = ++*m_generation;
    m_pending.set(m_pending.peek() + 1);
    runSearch(m_searchText.peek().trimmed(), m_filterMode.peek(), generation);
}

QCoro::Task<> QuickSearchViewModel::runSearch(QString query, SearchFilterMode mode, quint64 generation)
{
    QPointer<QuickSearchViewModel> self(this);
    auto job = [container = m_container, query, mode, counter = m_generation, generation]() {
        return search(*container, query, mode, counter.get(), generation);
    };
    auto task = runOn(searchThreads(), std::move(job));
    std::vector<SearchResult> results;
    try {
        results = co_await std::move(task);
    } catch (const std::exception &error) {
        // Counted as done all the same: the palette never stays "searching" for a search that ended.
        clog("QuickSearch") << "The search failed:" << error.what();
    }
    if (!self)
        co_return;
    // Only the newest search shows; an older one that ends late is dropped.
    if (generation != m_generation->load()) {
        m_pending.set(m_pending.peek() - 1);
        settlePendingChoice();
        co_return;
    }
    showResults(std::move(results));
    m_resultsKey.set(ResultsKey { query, mode });
    m_pending.set(m_pending.peek() - 1);
    settlePendingChoice();
}

void QuickSearchViewModel::chooseFirstHitWhenSearched()
{
    m_pendingChoice = currentKey();
    // The pause is for keystrokes to come: after Return there are none to wait for.
    if (m_debounce && m_debounce->isActive()) {
        m_debounce.reset();
        performSearch();
        return;
    }
    settlePendingChoice();
}

void QuickSearchViewModel::settlePendingChoice()
{
    if (!m_pendingChoice || !resultsAreCurrent() || *m_pendingChoice != currentKey())
        return;
    m_pendingChoice.reset();
    const auto &results = m_results.peek();
    // A search that found nothing leaves nothing to open, as a Return on no hits does.
    if (!results.empty())
        emit pendingChoiceFound(results.front());
}

std::vector<SearchResult> QuickSearchViewModel::search(store::ModelContainer &container, const QString &query,
                                                       SearchFilterMode mode,
                                                       const std::atomic<quint64> *generation, quint64 own)
{
    std::vector<SearchResult> results;
    // One that a newer search overtook while it waited for a thread never starts.
    if (superseded(generation, own))
        return results;
    // A newer search stops this one inside its statement, not only between pages.
    const store::StatementInterrupt interrupt([generation, own] { return superseded(generation, own); });
    std::unique_ptr<store::ModelContext> context;
    try {
        context = container.newContext();
    } catch (const store::StoreError &error) {
        clog("QuickSearch") << "The store could not be opened for a search:" << error.description();
        return results;
    }
    if (mode == SearchFilterMode::all || mode == SearchFilterMode::workspaces) {
        std::vector<WorkspaceSearchResult> workspaces = searchWorkspaces(*context, query, generation, own);
        if (superseded(generation, own))
            return {};
        if (mode == SearchFilterMode::all && !query.isEmpty() && int(workspaces.size()) > kWorkspacesInAll)
            workspaces.resize(kWorkspacesInAll);
        for (auto &workspace : workspaces)
            results.push_back(SearchResult::of(std::move(workspace)));
    }
    if (!query.isEmpty() && (mode == SearchFilterMode::all || mode == SearchFilterMode::messages)) {
        std::vector<MessageSearchResult> messages;
        try {
            messages = searchMessages(container, query, generation, own);
        } catch (const store::StoreError &error) {
            if (error.kind() == store::StoreError::Kind::Interrupted || superseded(generation, own))
                return {};
            clog("QuickSearch") << "Messages could not be read:" << error.description();
        }
        if (mode == SearchFilterMode::all && int(messages.size()) > kMessagesInAll)
            messages.resize(kMessagesInAll);
        for (auto &message : messages)
            results.push_back(SearchResult::of(std::move(message)));
    }
    return results;
}

void QuickSearchViewModel::showResults(std::vector<SearchResult> results)
{
    m_results.edit([&results](std::vector<SearchResult> &current) {
        current = std::move(results);
        return true;
    });
    m_selectedIndex.set(0);
    m_resultsKey.set(ResultsKey { m_searchText.peek().trimmed(), m_filterMode.peek() });
}

void QuickSearchViewModel::moveSelectionUp()
{
    m_pendingChoice.reset();
    if (m_selectedIndex.peek() >= 1)
        m_selectedIndex.set(m_selectedIndex.peek() - 1);
}

void QuickSearchViewModel::moveSelectionDown()
{
    m_pendingChoice.reset();
    if (m_selectedIndex.peek() < int(m_results.peek().size()) - 1)
        m_selectedIndex.set(m_selectedIndex.peek() + 1);
}

void QuickSearchViewModel::cycleFilterMode()
{
    switch (m_filterMode.peek()) {
    case SearchFilterMode::all:
        setFilterMode(SearchFilterMode::workspaces);
        break;
    case SearchFilterMode::workspaces:
        setFilterMode(SearchFilterMode::messages);
        break;
    case SearchFilterMode::messages:
        setFilterMode(SearchFilterMode::all);
        break;
    }
}

Snippet QuickSearchViewModel::makeSnippet(const QString &content, const QString &query, int contextLength)
{
    Snippet snippet;
    const int match = query.isEmpty() ? -1 : int(content.indexOf(query, 0, Qt::CaseInsensitive));
    if (match < 0) {
        snippet.text = content.left(characterBoundary(content, contextLength, false));
        snippet.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return snippet;
    }
    const int n = int(query.size());
    const int start = characterBoundary(content, std::max(0, match - (contextLength - n) / 2), false);
    const int end = characterBoundary(content, std::min(int(content.size()), start + contextLength), false);
    QString text = content.mid(start, end - start);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    int lower = match - start;
    if (start > 0) {
        text.prepend(QStringLiteral("..."));
        lower += 3;
    }
    if (end < content.size())
        text.append(QStringLiteral("..."));
    // A query longer than the context puts the match's start before the window: clamp at 0.
    const int upper = std::clamp(lower + n, 0, int(text.size()));
    lower = std::clamp(lower, 0, upper);
    snippet.text = text;
    snippet.matchRange = std::make_pair(lower, upper);
    return snippet;
}

} // namespace corvane
