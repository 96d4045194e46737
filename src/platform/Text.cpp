/*
 * Validates UTF-8, finds cuts that split neither a byte sequence nor a visible character, and
 * normalises line breaks. `decodeUtf8` converts only what `isValidUtf8` accepts, since
 * `QString::fromUtf8` would silently put replacement characters in place of malformed bytes. The
 * functions share no state, and positions in a QString count UTF-16 code units.
 */
#include "platform/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace corvane {

bool isValidUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + size;
    while (p < end) {
        // Runs of ASCII a word at a time: most text is.
        while (end - p >= 8) {
            // The copy avoids a misaligned read. A set top bit in one of the eight bytes means
            // non-ASCII, which is left to the step below.
            quint64 word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned int cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the loop reads `p[i]`: a lone C3 as the last byte has `end - p` 1 and
        // needs one more.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Indexed by the number of continuation bytes: E2 82 AC gives 0x20AC, which is above
        // 0x800, but C0 80 gives 0, below 0x80, and is refused as overlong.
        static constexpr unsigned int minimum[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// With 61 E2 82 the look back skips 82, finds E2 at `back` 2 needing 3 bytes, and returns 1.
// Malformed bytes are not judged here: three continuation bytes at the end give the full size.
qsizetype completeUtf8Prefix(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Look back at most three bytes for the lead byte of an unfinished sequence.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        int needed = 1;
        if ((c & 0xE0) == 0xC0)
            needed = 2;
        else if ((c & 0xF0) == 0xE0)
            needed = 3;
        else if ((c & 0xF8) == 0xF0)
            needed = 4;
        return needed > back ? size - back : size;
    }
    return size;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    if (!isValidUtf8(bytes))
        return std::nullopt;
    // With the size: a NUL byte is text too.
    return QString::fromUtf8(bytes.constData(), int(bytes.size()));
}

int characterBoundary(const QString &text, int position, bool forward)
{
    position = std::clamp(position, 0, int(text.size()));
    if (position == 0 || position == int(text.size()))
        return position;
    constexpr int kReach = 32;
    const int from = std::max(0, position - kReach);
    const int to = std::min(int(text.size()), position + kReach);
    // The finder sees only the excerpt, so positions are shifted by `from` on the way in and back
    // on the way out.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(from, to - from));
    finder.setPosition(position - from);
    if (finder.isAtBoundary())
        return position;
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return next < 0 ? position : from + int(next);
}

QString withLineFeeds(const QString &fileText, QString *lineEnding, bool *mixed)
{
    qsizetype crlf = 0;
    qsizetype cr = 0;
    qsizetype lf = 0;
    const QChar *data = fileText.constData();
    const qsizetype size = fileText.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == QLatin1Char('\r')) {
            if (i + 1 < size && data[i + 1] == QLatin1Char('\n')) {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (data[i] == QLatin1Char('\n')) {
            ++lf;
        }
    }
    const int kinds = int(crlf > 0) + int(cr > 0) + int(lf > 0);
    if (mixed)
        *mixed = kinds > 1;
    // Ties go to CRLF, then to CR: one "\r\n" and one "\n" report "\r\n" with `mixed` true.
    if (lineEnding)
        *lineEnding = crlf > 0 && crlf >= cr && crlf >= lf ? QStringLiteral("\r\n")
            : cr > 0 && cr >= lf                          ? QStringLiteral("\r")
                                                          : QStringLiteral("\n");
    if (crlf == 0 && cr == 0)
        return fileText;
    QString text = fileText;
    // Pairs go first; otherwise each would turn into two line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace corvane
