#pragma once

#include "ui/transcript/StyledText.h"

#include <QString>
#include <QVector>

namespace corvane::transcript {

enum class TableAlignment { leading, center, trailing };

// One rendered block of a markdown text. `text` is the paragraph's text, the heading's text or
// the code as shown; the other payloads belong to their kind.
struct MarkdownBlock {
    enum class Kind { paragraph, codeBlock, table, heading };

    Kind kind = Kind::paragraph;
    StyledText text;
    int level = 0; // heading: 1…6
    QString language; // codeBlock: as written after the fence, trimmed
    QString rawCode; // codeBlock
    // codeBlock: long code shown plain; the card showing it has it highlighted in slices.
    bool highlightPending = false;
    StyleColor backgroundColor; // codeBlock, table
    QVector<StyledText> headers; // table
    QVector<QVector<StyledText>> rows; // table: each exactly as wide as `headers`
    QVector<TableAlignment> alignments; // table: one per column
    // paragraph: the rest of the paragraph before it, shown right under it. A long paragraph is
    // cut after whole lines into pieces, so a growing reply lays out only its last piece again.
    bool continuesParagraph = false;
    // A long reply parsed as it shows: the stretch of its text (see MarkdownRenderer::outline) a
    // block came from, and whether the block only stands for that stretch, not parsed yet.
    int chunk = -1;
    bool pending = false;
    // pending: the stretch's characters and lines, and the height it was last laid out to at a
    // content width (-1 when none), which it counts with at that width.
    int pendingLength = 0;
    int pendingLines = 0;
    int pendingWidth = -1;
    int pendingHeight = 0;

    static MarkdownBlock paragraph(const StyledText &text);
    static MarkdownBlock heading(int level, const StyledText &text);
    static MarkdownBlock codeBlock(const QString &language, const StyledText &attributed, const QString &rawCode,
                                   const StyleColor &backgroundColor);
    static MarkdownBlock placeholder(int chunk, int length, int lines);
    static MarkdownBlock table(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                               const QVector<TableAlignment> &alignments, const StyleColor &backgroundColor);
};

} // namespace corvane::transcript
