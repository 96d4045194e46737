/*
 * Turns the text git prints into the value types of the git service, without running git or
 * keeping state between calls. Most parsers have the same shape: forEachLine hands over one line
 * at a time, a splitter cuts it into columns, and lines that do not fit are skipped rather than
 * reported. Paths pass through one decoder for git's C-style quoting, which yields both readable
 * text and the exact bytes. The line views point into the caller's text, so what goes into a
 * result is copied out first. failureMessage stands apart: it chooses what to tell the user when a
 * command failed.
 */
#include "git/GitOutputParser.h"

#include "platform/PathBytes.h"
#include "platform/Text.h"

#include <QTimeZone>

#include <algorithm>

namespace corvane {

namespace {

// Calls `fn` for every line (split at '\n'), skipping empty ones when asked.
template<typename F> void forEachLine(QStringView text, bool skipEmpty, F &&fn)
{
    // Text that ends in a line break yields one more, empty line, and empty text yields one empty
    // line; callers that do not skip empty lines must expect them. Setting start past the size
    // after the last piece ends the loop.
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = size;
        const QStringView line = text.mid(start, end - start);
        if (!(skipEmpty && line.isEmpty()))
            fn(line);
        start = end + 1;
    }
}

QStringView trimSpacesTabs(QStringView s)
{
    // Only spaces and tabs go; a carriage return or other white space stays.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s.at(b) == QLatin1Char(' ') || s.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (s.at(e - 1) == QLatin1Char(' ') || s.at(e - 1) == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}

// Splits at single `sep` characters into at most `maxPieces` pieces; empty pieces count and the
// last piece keeps the rest of the text.
int splitLimited(QStringView s, QChar sep, int maxPieces, QStringView *pieces)
{
    // The caller's array must have room for maxPieces views. At least one piece is always written,
    // and the result tells how many are valid. Split into two pieces, "1 my file" gives "1" and
    // "my file", which is how a path keeps its spaces.
    int count = 0;
    qsizetype start = 0;
    while (count < maxPieces - 1) {
        const qsizetype at = s.indexOf(sep, start);
        if (at < 0)
            break;
        pieces[count++] = s.mid(start, at - start);
        start = at + 1;
    }
    pieces[count++] = s.mid(start);
    return count;
}

QList<QStringView> splitSkippingEmpty(QStringView s, QChar sep)
{
    // Separators in a row, or at either end, give no piece. Use it only where a missing column
    // need not be noticed.
    QList<QStringView> out;
    qsizetype start = 0;
    while (start <= s.size()) {
        qsizetype at = s.indexOf(sep, start);
        if (at < 0)
            at = s.size();
        if (at > start)
            out.append(s.mid(start, at - start));
        start = at + 1;
    }
    return out;
}

bool isDSStore(const QString &path)
{
    static const QString name = QStringLiteral(".DS_Store");
    if (!path.endsWith(name))
        return false;
    // The name must be the whole path or follow a slash: "a/.DS_Store" matches, "my.DS_Store" does
    // not.
    return path.size() == name.size() || path.at(path.size() - name.size() - 1) == QLatin1Char('/');
}

std::optional<GitFileStatus::GitStatus> statusForLetter(QChar letter)
{
    return GitFileStatus::statusFromRawValue(QStringView(&letter, 1));
}

// Finds the end of a C-quoted string that starts at `from` (a '"'); returns the index just past
// the closing quote, or -1.
qsizetype quotedEnd(QStringView s, qsizetype from)
{
    for (qsizetype i = from + 1; i < s.size(); ++i) {
        // The character after a backslash is stepped over, so an escaped quote does not end the
        // string. For "a\"b", quotes included, the quote at index 3 is skipped and the result is
        // 6.
        if (s.at(i) == QLatin1Char('\\'))
            ++i;
        else if (s.at(i) == QLatin1Char('"'))
            return i + 1;
    }
    return -1;
}

// Version 1 shows a rename or copy as "old -> new", each side quoted on its own when needed.
QString decodeRenameText(QStringView text)
{
    static const QLatin1String arrow(" -> ");
    qsizetype leftEnd = -1;
    // A quoted old name may itself hold " -> ", so its end is found by its quotes and not by
    // searching for the arrow.
    if (text.startsWith(QLatin1Char('"')))
        leftEnd = quotedEnd(text, 0);
    else
        leftEnd = text.indexOf(arrow);
    // Without an arrow right after the old name, the whole text is treated as a single path.
    if (leftEnd < 0 || !text.mid(leftEnd).startsWith(arrow))
        return GitOutputParser::unquotePath(text);
    // The result is text that shows both names, not a path that can be opened.
    return GitOutputParser::unquotePath(text.left(leftEnd)) + arrow
        + GitOutputParser::unquotePath(text.mid(leftEnd + arrow.size()));
}

// A line git writes to standard error while it works, which says nothing about a failure:
// transfer progress and the "From"/"To" lines with their ref updates.
bool isProgressLine(QStringView line)
{
    static const QLatin1String progress[] = {
        QLatin1String("From "),
        QLatin1String("To "),
        QLatin1String("Enumerating "),
        QLatin1String("Counting "),
        QLatin1String("Compressing "),
        QLatin1String("Receiving "),
        QLatin1String("Resolving "),
        QLatin1String("Unpacking "),
        QLatin1String("Writing "),
        QLatin1String("Total "),
        QLatin1String("Delta compression "),
    };
    QStringView text = line;
    // The far side's lines are judged by what follows the eight characters of the prefix: "remote:
    // Counting objects" is progress, "remote: Permission denied" is a reason.
    if (text.startsWith(QLatin1String("remote: ")))
        text = text.mid(8);
    for (const QLatin1String &start : progress) {
        if (text.startsWith(start))
            return true;
    }
    // " * branch main -> FETCH_HEAD", "   1a2b..3c4d  main -> origin/main"; a rejected ref
    // (" ! [rejected] ...") is a reason, not progress.
    return line.startsWith(QLatin1Char(' ')) && line.contains(QLatin1String(" -> "))
        && !trimSpacesTabs(line).startsWith(QLatin1Char('!'));
}

// The lines of `text` as a reader sees them: each line's last carriage-return segment, right
// trimmed, empty ones left out.
QStringList visibleLines(QStringView text)
{
    QStringList lines;
    forEachLine(text, true, [&](QStringView line) {
        QStringView shown = line;
        // The right end is trimmed before the search for a carriage return, since one at the very
        // end would otherwise leave an empty segment. "10%\r50%\rdone\r" thus becomes "done".
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            if (shown.at(i) == QLatin1Char('\r')) {
                shown = shown.mid(i + 1);
                break;
            }
        }
        if (!trimSpacesTabs(shown).isEmpty())
            lines.append(shown.toString());
    });
    return lines;
}

} // namespace

