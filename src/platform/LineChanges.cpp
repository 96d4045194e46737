/*
 * Compares two texts line by line and carries lines and positions from the old text over to the
 * new. between() strips the equal lines at both ends, lets matchLines() pair equal lines in the
 * middle, and turns each gap between pairs into a change. The mapping methods walk that list from
 * the front, so they need it in ascending order, as between() returns it, and mapPosition() needs
 * the same two texts.
 */
#include "platform/LineChanges.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// Where each line starts; one more entry, the text's length, closes the last line.
std::vector<qsizetype> lineStarts(QStringView text)
{
    // "a\nbc" gives 0, 2, 4, so two lines; "a\n" gives 0, 2, so one line; an empty text gives just
    // 0, so none.
    std::vector<qsizetype> starts;
    starts.reserve(size_t(text.size() / 40 + 2));
    qsizetype start = 0;
    while (start < text.size()) {
        starts.push_back(start);
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        start = end < 0 ? text.size() : end + 1;
    }
    starts.push_back(text.size());
    return starts;
}

// A line includes its line break, so a last line "a" differs from "a\n". The text is only a view
// and must outlive this.
struct Lines {
    QStringView text;
    std::vector<qsizetype> starts;
    int count() const { return int(starts.size()) - 1; }
    QStringView line(int index) const
    {
        return text.mid(starts[size_t(index)], starts[size_t(index) + 1] - starts[size_t(index)]);
    }
};

// The pairs of equal lines a shortest edit keeps (Myers' greedy search), in order, of lines
// `a`..`a + n` and `b`..`b + m`; false when more than `limit` lines differ.
bool matchLines(const Lines &before, int a, int n, const Lines &after, int b, int m, int limit,
                std::vector<std::pair<int, int>> &matches)
{
    std::vector<uint> hashA(static_cast<size_t>(n));
    std::vector<uint> hashB(static_cast<size_t>(m));
    for (int i = 0; i < n; ++i)
        hashA[size_t(i)] = qHash(before.line(a + i));
    for (int j = 0; j < m; ++j)
        hashB[size_t(j)] = qHash(after.line(b + j));
    // Unequal hashes settle most comparisons cheaply; equal ones may collide, so the text decides.
    const auto equal = [&](int i, int j) {
        return hashA[size_t(i)] == hashB[size_t(j)] && before.line(a + i) == after.line(b + j);
    };
    const int most = std::min(n + m, limit);
    // Diagonal k (x - y) is stored at offset + k. The spare entries at both ends let k - 1 and k +
    // 1 be read at the outermost diagonals: with most = 2, indexes 0 to 6 cover -3 to 3.
    const int offset = most + 1;
    std::vector<int> v(size_t(2 * most + 3), 0);
    // The furthest reach on each diagonal after each step, for the way back.
    std::vector<std::vector<int>> trace;
    int steps = -1;
    for (int d = 0; d <= most && steps < 0; ++d) {
        // After d edits only diagonals of d's parity can be reached, so both neighbours still hold
        // the reach of step d - 1.
        for (int k = -d; k <= d; k += 2) {
            // Comes from k + 1 by inserting a line (x stays) or from k - 1 by removing one (x
            // grows by 1), whichever reaches further. Step 0 reads the zero at diagonal 1 and
            // starts at x = 0.
            int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                ? v[size_t(offset + k + 1)]
                : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && equal(x, y)) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                steps = d;
                break;
            }
        }
        // Only diagonals -d to d are kept, so in this slice diagonal k is at index k + d.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (steps < 0)
        return false;
    int x = n;
    int y = m;
    std::vector<std::pair<int, int>> reversed;
    for (int d = steps; d > 0; --d) {
        const std::vector<int> &previous = trace[size_t(d - 1)];
        const auto reach = [&](int k) { return previous[size_t(k + d - 1)]; };
        const int k = x - y;
        // The same choice as in the forward search, ties included; otherwise the way back would
        // leave the path that was found.
        const int previousK = (k == -d || (k != d && reach(k - 1) < reach(k + 1))) ? k + 1 : k - 1;
        const int previousX = reach(previousK);
        const int previousY = previousX - previousK;
        const int stepX = previousK == k + 1 ? previousX : previousX + 1;
        const int stepY = stepX - k;
        // Equal lines that followed this step's edit are collected back to the point just after
        // the edit.
        while (x > stepX && y > stepY) {
            --x;
            --y;
            reversed.emplace_back(a + x, b + y);
        }
        x = previousX;
        y = previousY;
    }
    // What is left is the run of equal lines before the first edit.
    while (x > 0 && y > 0) {
        --x;
        --y;
        reversed.emplace_back(a + x, b + y);
    }
    matches.insert(matches.end(), reversed.rbegin(), reversed.rend());
    return true;
}

} // namespace

