#include "ui/windows/DiffRows.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace corvane {

namespace {

// The deleted positions of `a` and the inserted positions of `b` on the shortest edit script.
void shortestEdit(const QStringList &a, const QStringList &b, QSet<int> &removed, QSet<int> &inserted)
{
    const int n = int(a.size());
    const int m = int(b.size());
    const int max = n + m;
    const int offset = max + 1;
    std::vector<int> v(size_t(2 * max + 3), 0);
    // Round d reads the front only at diagonals -d-1..d+1: that slice is all the walk back needs,
    // so a long file with many edits keeps O(D²) numbers rather than D copies of the whole front.
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)]; // down: an insertion
            else
                x = v[size_t(offset + k - 1)] + 1; // across: a deletion
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walk back through the saved fronts to read off the edits.
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int> &slice = trace[size_t(d)];
        const auto front = [&](int diagonal) { return slice[size_t(diagonal + d + 1)]; };
        const int k = x - y;
        int previousK;
        if (k == -d || (k != d && front(k - 1) < front(k + 1)))
            previousK = k + 1;
        else
            previousK = k - 1;
        const int previousX = front(previousK);
        const int previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (previousK == k + 1)
            inserted.insert(previousY);
        else
            removed.insert(previousX);
        x = previousX;
        y = previousY;
    }
}

} // namespace

std::vector<DiffRow> computeRows(const QStringList &headLines, const QStringList &workingLines)
{
    QSet<int> removed;
    QSet<int> inserted;
    shortestEdit(headLines, workingLines, removed, inserted);
    const int n = int(headLines.size());
    const int m = int(workingLines.size());
    std::vector<DiffRow> rows;
    rows.reserve(size_t(std::max(n, m)));
    int i = 0;
    int j = 0;
    int left = 1;
    int right = 1;
    for (;;) {
        if (i < n && removed.contains(i)) {
            if (j < m && inserted.contains(j)) {
                rows.push_back(
                    { left++, right++, headLines[i++], workingLines[j++], DiffLineType::modified });
            } else {
                rows.push_back({ left++, std::nullopt, headLines[i++], QString(), DiffLineType::removed });
            }
        } else if (j >= m) {
            break;
        } else if (inserted.contains(j)) {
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
    return table.value(QFileInfo(filePath).suffix().toLower());
}

} // namespace corvane