// Prefers standard error, but turns to standard output when the former is empty or holds nothing
// but progress. A merge that stops on conflicts, for one, reports them on standard output.
QString GitOutputParser::failureMessage(QStringView output, QStringView errors)
{
    const QStringList errorLines = visibleLines(errors);
    // The test is false for an empty list, so a silent standard error also leads to the output
    // below.
    const bool saysWhy = std::any_of(errorLines.cbegin(), errorLines.cend(),
                                     [](const QString &line) { return !isProgressLine(line); });
    if (!saysWhy) {
        static constexpr qsizetype lastLines = 4;
        const QStringList outputLines = visibleLines(output);
        // Of seven lines the last four are kept, from index 3; with fewer than four, max keeps the
        // start at 0 and they are all kept.
        if (!outputLines.isEmpty())
            return outputLines.mid(std::max<qsizetype>(0, outputLines.size() - lastLines))
                .join(QLatin1Char('\n'))
                .trimmed();
    }
    // Also reached when both streams say nothing useful: the progress lines are then better than
    // no text, and with two empty streams the message is empty.
    return errorLines.join(QLatin1Char('\n')).trimmed();
}

namespace {
// The bytes of a C-quoted path; nothing when the text is not one.
std::optional<QByteArray> cUnquotedBytes(QStringView text)
{
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return std::nullopt;
    const QStringView body = text.mid(1, text.size() - 2);
    QByteArray bytes;
    bytes.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body.at(i);
        if (ch != QLatin1Char('\\')) {
            if (ch.unicode() < 0x80) {
                bytes.append(char(ch.unicode()));
            } else {
                // Unescaped text (core.quotePath off) is already characters.
                const qsizetype width = ch.isHighSurrogate() && i + 1 < body.size() ? 2 : 1;
                bytes.append(body.mid(i, width).toUtf8());
                i += width - 1;
            }
            continue;
        }
        // A backslash with nothing after it makes the whole text malformed, and the callers then
        // use it as it stands.
        if (++i >= body.size())
            return std::nullopt;
        const char16_t e = body.at(i).unicode();
        switch (e) {
        case 'a':
            bytes.append('\a');
            break;
        case 'b':
            bytes.append('\b');
            break;
        case 't':
            bytes.append('\t');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 'v':
            bytes.append('\v');
            break;
        case 'f':
            bytes.append('\f');
            break;
        case 'r':
            bytes.append('\r');
            break;
        case '"':
        case '\\':
            bytes.append(char(e));
            break;
        default:
            // A first digit of at most 3 keeps the value within one byte, as \377 is 255. All
            // three digits must be there: \303 is 3 * 64 + 0 * 8 + 3 = 195, the first byte of a
            // two-byte UTF-8 character.
            if (e >= '0' && e <= '3' && i + 2 < body.size()) {
                int value = 0;
                for (int k = 0; k < 3; ++k) {
                    const char16_t d = body.at(i + k).unicode();
                    if (d < '0' || d > '7')
                        return std::nullopt;
                    value = value * 8 + (d - '0');
                }
                bytes.append(char(value));
                // Two digits are passed here and the third by the loop's own step.
                i += 2;
                break;
            }
            // An unknown escape rejects the whole text rather than dropping a character, which
            // would give the name of another file.
            return std::nullopt;
        }
    }
    return bytes;
}
} // namespace

