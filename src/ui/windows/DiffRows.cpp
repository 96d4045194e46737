/*
 * Compares two texts line by line and lays the result out as aligned rows for two panes. Lines
 * become integer ids, those present on one side only are marked at once, and a divide-and-conquer
 * walk over the rest marks what else must go. The marks are two arrays of flags, one per side, and
 * a last pass turns them into numbered rows. A cancelled walk yields no rows. A separate lookup
 * maps file extensions to highlighter languages.
 */
#include "ui/windows/DiffRows.h"

#include <QFileInfo>
#include <QHash>

#include <array>
#include <optional>

namespace corvane {

namespace {

// Lines as numbers: equal lines get equal ids, so the walk compares integers.
struct InternedLines {
    std::vector<int> a;
    std::vector<int> b;
};

// Both sides share one table, so an id means the same text in either vector. Ids count up from 0
// in order of first appearance: head x, y, x and working y, z become 0, 1, 0 and 1, 2.
InternedLines intern(const QStringList &headLines, const QStringList &workingLines)
{
    QHash<QString, int> ids;
    ids.reserve(int(headLines.size() + workingLines.size()));
    InternedLines out;
    out.a.reserve(size_t(headLines.size()));
    out.b.reserve(size_t(workingLines.size()));
    const auto idOf = [&ids](const QString &line) {
        const auto found = ids.constFind(line);
        return found != ids.constEnd() ? *found : ids.insert(line, int(ids.size())).value();
    };
    for (const QString &line : headLines)
        out.a.push_back(idOf(line));
    for (const QString &line : workingLines)
        out.b.push_back(idOf(line));
    return out;
}

// The shortest edit script in linear space: Myers' divide and conquer on the middle snake. The
// greedy walk's saved fronts grow with the square of the edits; this keeps two fronts.
class LinearDiff
{
public:
    // Keeps references, not copies: the four vectors must outlive the object, and both flag
    // vectors must already be zeroed and as long as their line vectors, since the walk only writes
    // ones.
    LinearDiff(const std::vector<int> &a, const std::vector<int> &b, std::vector<char> &removed,
               std::vector<char> &inserted, const std::atomic_bool *cancelled)
        : m_a(a)
        , m_b(b)
        , m_removed(removed)
        , m_inserted(inserted)
        , m_cancelled(cancelled)
    {
    }

