/*
 * Splits a markdown text into headings, code, table and paragraph blocks in one pass over its
 * lines. A finished text goes through a process-wide cache to parseMarkdown, a streaming one
 * straight there; MarkdownStream instead keeps its own blocks and hands the parser the last resume
 * point, so only the tail of a growing reply is read again. The outline functions walk the same
 * lines without styling, to find stretches that parseChunk can later parse alone. That works only
 * while outline and parseMarkdown decide alike about fences, tables, headings and long-line cuts,
 * so a grammar change belongs in both.
 */
#include "ui/transcript/MarkdownRenderer.h"

#include "ui/design/DesignTokens.h"

#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace corvane::transcript {

namespace {

// The whole key material is kept and compared: a hash collision never serves another text, and
// the effective size (base × text-size scale) keeps a reply from being served in an old size.
struct BlockKey {
    bool dark = false;
    qreal size = 0;
    QString text;

    friend bool operator==(const BlockKey &a, const BlockKey &b)
    {
        return a.dark == b.dark && a.size == b.size && a.text == b.text;
    }
};

// QHash finds this overload through the key's namespace. The calls inside are written ::qHash
// because this function hides the global overloads for strings and numbers. Each field that
// operator== compares is mixed in.
uint qHash(const BlockKey &key, uint seed = 0)
{
    return ::qHash(key.text, seed) ^ (::qHash(key.size, seed) * 31) ^ uint(key.dark);
}

// The key of each entry stands exactly once in `order`, oldest insertion first, and both
// containers change together under `lock`. A key in only one of them would break the eviction
// loop.
struct BlockCache {
    std::mutex lock;
    QHash<BlockKey, QVector<MarkdownBlock>> entries;
    std::deque<BlockKey> order;
};

BlockCache &blockCache()
{
    // Allocated once and not deleted, so code that still renders while statics are destroyed at
    // exit finds a live cache. The language makes the first initialisation of a local static
    // thread-safe.
    static BlockCache *cache = new BlockCache;
    return *cache;
}

// Appearance and text-size scale are read at the time of the call, so the same text asked for
// after a change of either gets a different key.
BlockKey blockKey(const QString &text, qreal baseFontSize)
{
    return { isDarkAppearance(), baseFontSize * design::DesignScale::shared().textSizeScale(), text };
}

// Decides whether a pending paragraph is worth a block: one made only of blank lines holds
// newlines and yet shows nothing.
bool containsText(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// Process-wide totals, atomic because renderers on different threads may add to them at once.
std::atomic<qint64> g_charactersParsed { 0 };
std::atomic<qint64> g_charactersOutlined { 0 };

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The length of a numbered item's "N. " at the line's start, or 0; read by hand, so a long line
// is not copied to be matched.
qsizetype numberedPrefixLength(QStringView line)
{
    qsizetype k = 0;
    while (k < line.size() && isAsciiDigit(line.at(k)))
        ++k;
    // At least one digit, a dot and one more character are needed, which also keeps the reads in
    // range. "12. x" stops at k = 2, finds the dot there and the space at 3, and gives 4; "12."
    // ends too early and gives 0.
    if (k == 0 || k + 1 >= line.size() || line.at(k) != QLatin1Char('.'))
        return 0;
    const char16_t space = line.at(k + 1).unicode();
    const bool isSpace = space == u' ' || space == u'\t' || space == u'\n' || space == u'\v' || space == u'\f'
        || space == u'\r';
    return isSpace ? k + 2 : 0;
}

} // namespace

// m_fonts is built from m_size, which works because the header declares m_size first: members are
// initialised in declaration order, whatever the order written here.
MarkdownRenderer::MarkdownRenderer(qreal baseFontSize)
    : m_size(baseFontSize * design::DesignScale::shared().textSizeScale())
    , m_fonts(makeFontRamp(m_size))
{
}

QVector<MarkdownBlock> MarkdownRenderer::renderMarkdownBlocks(const QString &text, qreal baseFontSize,
                                                              bool isStreaming)
{
    // Each partial text of a growing reply would be a key of its own and push finished replies out
    // of the cache.
    if (isStreaming)
        return MarkdownRenderer(baseFontSize).parseMarkdown(text);

    BlockKey key = blockKey(text, baseFontSize);
    BlockCache &cache = blockCache();
    {
        const std::lock_guard guard(cache.lock);
        if (const auto found = cache.entries.constFind(key); found != cache.entries.constEnd())
            return *found;
    }
    // Parsed with the lock released, so a long text doesn't hold up other look-ups. Two threads
    // may then parse the same text; the second finds the key present below and returns its own
    // blocks without entering the key in `order` twice.
    const QVector<MarkdownBlock> blocks = MarkdownRenderer(baseFontSize).parseMarkdown(text);
    const std::lock_guard guard(cache.lock);
    if (cache.entries.contains(key))
        return blocks;
    cache.entries.insert(key, blocks);
    // The key is moved from only after the insert above has copied it.
    cache.order.push_back(std::move(key));
    // Eviction goes by age of insertion, and a hit doesn't renew an entry: with a limit of 256,
    // the 257th text pushes out the one entered first.
    while (cache.entries.size() > kBlockCacheLimit) {
        cache.entries.remove(cache.order.front());
        cache.order.pop_front();
    }
    return blocks;
}

void MarkdownRenderer::clearCaches()
{
    {
        // The inner scope lets go of this lock before the highlighter's cache is emptied, so the
        // two locks are not held together.
        BlockCache &cache = blockCache();
        const std::lock_guard guard(cache.lock);
        cache.entries.clear();
        cache.order.clear();
    }
    CodeHighlighter::clearCache();
}

int MarkdownRenderer::blockCacheSize()
{
    BlockCache &cache = blockCache();
    const std::lock_guard guard(cache.lock);
    return int(cache.entries.size());
}

bool MarkdownRenderer::isBlockCached(const QString &text, qreal baseFontSize)
{
    const BlockKey key = blockKey(text, baseFontSize);
    BlockCache &cache = blockCache();
    const std::lock_guard guard(cache.lock);
    return cache.entries.contains(key);
}

QVector<MarkdownBlock> MarkdownRenderer::parseMarkdown(const QString &text) const
{
    QVector<MarkdownBlock> blocks;
    parseMarkdown(text, ResumePoint(), blocks, nullptr);
    return blocks;
}

// Walks the lines with two open states, a pending paragraph and an open fence; a heading, a table
// or an opening fence first flushes the paragraph so blocks stay in text order. A null `resume`
// means no pick-up point is wanted, and a negative `end` means the whole text.
void MarkdownRenderer::parseMarkdown(const QString &text, const ResumePoint &from,
                                     QVector<MarkdownBlock> &blocks, ResumePoint *resume, qsizetype end) const
{
    // Blocks after the resume point came from text that is about to be read again; left in place,
    // they would show twice.
    blocks.resize(std::min<int>(from.blockCount, int(blocks.size())));
    const qsizetype stop = end < 0 ? text.size() : std::min<qsizetype>(end, text.size());
    const qsizetype begin = std::clamp<qsizetype>(from.offset, 0, stop);
    g_charactersParsed += stop - begin;
    // Lines are views into the text: an unchanged line costs no copy, only its cache look-up.
    QVector<QStringView> lines;
    QVector<int> starts;
    // Looked for up to `stop` only: the text may go on far past the stretch parsed.
    const QStringView parsed = QStringView(text).left(stop);
    // Adds at least one line, even for an empty stretch, and a text ending in a newline gets an
    // empty last line: "a\n" gives "a" and "".
    for (qsizetype start = begin;;) {
        const qsizetype newline = parsed.indexOf(QLatin1Char('\n'), start);
        lines.append(QStringView(text).mid(start, (newline < 0 ? stop : newline) - start));
        starts.append(int(start));
        if (newline < 0)
            break;
        start = newline + 1;
    }
    const int n = int(lines.size());

    StyledText paragraph;
    bool continues = from.continuesParagraph;
    bool inCode = false;
    QString code;
    QString language;
    // Stands if no later point is found, as with a text of a single short line, which is then read
    // again from the same place.
    if (resume)
        *resume = from;

    int i = 0;
    while (i < n) {
        // The rest of a long line cut before: paragraph text, whatever it starts with.
        const bool head = !(i == 0 && from.insideLine);
        // The decisions before line i read no further than line i, and the line after it is
        // there, so line i is whole: a longer text parses from here to the same blocks.
        if (resume && i + 1 < n && paragraph.isEmpty() && !inCode)
            *resume = ResumePoint { starts.at(i), int(blocks.size()), continues, !head };
        const QStringView line = lines.at(i);
        if (head && line.startsWith(QLatin1String("```"))) {
            // Inside a fence, any line starting with three backticks closes it, whatever follows
            // them; outside, the rest of the line is the language, so "```cpp" gives "cpp".
            if (inCode) {
                blocks.append(makeCodeBlock(code, language));
                code.clear();
                language.clear();
                inCode = false;
            } else {
                flushParagraph(paragraph, continues, blocks);
                language = trimmedSpaces(line.mid(3)).toString();
                inCode = true;
            }
            ++i;
            continue;
        }
        // Tested before tables and headings, so pipes and hashes inside a fence stay code.
        if (inCode) {
            if (!code.isEmpty())
                code.append(QLatin1Char('\n'));
            code.append(line.data(), int(line.size()));
            ++i;
            continue;
        }
        const bool longLine = line.size() > kLineRunLength;
        // Tables come before headings: "# a | b" above a separator line is a table header. The
        // last line can't open a table, as the separator has to follow it.
        if (head && !longLine && i + 1 < n && opensTable(line, lines.at(i + 1))) {
            flushParagraph(paragraph, continues, blocks);
            auto [table, used] = parseTable(lines, i);
            blocks.append(table);
            i += used;
            continue;
        }
        // A line that starts with a hash but isn't a heading, such as "#tag", falls through to
        // paragraph text.
        if (head && !longLine && line.startsWith(QLatin1Char('#'))) {
            if (const auto heading = parseHeading(line.toString())) {
                flushParagraph(paragraph, continues, blocks);
                blocks.append(MarkdownBlock::heading(heading->first, styledHeading(heading->second, heading->first)));
                ++i;
                continue;
            }
        }
        // A long line goes out in pieces as it comes: each cut is decided by the characters
        // before it, so a parse picks up at the last one.
        qsizetype at = 0;
        bool lineHead = head;
        // What is left after the loop is at least one character, as a cut lies before the line's
        // end. A line of 20000 characters without spaces or surrogate pairs is cut at 8192 and
        // 16384, leaving 3616 for the pending paragraph.
        while (line.size() - at > kLineRunLength) {
            const qsizetype cut = lineCut(line, at);
            paragraph.append(styledLine(line.mid(at, cut - at), lineHead));
            lineHead = false;
            // The first piece also takes the paragraph lines gathered before this line, so its
            // block can be longer than kLineRunLength.
            blocks.append(MarkdownBlock::paragraph(paragraph));
            blocks.last().continuesParagraph = continues;
            paragraph = StyledText();
            continues = true;
            at = cut;
            if (resume)
                *resume = ResumePoint { starts.at(i) + int(at), int(blocks.size()), true, true };
        }
        paragraph.append(styledLine(line.mid(at), lineHead));
        if (i < n - 1) {
            // Blank lines don't cut, so a paragraph past the limit waits for its next line with
            // text. The last line doesn't cut either, since nothing follows it.
            if (paragraph.length() >= kParagraphPieceLength && !trimmedSpaces(line).isEmpty()) {
                // The line break between two pieces is the gap between their views.
                blocks.append(MarkdownBlock::paragraph(paragraph));
                blocks.last().continuesParagraph = continues;
                paragraph = StyledText();
                continues = true;
            } else {
                // A blank line adds just this newline, which is how blank lines stay inside one
                // paragraph block instead of splitting it.
                paragraph.append(QStringLiteral("\n"), bodyFormat());
            }
        }
        ++i;
    }

    // A fence still open at the end shows as code, so a reply's code block appears before its
    // closing fence has arrived.
    if (inCode)
        blocks.append(makeCodeBlock(code, language));
    flushParagraph(paragraph, continues, blocks);
}

namespace {
// Outlines remembered, by the string's own characters (every view of one reply shares the
// record's string) and a sample of them, and by the caller's key where it gave one: holding a
// copy to key by would keep a text of megabytes alive after its reply grew or went, and make the
// record copy it at its next piece.
struct OutlineEntry {
    quint64 key = 0;
    // Compared as an address and not read through, since the string it pointed into may be gone.
    const QChar *data = nullptr;
    qsizetype size = 0;
    // Guards against another text of equal length that now lies at the same address.
    quint64 sample = 0;
    // Shared and constant, so a caller can go on using an outline after its entry has been
    // dropped.
    std::shared_ptr<const QVector<MarkdownRenderer::OutlineChunk>> chunks;
};

std::mutex g_outlinesLock;
std::deque<OutlineEntry> g_outlines;

// Reads 256 positions spread evenly from the first character to the last, so the cost doesn't grow
// with the text. With 1000 characters the positions run 0, 3, 7 and on to 999; a text shorter than
// 256 has some characters read more than once, and an empty one gives the start value.
quint64 sampleOf(QStringView text)
{
    quint64 hash = 14695981039346656037ULL;
    const qsizetype size = text.size();
    constexpr int kSamples = 256;
    for (int i = 0; i < kSamples && size > 0; ++i) {
        hash ^= text.at(qsizetype(double(size - 1) * i / (kSamples - 1))).unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Keeps the three newest outlines, and at most one for each key other than 0, so the shorter
// versions of a growing text don't crowd out other texts.
void rememberOutline(OutlineEntry entry)
{
    const std::lock_guard guard(g_outlinesLock);
    if (entry.key != 0)
        std::erase_if(g_outlines, [&](const OutlineEntry &e) { return e.key == entry.key; });
    g_outlines.push_back(std::move(entry));
    if (g_outlines.size() > 3)
        g_outlines.pop_front();
}
} // namespace

// Prefers an entry for this very string, and otherwise one under the same key that is no longer
// than the text. The key is the caller's word that the text has only been appended to: the earlier
// characters are not compared. The outline itself is made outside the lock.
std::shared_ptr<const QVector<MarkdownRenderer::OutlineChunk>> MarkdownRenderer::sharedOutline(QStringView text,
                                                                                                quint64 key)
{
    const quint64 sample = sampleOf(text);
    std::shared_ptr<const QVector<OutlineChunk>> shorter;
    {
        const std::lock_guard guard(g_outlinesLock);
        for (const OutlineEntry &entry : g_outlines) {
            if (entry.data == text.data() && entry.size == text.size() && entry.sample == sample)
                return entry.chunks;
            // The search goes on after this match, because a later entry may still fit the string
            // exactly.
            if (key != 0 && entry.key == key && entry.size <= text.size() && !entry.chunks->isEmpty())
                shorter = entry.chunks;
        }
    }
    std::shared_ptr<const QVector<OutlineChunk>> chunks;
    if (shorter) {
        // The same text since grown: outlined again from its last two stretches only.
        const int resume = std::max(0, int(shorter->size()) - 2);
        // With five stretches known, the first three are copied and outlining starts at the
        // fourth. The last boundary can still move as text arrives: a line "a" after a table may
        // grow into "a | b" and become one of its rows. The old outline is left untouched, as
        // others may hold it.
        auto grown = std::make_shared<QVector<OutlineChunk>>();
        const QVector<OutlineChunk> rest = outline(text, shorter->at(resume));
        grown->reserve(resume + rest.size());
        grown->append(shorter->mid(0, resume));
        grown->append(rest);
        chunks = std::move(grown);
    } else {
        chunks = std::make_shared<const QVector<OutlineChunk>>(outline(text));
    }
    rememberOutline(OutlineEntry { key, text.data(), text.size(), sample, chunks });
    return chunks;
}

void MarkdownRenderer::shareOutline(QStringView text, quint64 key,
                                    std::shared_ptr<const QVector<OutlineChunk>> chunks)
{
    // Without a key there is no later, longer text to link the outline to.
    if (key == 0 || !chunks)
        return;
    rememberOutline(OutlineEntry { key, text.data(), text.size(), sampleOf(text), std::move(chunks) });
}

qint64 MarkdownRenderer::charactersOutlined()
{
    return g_charactersOutlined;
}

qint64 MarkdownRenderer::charactersParsed()
{
    return g_charactersParsed;
}

// Looks for the last space in the window from 2048 to 8191 characters after `from` and cuts behind
// it, so the space stays with the earlier piece: from 0, a last space at 8000 gives 8001. Each cut
// moves on by at least 2049 characters, so the callers' loops end.
qsizetype MarkdownRenderer::lineCut(QStringView line, qsizetype from)
{
    const qsizetype space = line.mid(from + kLineCutFrom, kLineRunLength - kLineCutFrom).lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        return from + kLineCutFrom + space + 1;
    qsizetype cut = from + kLineRunLength;
    // Without a space the cut could fall between the two halves of a surrogate pair; one step back
    // moves the whole character to the next piece.
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

StyledText MarkdownRenderer::styledLine(QStringView line, bool head) const
{
    // Markers count only at column 0, so an indented "- " is plain text. A numbered item keeps its
    // prefix, "12. " for instance, as a separate argument.
    if (head) {
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))
            || line.startsWith(QStringView(u"\u2022 ")))
            return styledBulletItem(line.mid(2).toString());
        if (const qsizetype prefix = numberedPrefixLength(line))
            return styledNumberedItem(line.mid(prefix).toString(), line.left(prefix).toString());
    }
    return renderInline(line);
}

void MarkdownRenderer::flushParagraph(StyledText &pending, bool &continues, QVector<MarkdownBlock> &blocks) const
{
    // Blank text is dropped without a block, but the state is reset in both cases, so whatever
    // comes next starts a paragraph of its own.
    if (containsText(pending.text())) {
        // This newline was added in wait of another line. Just one goes: "a" and a blank line
        // before a heading are pending as "a\n\n" and become "a\n".
        if (pending.text().endsWith(QLatin1Char('\n')))
            pending.chop(1);
        blocks.append(MarkdownBlock::paragraph(pending));
        blocks.last().continuesParagraph = continues;
    }
    pending = StyledText();
    continues = false;
}

MarkdownBlock MarkdownRenderer::makeCodeBlock(const QString &code, const QString &language) const
{
    // Long code would hold the window while a reply is parsed: it is highlighted later, in
    // slices, where a card shows it.
    const bool sliced = code.size() >= CodeHighlighter::kSlicedLength;
    const auto highlighted = sliced ? CodeHighlighter::slicedResult(code, language, m_fonts.code)
                                    : highlightCode(code, language);
    // Code at or over kSlicedLength takes a sliced result if there is one; shorter code is
    // highlighted here and now. Without a result the block is built plain below.
    if (highlighted)
        return MarkdownBlock::codeBlock(language, highlighted->text, code, highlighted->background);
    const StyledText plain(code, TextFormat { m_fonts.code, StyleColor::of(ColorRole::label), std::nullopt, false, {} });
    const StyleColor background = highlightThemeBackground().value_or(codeBlockBackground());
    MarkdownBlock block = MarkdownBlock::codeBlock(language, plain, code, background);
    // Set only for long code in a language that can be highlighted. Short code without a result
    // stays plain, with nothing pending.
    block.highlightPending = sliced && CodeHighlighter::canHighlight(language);
    return block;
}

// The two cheap searches come first, so ordinary lines don't reach the regular expression.
// "|:---|---:|" passes as ":---" and "---:"; a bare "---" has no pipe and is refused.
bool MarkdownRenderer::isTableSeparator(const QString &line)
{
    static const QRegularExpression piece(QStringLiteral("^\\s*:?-{3,}:?\\s*$"));
    QString trimmed = trimmedSpaces(line);
    if (!trimmed.contains(QLatin1Char('|')) || !trimmed.contains(QLatin1Char('-')))
        return false;
    // The outer pipes are optional. Left in, they would split off empty pieces at the ends, which
    // the pattern refuses.
    if (trimmed.startsWith(QLatin1Char('|')))
        trimmed.remove(0, 1);
    if (trimmed.endsWith(QLatin1Char('|')))
        trimmed.chop(1);
    const QStringList pieces = trimmed.split(QLatin1Char('|'));
    for (const QString &p : pieces) {
        if (!piece.match(p).hasMatch())
            return false;
    }
    return true;
}

// Gives the trimmed text between pipes: "| a | b |" gives "a" and "b", and "a||b" has an empty
// middle cell. A pipe splits wherever it stands, after a backslash or inside backticks too.
QStringList MarkdownRenderer::splitTableCells(const QString &line)
{
    QString trimmed = trimmedSpaces(line);
    if (trimmed.startsWith(QLatin1Char('|')))
        trimmed.remove(0, 1);
    if (trimmed.endsWith(QLatin1Char('|')))
        trimmed.chop(1);
    QStringList cells = trimmed.split(QLatin1Char('|'));
    for (QString &cell : cells)
        cell = trimmedSpaces(cell);
    return cells;
}

// Returns exactly `columnCount` alignments, because a separator's width isn't checked against the
// header's. For three columns, "|:---:|---:|" gives center, trailing and a leading one to fill up.
QVector<TableAlignment> MarkdownRenderer::parseTableAlignments(const QString &separator, int columnCount)
{
    QVector<TableAlignment> alignments;
    const QStringList cells = splitTableCells(separator);
    for (const QString &cell : cells) {
        if (alignments.size() == columnCount)
            break;
        const bool leadingColon = cell.startsWith(QLatin1Char(':'));
        const bool trailingColon = cell.endsWith(QLatin1Char(':'));
        if (leadingColon && trailingColon)
            alignments.append(TableAlignment::center);
        else if (trailingColon)
            alignments.append(TableAlignment::trailing);
        else
            alignments.append(TableAlignment::leading);
    }
    while (alignments.size() < columnCount)
        alignments.append(TableAlignment::leading);
    return alignments;
}

// Expects that opensTable accepted the first two lines, so start + 1 is in range. The count
// returned covers header, separator and rows, five lines for three rows; the line that ended the
// table is left for the caller.
std::pair<MarkdownBlock, int> MarkdownRenderer::parseTable(const QVector<QStringView> &lines, int start) const
{
    QVector<StyledText> headers;
    const QStringList headerCells = splitTableCells(lines.at(start).toString());
    for (const QString &cell : headerCells)
        headers.append(renderInline(cell));
    const int columns = int(headers.size());
    const QVector<TableAlignment> alignments = parseTableAlignments(lines.at(start + 1).toString(), columns);

    QVector<QVector<StyledText>> rows;
    int i = start + 2;
    for (; i < lines.size(); ++i) {
        if (!isTableRow(lines.at(i)))
            break;
        const QStringList cells = splitTableCells(lines.at(i).toString());
        QVector<StyledText> row;
        row.reserve(columns);
        // The header sets the width: missing cells are filled with empty text and surplus ones are
        // dropped, so each row has `columns` cells.
        for (int c = 0; c < columns; ++c)
            row.append(c < cells.size() ? renderInline(cells.at(c)) : StyledText());
        rows.append(row);
    }
    const StyleColor background = highlightThemeBackground().value_or(codeBlockBackground());
    return { MarkdownBlock::table(headers, rows, alignments, background), i - start };
}

// The length test comes first, so a very long next line is not copied to a string for the pattern.
// The length of `line` itself is checked by the callers.
bool MarkdownRenderer::opensTable(QStringView line, QStringView next)
{
    return next.size() <= kLineRunLength && trimmedSpaces(line).contains(QLatin1Char('|'))
        && isTableSeparator(next.toString());
}

// Once a table is open, a pipe alone makes a row, even in a line that looks like a heading or a
// fence. A blank line, or one over kLineRunLength, ends the table.
bool MarkdownRenderer::isTableRow(QStringView line)
{
    const QStringView trimmed = trimmedSpaces(line);
    return !trimmed.isEmpty() && line.size() <= kLineRunLength && trimmed.contains(QLatin1Char('|'));
}

QVector<MarkdownBlock> MarkdownRenderer::parseChunk(const QString &text, const OutlineChunk &chunk) const
{
    QVector<MarkdownBlock> blocks;
    // The block count is 0 because `blocks` starts empty. A stretch closed after a line includes
    // that line's newline, so the parser sees an empty last line; the newline it leaves on the
    // paragraph is chopped by flushParagraph.
    parseMarkdown(text, ResumePoint { chunk.start, 0, chunk.continuesParagraph, chunk.insideLine }, blocks,
                  nullptr, chunk.end);
    return blocks;
}

QVector<MarkdownRenderer::OutlineChunk> MarkdownRenderer::outline(QStringView text)
{
    return outline(text, OutlineChunk {});
}

QVector<MarkdownRenderer::OutlineChunk> MarkdownRenderer::outline(QStringView text, const OutlineChunk &from)
{
    // The parser's decisions per line, without styling: fences, tables, headings and the cuts of
    // long lines. A stretch closes at the first place a parse picks up once it is long enough.
    // Every stretch starts outside a fence, where the parser's state is its first.
    g_charactersOutlined += text.size() - from.start;
    QVector<OutlineChunk> chunks;
    OutlineChunk chunk { from.start, 0, from.continuesParagraph, from.insideLine, 0 };
    // A stretch starting at a cut starts with the rest of a long line: text of its paragraph,
    // counted with the line it belongs to.
    bool restOfLine = from.insideLine;
    // The next stretch starts where this one ends, so the stretches cover the text without gap or
    // overlap.
    const auto close = [&](qsizetype end, bool continues, bool insideLine) {
        chunk.end = int(end);
        chunks.append(chunk);
        chunk = OutlineChunk { int(end), 0, continues, insideLine, 0 };
    };
    const qsizetype size = text.size();
    const auto lineAt = [&](qsizetype start, qsizetype *newline) {
        *newline = text.indexOf(QLatin1Char('\n'), start);
        return text.mid(start, (*newline < 0 ? size : *newline) - start);
    };
    bool inCode = false;
    qsizetype start = from.start;
    qsizetype newline = -1;
    QStringView line = lineAt(start, &newline);
    for (;;) {
        // Holds for the first line only. A line cut across stretches is counted where it starts,
        // so the line counts add up to the lines of the text.
        const bool rest = std::exchange(restOfLine, false);
        if (!rest)
            ++chunk.lines;
        // Whether a parse picks up right after this line, and whether its paragraph goes on there.
        bool fresh = false;
        bool continues = false;
        if (rest) {
            // The rest of a line cut before: only its cuts are read again.
            for (qsizetype at = 0; line.size() - at > kLineRunLength;) {
                // The same lineCut as the parser's, from the same starting points, so a stretch
                // can begin only where the parser would cut too.
                at = lineCut(line, at);
                if (start + at - chunk.start >= kChunkLength)
                    close(start + at, true, true);
            }
            fresh = !trimmedSpaces(line).isEmpty();
            continues = true;
        } else if (line.startsWith(QLatin1String("```"))) {
            // Read before the flag flips, so a closing fence is a pick-up point and an opening one
            // isn't. Nothing inside a fence closes a stretch, so one holding long code runs on to
            // the closing fence.
            fresh = inCode;
            inCode = !inCode;
        } else if (!inCode) {
            const bool longLine = line.size() > kLineRunLength;
            // The next line is read only for a line that can open a table.
            qsizetype nextNewline = -1;
            // These tests spare most lines the look-ahead, which would otherwise read each
            // following line twice.
            const bool mayOpenTable = !longLine && newline >= 0 && line.contains(QLatin1Char('|'));
            const QStringView next = mayOpenTable ? lineAt(newline + 1, &nextNewline) : QStringView();
            if (mayOpenTable && opensTable(line, next)) {
                // The header, the separator and the rows.
                start = newline + 1;
                newline = nextNewline;
                ++chunk.lines;
                // `start` and `newline` stay on the last line taken. Each further row is looked at
                // first and taken only if it belongs, so the line after the table is still unread
                // when the outer loop goes on.
                while (newline >= 0) {
                    qsizetype after = -1;
                    const QStringView row = lineAt(newline + 1, &after);
                    if (!isTableRow(row))
                        break;
                    start = newline + 1;
                    newline = after;
                    ++chunk.lines;
                }
                fresh = true;
            } else if (!longLine && line.startsWith(QLatin1Char('#')) && parseHeading(line.toString())) {
                fresh = true;
            } else {
                for (qsizetype at = 0; line.size() - at > kLineRunLength;) {
                    at = lineCut(line, at);
                    if (start + at - chunk.start >= kChunkLength)
                        close(start + at, true, true);
                }
                fresh = !trimmedSpaces(line).isEmpty();
                continues = true;
            }
        }
        // Leaves before a stretch can be closed, so the final one is added after the loop. An
        // empty text therefore gives one empty stretch with one line.
        if (newline < 0)
            break;
        // With a stretch from 0 and a newline at 9000, the stretch ends at 9001 and the next
        // starts there, on the first character of the new line.
        if (fresh && newline - chunk.start >= kChunkLength)
            close(newline + 1, continues, false);
        start = newline + 1;
        line = lineAt(start, &newline);
    }
    chunk.end = int(size);
    chunks.append(chunk);
    return chunks;
}

// One to six hashes, a space and at least one more character: "## Title" gives 2 and "Title",
// while "# " and "#tag" give nothing. The length is tested before at(k), which keeps that read in
// range.
std::optional<std::pair<int, QString>> MarkdownRenderer::parseHeading(const QString &line)
{
    int k = 0;
    while (k < line.size() && line.at(k) == QLatin1Char('#'))
        ++k;
    if (k == 0 || k > 6)
        return std::nullopt;
    if (line.size() <= k + 1 || line.at(k) != QLatin1Char(' '))
        return std::nullopt;
    return std::pair<int, QString>(k, line.mid(k + 1));
}

bool MarkdownStream::continues(const QString &text, qreal baseFontSize, quint64 generation) const
{
    // The sizes can be compared exactly, as both are the same product computed from the same
    // inputs. Generation 0 doesn't count as one that goes on.
    return m_generation != 0 && generation == m_generation && text.size() >= m_length
        && baseFontSize * design::DesignScale::shared().textSizeScale() == m_size
        && isDarkAppearance() == m_dark;
}

const QVector<MarkdownBlock> &MarkdownStream::render(const QString &text, qreal baseFontSize, quint64 generation)
{
    const MarkdownRenderer renderer(baseFontSize);
    const bool dark = isDarkAppearance();
    MarkdownRenderer::ResumePoint from;
    // On the first call m_size is still -1, so the text is parsed whole. After "# h\nx\ny" the
    // resume point is offset 4 with one block, so the next text of that generation keeps the
    // heading and is read from "x" on.
    if (renderer.size() == m_size && dark == m_dark && generation == m_generation && text.size() >= m_length)
        from = m_resume;
    m_kept = from.blockCount;
    // `from` is a copy, so the parser can overwrite m_resume while it still reads the old point.
    // The fields set below describe this text for the next call's comparison, so they change only
    // after the parse.
    renderer.parseMarkdown(text, from, m_blocks, &m_resume);
    m_generation = generation;
    m_length = text.size();
    m_size = renderer.size();
    m_dark = dark;
    // The reference is to the stream's own blocks, which the next render changes in place; a
    // caller that needs these for longer takes a copy.
    return m_blocks;
}

} // namespace corvane::transcript