QString GitOutputParser::unquotePath(QStringView text)
{
    const std::optional<QByteArray> bytes = cUnquotedBytes(text);
    if (!bytes)
        return text.toString();
    // Octal escapes are bytes of the name, UTF-8 or not.
    if (std::optional<QString> decoded = decodeUtf8(*bytes))
        return *std::move(decoded);
    // This spelling is for reading and may not lead back to the file; unquotePathBytes keeps the
    // bytes that do.
    return readableBytes(*bytes);
}

QByteArray GitOutputParser::unquotePathBytes(QStringView text)
{
    // Text without quotes is the name itself, so its UTF-8 form is the answer.
    return cUnquotedBytes(text).value_or(text.toUtf8());
}

std::optional<int> GitOutputParser::parseInt(QStringView text)
{
    bool ok = false;
    // Numbers too large for an int fail here, as does the "-" that git prints in place of a count
    // for a binary file.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    // toInt tolerates surrounding whitespace; git's numbers are plain.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

// Reads the version 2 status format, where the first character of a line tells its kind: "#" for a
// header, "1" for an ordinary change, "2" for a rename or copy, "u" for unmerged, "?" for
// untracked and "!" for ignored.
GitStatusSummary GitOutputParser::statusSummary(QStringView output)
{
    GitStatusSummary summary;
    // These are assumptions, not findings: only an "(initial)" header clears hasCommits, and
    // nothing clears isRepository. The caller has to deal with a git command that failed before it
    // parses the output.
    summary.isRepository = true;
    summary.hasCommits = true;

    static const QLatin1String oidHeader("# branch.oid ");
    static const QLatin1String headHeader("# branch.head ");
    static const QLatin1String upstreamHeader("# branch.upstream ");
    static const QLatin1String abHeader("# branch.ab ");

    // Takes the path still quoted, because both the readable text and the bytes are decoded from
    // it.
    auto append = [&](QStringView quoted, GitFileStatus::GitStatus status, bool unstaged) {
        QString path = unquotePath(quoted);
        if (isDSStore(path))
            return;
        QByteArray bytes = unquotePathBytes(quoted);
        GitFileStatus file { std::move(path), status, unstaged };
        // rawPath is filled only for a name that is not UTF-8; GitFileStatus takes an empty one to
        // mean that the text is exact. The map gets its copy of the bytes before they are moved
        // into the file.
        if (!isValidUtf8(bytes)) {
            summary.rawPaths.insert(file.path, bytes);
            file.rawPath = std::move(bytes);
        }
        summary.files.append(std::move(file));
    };
    auto ordinary = [&](QStringView xy, QStringView path) {
        const QChar x = xy.size() > 0 ? xy.at(0) : QLatin1Char('?');
        const QChar y = xy.size() > 1 ? xy.at(1) : QLatin1Char('?');
        // The first letter is the index side, the second the working tree side, and the second
        // wins unless it is clean. "A." is added with nothing unstaged, ".M" is modified and
        // unstaged, and "MD" is deleted and unstaged.
        const bool worktreeClean = y == QLatin1Char('.') || y == QLatin1Char(' ');
        const auto status = statusForLetter(worktreeClean ? x : y);
        if (status)
            append(path, *status, !worktreeClean);
    };

    bool sawCounts = false;
    forEachLine(output, true, [&](QStringView line) {
        // Eleven is the largest number of columns, used by the unmerged lines; a longer format
        // needs a larger array here.
        QStringView pieces[11];
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(oidHeader)) {
                if (trimSpacesTabs(line.mid(oidHeader.size())) == QLatin1String("(initial)"))
                    summary.hasCommits = false;
            } else if (line.startsWith(headHeader)) {
                const QStringView head = trimSpacesTabs(line.mid(headHeader.size()));
                // A detached checkout has no branch name, so the value is empty rather than git's
                // placeholder.
                if (head == QLatin1String("(detached)"))
                    summary.branch.reset();
                else
                    summary.branch = head.toString();
            } else if (line.startsWith(upstreamHeader)) {
                summary.upstream = trimSpacesTabs(line.mid(upstreamHeader.size())).toString();
            } else if (line.startsWith(abHeader)) {
                sawCounts = true;
                // The sign tells which count it is and is cut off before parsing: "+2 -3" gives
                // ahead 2 and behind 3, both positive.
                for (QStringView piece : splitSkippingEmpty(line.mid(abHeader.size()), QLatin1Char(' '))) {
                    if (piece.startsWith(QLatin1Char('+'))) {
                        if (auto n = parseInt(piece.mid(1)))
                            summary.ahead = *n;
                    } else if (piece.startsWith(QLatin1Char('-'))) {
                        if (auto n = parseInt(piece.mid(1)))
                            summary.behind = *n;
                    }
                }
            }
        } else if (line.startsWith(QLatin1String("1 "))) {
            // The path is the ninth and last column, so the limit keeps its spaces. A line with
            // fewer columns is skipped.
            if (splitLimited(line, QLatin1Char(' '), 9, pieces) == 9)
                ordinary(pieces[1], pieces[8]);
        } else if (line.startsWith(QLatin1String("2 "))) {
            // These lines have one column more than ordinary ones, the similarity score, which
            // moves the path to the tenth.
            if (splitLimited(line, QLatin1Char(' '), 10, pieces) == 10) {
                QStringView path = pieces[9];
                std::optional<QString> original;
                QByteArray originalBytes;
                // The new path comes first and the old one after a tab. Git quotes a tab inside a
                // name as "\t", so the first real tab is the separator.
                const qsizetype tab = path.indexOf(QLatin1Char('\t'));
                if (tab >= 0) {
                    original = unquotePath(path.mid(tab + 1));
                    originalBytes = unquotePathBytes(path.mid(tab + 1));
                    path = path.left(tab);
                }
                const qsizetype before = summary.files.size();
                ordinary(pieces[1], path);
                // ordinary adds nothing for a .DS_Store path or an unknown letter. Without the
                // size check the old path would then go to the file before it, or last() would be
                // called on an empty list.
                if (summary.files.size() > before && original) {
                    summary.files.last().originalPath = std::move(original);
                    if (!isValidUtf8(originalBytes))
                        summary.files.last().rawOriginalPath = std::move(originalBytes);
                }
            }
        } else if (line.startsWith(QLatin1String("? "))) {
            // Two characters, the letter and its space, come before the path; there are no other
            // columns.
            append(line.mid(2), GitFileStatus::GitStatus::untracked, true);
        } else if (line.startsWith(QLatin1String("! "))) {
            append(line.mid(2), GitFileStatus::GitStatus::ignored, true);
        } else if (line.startsWith(QLatin1String("u "))) {
            if (splitLimited(line, QLatin1Char(' '), 11, pieces) == 11)
                append(pieces[10], GitFileStatus::GitStatus::unmerged, true);
        }
    });
    // Git leaves out the ahead and behind line when the upstream branch no longer exists, so a
    // named upstream without counts means that it is gone.
    summary.upstreamGone = summary.upstream.has_value() && !sawCounts;
    return summary;
}

