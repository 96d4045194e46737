#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

enum class DiffLineType { unchanged, added, removed, modified };

// One aligned row of the two panes: the committed line on the left, the working line on the right.
struct DiffRow {
    std::optional<int> leftLineNumber;
    std::optional<int> rightLineNumber;
    QString leftText;
    QString rightText;
    DiffLineType type = DiffLineType::unchanged;
    bool operator==(const DiffRow &other) const = default;
};

// The rows of the shortest edit turning `headLines` into `workingLines` (Myers' greedy forward
// walk); deleted and inserted lines between two kept ones pair up into modified rows.
std::vector<DiffRow> computeRows(const QStringList &headLines, const QStringList &workingLines);
// Pieces between line feeds; a text ending with one (or empty) has a last, empty line.
QStringList splitDiffLines(const QString &text);
// The highlighting language of a path by its extension; empty when the table has none.
QString diffLanguage(const QString &filePath);

} // namespace corvane
