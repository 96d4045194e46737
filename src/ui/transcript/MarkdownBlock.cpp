/*
 * Builds the blocks of a rendered markdown text, one factory per form. Each starts from a default
 * block and fills in the fields its form needs, so the rest keep their defaults. Nothing is
 * checked here: the heading level and the equal width of table rows are up to the caller.
 */
#include "ui/transcript/MarkdownBlock.h"

namespace corvane::transcript {

MarkdownBlock MarkdownBlock::paragraph(const StyledText &text)
{
    MarkdownBlock block;
    block.kind = Kind::paragraph;
    block.text = text;
    return block;
}

MarkdownBlock MarkdownBlock::placeholder(int chunk, int length, int lines)
{
    // The kind stays at its default, paragraph, with an empty text, so test `pending` before
    // trusting `kind`. `pendingWidth` stays -1, meaning no height is known yet.
    MarkdownBlock block;
    block.chunk = chunk;
    block.pending = true;
    block.pendingLength = length;
    block.pendingLines = lines;
    return block;
}

MarkdownBlock MarkdownBlock::heading(int level, const StyledText &text)
{
    MarkdownBlock block;
    block.kind = Kind::heading;
    block.level = level;
    block.text = text;
    return block;
}

MarkdownBlock MarkdownBlock::codeBlock(const QString &language, const StyledText &attributed, const QString &rawCode,
                                       const StyleColor &backgroundColor)
{
    MarkdownBlock block;
    block.kind = Kind::codeBlock;
    block.language = language;
    block.text = attributed;
    // Kept beside the styled text; `highlightPending` stays false until a caller sets it.
    block.rawCode = rawCode;
    block.backgroundColor = backgroundColor;
    return block;
}

MarkdownBlock MarkdownBlock::table(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                   const QVector<TableAlignment> &alignments, const StyleColor &backgroundColor)
{
    MarkdownBlock block;
    block.kind = Kind::table;
    block.headers = headers;
    block.rows = rows;
    block.alignments = alignments;
    block.backgroundColor = backgroundColor;
    return block;
}

} // namespace corvane::transcript