    // Whether it ran to the end (not cancelled).
    bool run()
    {
        // Explicit stack: a pathological input must not exhaust the thread's own.
        std::vector<std::array<int, 4>> pending { { 0, int(m_a.size()), 0, int(m_b.size()) } };
        while (!pending.empty()) {
            if (m_cancelled && m_cancelled->load(std::memory_order_relaxed))
                return false;
            // A box is half open: lines aLo up to but excluding aHi, against bLo up to bHi. Boxes
            // on the stack never overlap, so the order they are worked in doesn't change the
            // flags.
            auto [aLo, aHi, bLo, bHi] = pending.back();
            pending.pop_back();
            while (aLo < aHi && bLo < bHi && m_a[size_t(aLo)] == m_b[size_t(bLo)]) {
                ++aLo;
                ++bLo;
            }
            while (aLo < aHi && bLo < bHi && m_a[size_t(aHi - 1)] == m_b[size_t(bHi - 1)]) {
                --aHi;
                --bHi;
            }
            // With one side used up, whatever is left on the other is purely deleted or inserted.
            // When both are used up neither loop runs, so equal boxes leave no flags.
            if (aLo == aHi || bLo == bHi) {
                for (int i = aLo; i < aHi; ++i)
                    m_removed[size_t(i)] = 1;
                for (int j = bLo; j < bHi; ++j)
                    m_inserted[size_t(j)] = 1;
                continue;
            }
            const auto split = middleSnake(aLo, aHi, bLo, bHi);
            if (!split) {
                if (m_cancelled && m_cancelled->load(std::memory_order_relaxed))
                    return false;
                for (int i = aLo; i < aHi; ++i)
                    m_removed[size_t(i)] = 1;
                for (int j = bLo; j < bHi; ++j)
                    m_inserted[size_t(j)] = 1;
                continue;
            }
            const auto [x, y] = *split;
            pending.push_back({ x, aHi, y, bHi });
            pending.push_back({ aLo, x, bLo, y });
        }
        return true;
    }

private:
    // Where the forward and backward walks of [aLo, aHi) × [bLo, bHi) meet: a point on a shortest
    // path strictly inside the box. None when no line is shared or the walk was cancelled.
    std::optional<std::pair<int, int>> middleSnake(int aLo, int aHi, int bLo, int bHi)
    {
        // Works in box coordinates: x counts lines of a, y lines of b, and a diagonal is k = x -
        // y. For a = A B and b = B A the walks meet at x = 2, y = 1: run() then handles A B
        // against B, which deletes A, and nothing against A, which inserts it.
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        // The two walks share the edits, so each needs at most half, rounded up. `offset` shifts
        // negative diagonals to indexes from 0, and -1 marks a diagonal not reached yet. With n =
        // m = 2, maxD is 2 and the arrays hold 6 entries.
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD;
        const size_t length = size_t(2 * maxD + 2);
        m_forward.assign(length, -1);
        m_backward.assign(length, -1);
        // Seeds the diagonal next to the start, so the step with d = 0 reads x = 0 from it.
        m_forward[size_t(offset + 1)] = 0;
        m_backward[size_t(offset + 1)] = 0;
        const int delta = n - m;
        // The parity of delta decides which walk can notice the meeting: the forward one when it
        // is odd, since it then lands on diagonals the backward walk filled one step earlier, the
        // backward one when it is even.
        const bool front = (delta % 2) != 0;
        // These narrow the range of diagonals once a walk has left the box over an edge, so later
        // steps skip those that lie outside.
        int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const int *a = m_a.data() + aLo;
        const int *b = m_b.data() + bLo;
        for (int d = 0; d < maxD; ++d) {
            if ((d & 255) == 255 && m_cancelled && m_cancelled->load(std::memory_order_relaxed))
                return std::nullopt;
            for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const size_t k1Offset = size_t(offset + k1);
                // Takes the neighbour that got further: from k1 + 1 with x unchanged, an inserted
                // line, or from k1 - 1 with x one larger, a deleted line. At -d and d only one
                // neighbour can be used.
                int x1 = (k1 == -d || (k1 != d && m_forward[k1Offset - 1] < m_forward[k1Offset + 1]))
                    ? m_forward[k1Offset + 1]
                    : m_forward[k1Offset - 1] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && a[x1] == b[y1]) {
                    ++x1;
                    ++y1;
                }
                m_forward[k1Offset] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const int k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && size_t(k2Offset) < length && m_backward[size_t(k2Offset)] != -1) {
                        // Backward distances count from the far corner, so n minus the stored
                        // value is that walk's x. Reaching or passing it means the paths overlap.
                        if (x1 >= n - m_backward[size_t(k2Offset)])
                            return splitAt(aLo, bLo, x1, y1, n, m);
                    }
                }
            }
            for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const size_t k2Offset = size_t(offset + k2);
                int x2 = (k2 == -d || (k2 != d && m_backward[k2Offset - 1] < m_backward[k2Offset + 1]))
                    ? m_backward[k2Offset + 1]
                    : m_backward[k2Offset - 1] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) {
                    ++x2;
                    ++y2;
                }
                m_backward[k2Offset] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const int k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && size_t(k1Offset) < length && m_forward[size_t(k1Offset)] != -1) {
                        const int x1 = m_forward[size_t(k1Offset)];
                        const int y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2)
                            return splitAt(aLo, bLo, x1, y1, n, m);
                    }
                }
            }
        }
        return std::nullopt;
    }

    static std::optional<std::pair<int, int>> splitAt(int aLo, int bLo, int x, int y, int n, int m)
    {
        // A split at a corner would not shrink the problem.
        if ((x == 0 && y == 0) || (x == n && y == m))
            return std::nullopt;
        return std::make_pair(aLo + x, bLo + y);
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    std::vector<char> &m_removed;
    std::vector<char> &m_inserted;
    const std::atomic_bool *m_cancelled;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};

// The deleted lines of `a` and the inserted lines of `b` on a shortest edit script. Lines found
// on one side only can never be kept, so they are marked first and the walk runs on the rest.
bool shortestEdit(const InternedLines &lines, std::vector<char> &removed, std::vector<char> &inserted,
                  const std::atomic_bool *cancelled)
{
    const size_t n = lines.a.size();
    const size_t m = lines.b.size();
    removed.assign(n, 0);
    inserted.assign(m, 0);
    int ids = 0;
    for (int id : lines.a)
        ids = std::max(ids, id + 1);
    for (int id : lines.b)
        ids = std::max(ids, id + 1);
    std::vector<char> inA(size_t(ids), 0);
    std::vector<char> inB(size_t(ids), 0);
    for (int id : lines.a)
        inA[size_t(id)] = 1;
    for (int id : lines.b)
        inB[size_t(id)] = 1;
    InternedLines kept;
    std::vector<int> keptA;
    std::vector<int> keptB;
    for (size_t i = 0; i < n; ++i) {
        if (inB[size_t(lines.a[i])]) {
            kept.a.push_back(lines.a[i]);
            keptA.push_back(int(i));
        } else {
            removed[i] = 1;
        }
    }
    for (size_t j = 0; j < m; ++j) {
        if (inA[size_t(lines.b[j])]) {
            kept.b.push_back(lines.b[j]);
            keptB.push_back(int(j));
        } else {
            inserted[j] = 1;
        }
    }
    std::vector<char> keptRemoved;
    std::vector<char> keptInserted;
    keptRemoved.assign(kept.a.size(), 0);
    keptInserted.assign(kept.b.size(), 0);
    if (!LinearDiff(kept.a, kept.b, keptRemoved, keptInserted, cancelled).run())
        return false;
    for (size_t i = 0; i < keptRemoved.size(); ++i) {
        if (keptRemoved[i])
            removed[size_t(keptA[i])] = 1;
    }
    for (size_t j = 0; j < keptInserted.size(); ++j) {
        if (keptInserted[j])
            inserted[size_t(keptB[j])] = 1;
    }
    return true;
}

} // namespace

