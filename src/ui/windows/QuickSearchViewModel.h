#pragma once

#include "platform/ObservedValue.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace corvane {

class Clock;
class TimerHandle;

namespace store {
class ModelContainer;
}

enum class SearchFilterMode { all, workspaces, messages };

struct WorkspaceSearchResult {
    QUuid id;
    QString workspaceName;
    QString projectName;
    int chatCount = 0;
    QDateTime updatedAt;
    std::optional<QString> gitBranch;
    bool operator==(const WorkspaceSearchResult &other) const = default;
};

struct MessageSearchResult {
    QUuid id;
    QUuid chatId;
    QString chatName;
    QString snippet;
    // Offsets of the match in `snippet`, lower inclusive, upper exclusive.
    std::optional<std::pair<int, int>> matchRange;
    QDateTime timestamp;
    bool operator==(const MessageSearchResult &other) const = default;
};

// One hit: a workspace or a message.
struct SearchResult {
    enum class Kind { workspace, message };
    Kind kind = Kind::workspace;
    WorkspaceSearchResult workspace;
    MessageSearchResult message;

    static SearchResult of(WorkspaceSearchResult result)
    {
        return { Kind::workspace, std::move(result), {} };
    }
    static SearchResult of(MessageSearchResult result) { return { Kind::message, {}, std::move(result) }; }
    // "ws-" or "msg-" and the record's id, upper case.
    QString id() const;
    bool operator==(const SearchResult &other) const = default;
};

struct Snippet {
    QString text;
    std::optional<std::pair<int, int>> matchRange;
};

// The quick-search palette's state: the query, the filter, the hits and the highlighted row.
// Searches run on search threads, each in a context of its own; a newer search stops the older
// ones at once and only the newest one's hits are shown. Nothing here ever waits for a search.
// Main thread only.
class QuickSearchViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int debounceMs = 150;
    static constexpr int snippetContext = 120;
    // The threads searches run on.
    static QThreadPool &searchThreads();

    explicit QuickSearchViewModel(std::shared_ptr<store::ModelContainer> container,
                                  QObject *parent = nullptr);
    ~QuickSearchViewModel() override;

    // The debounce runs on this clock (the system's by default).
    void setClock(Clock *clock);

    const QString &searchText() const { return m_searchText.get(); }
    // Every assignment searches again: at once when the query is blank or only workspaces are
    // searched, else after a pause.
    void setSearchText(const QString &text);
    SearchFilterMode filterMode() const { return m_filterMode.get(); }
    // Every assignment searches again at once.
    void setFilterMode(SearchFilterMode mode);
    const std::vector<SearchResult> &results() const { return m_results.get(); }
    int selectedIndex() const { return m_selectedIndex.get(); }
    void setSelectedIndex(int index) { m_selectedIndex.set(index); }
    std::optional<SearchResult> selectedResult() const;
    // Whether a search has been asked for and its hits have not arrived yet.
    bool isSearching() const { return m_pending.get() > 0; }
    // Whether the hits shown are those of the query and filter as they are now: not while a
    // newer search waits for its pause or its hits.
    bool resultsAreCurrent() const;

    void performSearch();
    // Return pressed while the hits of the text as it stands are still to come: the first hit of
    // the search for exactly that text and filter is chosen when it ends (pendingChoiceFound). A
    // pause still running is cut short. Any change of the text or the filter, a move of the
    // highlight or cancelPendingChoice() forgets it.
    void chooseFirstHitWhenSearched();
    void cancelPendingChoice() { m_pendingChoice.reset(); }
    bool hasPendingChoice() const { return m_pendingChoice.has_value(); }
    // Puts hits in place as a search does (for the gallery and benchmarks).
    void showResults(std::vector<SearchResult> results);
    void moveSelectionUp();
    void moveSelectionDown();
    void cycleFilterMode();

    // The excerpt of `content` around the first match of the (trimmed) query, in any case; cut
    // between characters, never inside one.
    static Snippet makeSnippet(const QString &content, const QString &query,
                               int contextLength = snippetContext);
    // The whole search, for one context on the calling thread; a generation other than `own`
    // ends it at once. The query matches in any case, one folding for every field.
    static std::vector<SearchResult> search(store::ModelContainer &container, const QString &query,
                                            SearchFilterMode mode,
                                            const std::atomic<quint64> *generation = nullptr,
                                            quint64 own = 0);

signals:
    // The hit a Return waited for, as its search ended.
    void pendingChoiceFound(const corvane::SearchResult &result);

private:
    // The query and filter a set of hits answers.
    using ResultsKey = std::pair<QString, SearchFilterMode>;
    ResultsKey currentKey() const;
    void searchTextDidChange();
    // Acts on a waiting Return once the hits shown answer its text.
    void settlePendingChoice();
    QCoro::Task<> runSearch(QString query, SearchFilterMode mode, quint64 generation);

    std::shared_ptr<store::ModelContainer> m_container;
    Clock *m_clock;
    ObservedValue<QString> m_searchText;
    ObservedValue<SearchFilterMode> m_filterMode { SearchFilterMode::all };
    ObservedValue<std::vector<SearchResult>> m_results;
    ObservedValue<int> m_selectedIndex { 0 };
    ObservedValue<int> m_pending { 0 };
    ObservedValue<std::optional<ResultsKey>> m_resultsKey;
    std::unique_ptr<TimerHandle> m_debounce;
    std::optional<ResultsKey> m_pendingChoice;
    std::shared_ptr<std::atomic<quint64>> m_generation;
};

} // namespace corvane
