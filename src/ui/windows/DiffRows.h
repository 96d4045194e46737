#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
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

// The rows of a shortest edit turning `headLines` into `workingLines`, found in linear space;
// deleted and inserted lines between two kept ones pair up into modified rows. Empty when
// `cancelled` was set before the end.
std::vector<DiffRow> computeRows(const QStringList &headLines, const QStringList &workingLines,
                                 const std::atomic_bool *cancelled = nullptr);
// Pieces between line feeds; a text ending with one (or empty) has a last, empty line.
QStringList splitDiffLines(const QString &text);
// The highlighting language of a path by its extension; empty when the table has none.
QString diffLanguage(const QString &filePath);

} // namespace corvane
