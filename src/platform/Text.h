#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <optional>

namespace corvane {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char *data, qsizetype size);
inline bool isValidUtf8(const QByteArray &bytes)
{
    return isValidUtf8(bytes.constData(), bytes.size());
}
// The text of `bytes` when they are well-formed UTF-8; nothing otherwise.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// Length of the longest prefix of `bytes` that does not end inside a multibyte sequence.
qsizetype completeUtf8Prefix(const QByteArray &bytes);

// The nearest place at or before `position` (at or after it when `forward`) where one character
// ends and the next begins: never inside a surrogate pair, an accent's cluster or a joined emoji.
// Only the neighbourhood is read, so a huge text costs no more than a short one.
int characterBoundary(const QString &text, int position, bool forward = false);
// At most `length` code units of `text`, cut between characters.
inline QString leftCharacters(const QString &text, int length)
{
    return text.left(characterBoundary(text, length));
}
// The text with each line break ("\r\n", "\r" or "\n") as one '\n', as a text view holds its
// lines. `lineEnding` gets the ending found most ("\n" when there is none), `mixed` whether more
// than one kind was found (then no single ending writes the text back as it was).
QString withLineFeeds(const QString &text, QString *lineEnding = nullptr, bool *mixed = nullptr);

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators.
inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace corvane