// Reads the short version 1 format: two status letters, a space, then the path.
QList<GitFileStatus> GitOutputParser::fileStatuses(QStringView output)
{
    QList<GitFileStatus> files;
    forEachLine(output, true, [&](QStringView line) {
        if (line.size() <= 2)
            return;
        const QStringView code = trimSpacesTabs(line.left(2));
        // The last letter left after trimming is the working tree's if it has one, else the
        // index's: "AD" gives "D", and "M " gives "M".
        const QChar letter = code.isEmpty() ? QLatin1Char('?') : code.back();
        const auto status = statusForLetter(letter);
        if (!status)
            return;
        const QStringView rest = line.mid(3);
        // Either column may carry the rename or copy, whichever letter was chosen as the status,
        // and in both cases the text holds two names.
        const bool renameOrCopy
            = line.left(2).contains(QLatin1Char('R')) || line.left(2).contains(QLatin1Char('C'));
        QString path = renameOrCopy ? decodeRenameText(rest) : unquotePath(rest);
        if (!isDSStore(path))
            files.append(GitFileStatus { std::move(path), *status, true });
    });
    return files;
}

QList<GitRemote> GitOutputParser::remotes(QStringView output)
{
    QList<GitRemote> remotes;
    forEachLine(output, true, [&](QStringView line) {
        const QList<QStringView> pieces = splitSkippingEmpty(line, QLatin1Char('\t'));
        if (pieces.size() < 2)
            return;
        const QString name = pieces.at(0).toString();
        // Git lists a remote once for fetch and once for push. The first line for a name wins and
        // later ones are dropped, so a remote appears once.
        for (const GitRemote &known : remotes) {
            if (known.name == name)
                return;
        }
        // The second column is the URL followed by a word such as "(fetch)"; only the first word
        // is kept.
        const QList<QStringView> words = splitSkippingEmpty(pieces.at(1), QLatin1Char(' '));
        remotes.append(GitRemote { name, words.isEmpty() ? QString() : words.first().toString() });
    });
    return remotes;
}

