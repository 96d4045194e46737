#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

namespace corvane {

// One stretch of lines of a text replaced by another stretch in a newer text. A line is its
// characters with the '\n' that ends it (the last line may have none), so the stretches cover the
// texts exactly: the old text with each stretch replaced is the new one.
struct LineChange {
    int oldLine = 0;
    int oldLines = 0;
    int newLine = 0;
    int newLines = 0;
    // Where the stretches start in their texts, and how many characters they hold.
    qsizetype oldPosition = 0;
    qsizetype oldLength = 0;
    qsizetype newPosition = 0;
    qsizetype newLength = 0;
    bool operator==(const LineChange &) const = default;
};

// The lines a text changed, as editors that follow outside changes find them: lines above a change
// keep their number, lines below it shift by the lines it added or removed.
class LineChanges
{
public:
    // Beyond this many changed lines (fewer in a long text) the search stops and one stretch
    // covers what is left between the lines both texts start and end with.
    static constexpr int maxSearchedChanges = 2000;

    // The stretches that changed from `before` to `after`, top down, none touching the next.
    static QVector<LineChange> between(QStringView before, QStringView after);
    // The line of the new text that shows old line `line`: outside a change it moves by the lines
    // added or removed above it; inside one it keeps its place in the stretch as far as the new
    // stretch reaches (a removed stretch: the line after it). A line past the end follows the end.
    static int mapLine(const QVector<LineChange> &changes, int line);
    // A position in the old text as a position in the new one: text outside the changes keeps its
    // characters; inside a change the line maps as mapLine does and keeps its column where the new
    // line is long enough.
    static qsizetype mapPosition(const QVector<LineChange> &changes, QStringView before, QStringView after,
                                 qsizetype position);
    // Characters the changes replace and bring in, together.
    static qsizetype changedCharacters(const QVector<LineChange> &changes);
};

} // namespace corvane