QVector<LineChange> LineChanges::between(QStringView before, QStringView after)
{
    QVector<LineChange> changes;
    if (before == after)
        return changes;
    const Lines old { before, lineStarts(before) };
    const Lines now { after, lineStarts(after) };
    const int n = old.count();
    const int m = now.count();
    int head = 0;
    while (head < n && head < m && old.line(head) == now.line(head))
        ++head;
    int tail = 0;
    // Bounded by what the head left over, so no line counts twice: from "a\n" to "a\na\n" the head
    // takes 1 line, the tail 0, and one line is inserted.
    while (tail < n - head && tail < m - head && old.line(n - 1 - tail) == now.line(m - 1 - tail))
        ++tail;
    std::vector<std::pair<int, int>> matches;
    // The search costs up to the lines between times the changes: a long text with lines changed all
    // over is searched less far.
    const qsizetype span = qsizetype(n - head - tail) + (m - head - tail) + 1;
    // With 999,999 lines between, span is 1,000,000 and the limit 100, unless maxSearchedChanges
    // is lower. Past the limit the whole middle becomes one change.
    const int limit = int(std::clamp<qsizetype>(qsizetype(100'000'000) / span, 16, maxSearchedChanges));
    if (!matchLines(old, head, n - head - tail, now, head, m - head - tail, limit, matches))
        matches.clear();
    matches.emplace_back(n - tail, m - tail);
    int oldNext = head;
    int newNext = head;
    for (const auto &[i, j] : matches) {
        if (i > oldNext || j > newNext) {
            LineChange change;
            change.oldLine = oldNext;
            change.oldLines = i - oldNext;
            change.newLine = newNext;
            change.newLines = j - newNext;
            change.oldPosition = old.starts[size_t(oldNext)];
            change.oldLength = old.starts[size_t(i)] - change.oldPosition;
            change.newPosition = now.starts[size_t(newNext)];
            change.newLength = now.starts[size_t(j)] - change.newPosition;
            changes.append(change);
        }
        oldNext = i + 1;
        newNext = j + 1;
    }
    return changes;
}

int LineChanges::mapLine(const QVector<LineChange> &changes, int line)
{
    int shift = 0;
    for (const LineChange &change : changes) {
        if (line < change.oldLine)
            break;
        // A line inside a change keeps its offset, capped at the last new line; if the stretch was
        // deleted, it maps to the line that now stands there.
        if (line < change.oldLine + change.oldLines)
            return change.newLine + std::min(line - change.oldLine, std::max(0, change.newLines - 1));
        shift = change.newLine + change.newLines - change.oldLine - change.oldLines;
    }
    return line + shift;
}

qsizetype LineChanges::mapPosition(const QVector<LineChange> &changes, QStringView before, QStringView after,
                                   qsizetype position)
{
    qsizetype shift = 0;
    for (const LineChange &change : changes) {
        if (position < change.oldPosition)
            break;
        // An insertion has oldLength 0 and never matches here, so a position exactly at it moves
        // behind the new text: 3 characters inserted at 10 take 10 to 13.
        if (position < change.oldPosition + change.oldLength) {
            if (change.newLines == 0)
                return change.newPosition;
            // Which line of the stretch, and where in it.
            const QStringView stretch = before.mid(change.oldPosition, position - change.oldPosition);
            const int line = std::min(int(stretch.count(QLatin1Char('\n'))), change.newLines - 1);
            // Without a line break before the position, lastIndexOf gives -1 and the column counts
            // from the stretch's start.
            const qsizetype column = position - change.oldPosition - (stretch.lastIndexOf(QLatin1Char('\n')) + 1);
            const QStringView replacement = after.mid(change.newPosition, change.newLength);
            qsizetype start = 0;
            for (int i = 0; i < line; ++i)
                start = replacement.indexOf(QLatin1Char('\n'), start) + 1;
            qsizetype end = replacement.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = replacement.size();
            // The column stops at the end of a shorter line, before its break: column 5 in "abc"
            // becomes 3.
            return change.newPosition + start + std::min(column, end - start);
        }
        shift = change.newPosition + change.newLength - change.oldPosition - change.oldLength;
    }
    // Keeps a position from outside the old text within the new one.
    return std::clamp<qsizetype>(position + shift, 0, after.size());
}

qsizetype LineChanges::changedCharacters(const QVector<LineChange> &changes)
{
    // Both sides count, by whole lines: "cat\n" replaced by "car\n" adds 8.
    qsizetype total = 0;
    for (const LineChange &change : changes)
        total += change.oldLength + change.newLength;
    return total;
}

} // namespace corvane