std::vector<DiffRow> computeRows(const QStringList &headLines, const QStringList &workingLines,
                                 const std::atomic_bool *cancelled)
{
    std::vector<char> removed;
    std::vector<char> inserted;
    if (!shortestEdit(intern(headLines, workingLines), removed, inserted, cancelled))
        return {};
    const int n = int(headLines.size());
    const int m = int(workingLines.size());
    std::vector<DiffRow> rows;
    rows.reserve(size_t(std::max(n, m)));
    int i = 0;
    int j = 0;
    int left = 1;
    int right = 1;
    // Unflagged lines are equal in number and order on both sides, so they can be taken in pairs.
    // A B against B A gives A removed (1, none), B unchanged (2, 1) and A added (none, 2): three
    // rows, more than either side has lines.
    for (;;) {
        if (i < n && removed[size_t(i)]) {
            // Pairs by position, not by likeness: three removed lines facing one inserted line
            // give one modified row and two removed rows.
            if (j < m && inserted[size_t(j)]) {
                rows.push_back(
                    { left++, right++, headLines[i++], workingLines[j++], DiffLineType::modified });
            } else {
                rows.push_back({ left++, std::nullopt, headLines[i++], QString(), DiffLineType::removed });
            }
        } else if (j >= m) {
            break;
        } else if (inserted[size_t(j)]) {
            rows.push_back({ std::nullopt, right++, QString(), workingLines[j++], DiffLineType::added });
        } else if (i >= n) {
            break;
        } else {
            rows.push_back({ left++, right++, headLines[i++], workingLines[j++], DiffLineType::unchanged });
        }
    }
    return rows;
}

QStringList splitDiffLines(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

QString diffLanguage(const QString &filePath)
{
    // Built on the first call and only read afterwards. A function-local static is initialised
    // thread-safely, which matters because buildContent calls this from worker threads.
    static const QHash<QString, QString> table = [] {
        const struct {
            const char *language;
            const char *extensions;
        } rows[] = {
            { "swift", "swift" },
            { "objectivec", "m mm h" },
            { "c", "c" },
            { "cpp", "cpp cc cxx" },
            { "csharp", "cs" },
            { "java", "java" },
            { "kotlin", "kt kts" },
            { "scala", "scala" },
            { "groovy", "groovy" },
            { "javascript", "js jsx mjs cjs" },
            { "typescript", "ts tsx" },
            { "python", "py" },
            { "ruby", "rb" },
            { "php", "php" },
            { "go", "go" },
            { "rust", "rs" },
            { "dart", "dart" },
            { "lua", "lua" },
            { "r", "r" },
            { "html", "html htm" },
            { "xml", "xml plist storyboard xib entitlements" },
            { "css", "css" },
            { "scss", "scss sass" },
            { "less", "less" },
            { "json", "json" },
            { "yaml", "yaml yml" },
            { "ini", "ini cfg toml" },
            { "bash", "sh bash zsh fish" },
            { "powershell", "ps1" },
            { "dos", "bat cmd" },
            { "sql", "sql" },
            { "graphql", "graphql gql" },
            { "markdown", "md markdown" },
            { "tex", "tex" },
            { "dockerfile", "dockerfile" },
            { "makefile", "makefile cmake" },
            { "protobuf", "proto" },
            { "elixir", "ex exs" },
            { "erlang", "erl hrl" },
            { "haskell", "hs lhs" },
            { "ocaml", "ml mli" },
            { "vim", "vim" },
            { "lisp", "el lisp scm rkt" },
            { "clojure", "clj cljs" },
        };
        QHash<QString, QString> out;
        for (const auto &row : rows) {
            for (const QString &extension : QString::fromLatin1(row.extensions).split(QLatin1Char(' ')))
                out.insert(extension, QString::fromLatin1(row.language));
        }
        return out;
    }();
    // Only the part after the last dot counts, in lower case: Foo.test.TS looks up ts.
    return table.value(QFileInfo(filePath).suffix().toLower());
}

} // namespace corvane