QList<GitBranch> GitOutputParser::branches(QStringView output)
{
    QList<GitBranch> branches;
    forEachLine(output, true, [&](QStringView line) {
        QList<QStringView> pieces;
        qsizetype start = 0;
        // Empty pieces must be kept so that the columns stay in place: in "topic||origin/topic"
        // the upstream is still the third piece.
        for (qsizetype at; (at = line.indexOf(QLatin1Char('|'), start)) >= 0; start = at + 1)
            pieces.append(line.mid(start, at - start));
        pieces.append(line.mid(start));
        if (pieces.size() < 2)
            return;
        GitBranch branch;
        branch.name = pieces.at(0).toString();
        branch.id = branch.name;
        branch.isCurrent = pieces.at(1) == QLatin1String("*");
        // A branch without an upstream has an empty or absent third column and gets no value, not
        // an empty name.
        if (pieces.size() >= 3 && !pieces.at(2).isEmpty())
            branch.upstream = pieces.at(2).toString();
        branches.append(std::move(branch));
    });
    return branches;
}

QList<GitBranch> GitOutputParser::remoteBranches(QStringView output)
{
    QList<GitBranch> branches;
    forEachLine(output, true, [&](QStringView line) {
        const QStringView name = trimSpacesTabs(line);
        // "origin/HEAD" is a pointer to the remote's default branch, not a branch of its own.
        if (name.isEmpty() || name.endsWith(QLatin1String("/HEAD")))
            return;
        GitBranch branch;
        branch.name = name.toString();
        branch.id = branch.name;
        branch.isRemote = true;
        branches.append(std::move(branch));
    });
    return branches;
}

QList<GitStash> GitOutputParser::stashes(QStringView output)
{
    QList<GitStash> stashes;
    forEachLine(output, true, [&](QStringView line) {
        // Only the first colon separates the stash's reference from its message: "stash@{0}: WIP
        // on main: text" gives "WIP on main: text".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString message = colon < 0 ? line.toString() : trimSpacesTabs(line.mid(colon + 1)).toString();
        // The number is the position in the list, so it agrees with git's only while the output is
        // in git's order and no stash is left out.
        stashes.append(GitStash { int(stashes.size()), message });
    });
    return stashes;
}

std::optional<QDateTime> GitOutputParser::parseIsoDate(QStringView text)
{
    // yyyy-MM-dd HH:mm:ss +hhmm
    if (text.size() != 25 || text.at(10) != QLatin1Char(' ') || text.at(19) != QLatin1Char(' '))
        return std::nullopt;
    const QDateTime local
        = QDateTime::fromString(text.left(19).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QChar sign = text.at(20);
    const auto hours = parseInt(text.mid(21, 2));
    const auto minutes = parseInt(text.mid(23, 2));
    // parseInt accepts a sign, so the digit checks at 21 and 23 are what refuse an offset such as
    // "++2+3".
    if (!local.isValid() || (sign != QLatin1Char('+') && sign != QLatin1Char('-')) || !hours || !minutes
        || *hours < 0 || *minutes < 0 || *minutes > 59 || !text.at(21).isDigit() || !text.at(23).isDigit())
        return std::nullopt;
    const int offset = (sign == QLatin1Char('-') ? -1 : 1) * (*hours * 3600 + *minutes * 60);
    // The clock time is first taken as if it were UTC, then moved by the offset: 12:00:00 +0200
    // has an offset of 7200 seconds and becomes 10:00:00 UTC.
    QDateTime utc(local.date(), local.time(), Qt::UTC);
    return utc.addSecs(-offset);
}

QList<StaleBranch> GitOutputParser::staleBranches(QStringView output, int days, const QDateTime &now)
{
    const QDateTime localNow = now.toLocalTime();
    // Days are counted in local time, so that one is a calendar day even when the clocks change.
    QDateTime cutoff = localNow.addDays(-days);
    // A number of days that leads outside the range of dates makes the cutoff invalid; the present
    // moment takes its place.
    if (!cutoff.isValid())
        cutoff = localNow;
    QList<StaleBranch> stale;
    forEachLine(output, true, [&](QStringView line) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar <= 0 || bar == line.size() - 1)
            return;
        const QString name = line.left(bar).toString();
        const auto date = parseIsoDate(trimSpacesTabs(line.mid(bar + 1)));
        // A date exactly at the cutoff is not yet stale.
        if (!date || !(*date < cutoff))
            return;
        // Whole calendar days: step back one when the last day is not yet complete.
        const QDateTime from = date->toLocalTime();
        qint64 whole = from.date().daysTo(localNow.date());
        // From 1 May 18:00 to 11 May 09:00 the dates are 10 days apart, but 1 May 18:00 plus 10
        // days lies after now, so the result is 9.
        if (from.addDays(whole) > localNow)
            --whole;
        // A negative `days` puts the cutoff in the future and lets later dates through; their age
        // is held at 0.
        stale.append(StaleBranch { name, name, *date, int(std::max<qint64>(whole, 0)) });
    });
    return stale;
}

QList<GitWorktree> GitOutputParser::worktrees(QStringView output)
{
    QList<GitWorktree> worktrees;
    // A worktree is spread over several lines, so it is gathered here and added only when the next
    // "worktree " line or the end of the text closes it.
    std::optional<GitWorktree> pending;
    static const QLatin1String worktreePrefix("worktree ");
    static const QLatin1String branchPrefix("branch refs/heads/");
    forEachLine(output, false, [&](QStringView line) {
        if (line.startsWith(worktreePrefix)) {
            if (pending)
                worktrees.append(*pending);
            pending = GitWorktree { QUrl::fromLocalFile(unquotePath(line.mid(worktreePrefix.size()))),
                                    std::nullopt, false };
        } else if (line.startsWith(branchPrefix)) {
            if (pending)
                pending->branch = line.mid(branchPrefix.size()).toString();
        } else if (line == QLatin1String("locked") || line.startsWith(QLatin1String("locked "))) {
            if (pending)
                pending->isLocked = true;
        }
    });
    // No further line closes the last worktree, so it would be lost without this step.
    if (pending)
        worktrees.append(*pending);
    return worktrees;
}

QMap<QString, GitLineCounts> GitOutputParser::diffStats(QStringView output)
{
    QMap<QString, GitLineCounts> stats;
    forEachLine(output, true, [&](QStringView line) {
        const QList<QStringView> pieces = splitSkippingEmpty(line, QLatin1Char('\t'));
        if (pieces.size() < 3)
            return;
        const auto added = parseInt(pieces.at(0));
        const auto removed = parseInt(pieces.at(1));
        // Binary files have "-" in both columns and are left out rather than counted as zero.
        if (!added || !removed)
            return;
        // The key is decoded like GitFileStatus::path, so the two can be matched. A new entry
        // starts at zero and a repeated path adds up: 3 and 1, then 2 and 0, give 5 added and 1
        // removed.
        GitLineCounts &entry = stats[unquotePath(pieces.at(2))];
        entry.added += *added;
        entry.removed += *removed;
    });
    return stats;
}

} // namespace corvane
