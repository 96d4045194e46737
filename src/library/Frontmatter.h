#pragma once

#include "platform/Text.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace corvane {

// A library file split into its front-matter keys and its markdown body.
struct FrontmatterDocument {
    QHash<QString, QString> frontmatter;
    QString body;
};

// Reads a "---" block of "key: value" lines at the start of a text. Never fails: a text without a
// well-formed block has no keys and is all body.
FrontmatterDocument parseFrontmatter(const QString &text);

// Key/value lines in the order they are written.
using FrontmatterEntries = QList<QPair<QString, QString>>;

// "---", one "key: value" line per entry, "---", an empty line, then the body, ending with a line
// break. Values are folded onto one line so that no value can start a key line of its own.
QString writeFrontmatter(const FrontmatterEntries &entries, const QString &body);

// The text of a file saved over `original` that `before` and `bodyBefore` were read from: every
// line of its block stays as it is, but for the keys whose value differs between `before` and
// `after`, which are replaced in place, removed or added before the closing line. The body is
// `body` (with the original's line ending, between the original's blank lines before and after
// it), or the original's own text, to its last byte, when it did not change. Without a
// well-formed block, the same as `writeFrontmatter(after, body)`.
QString mergeFrontmatter(const QString &original, const FrontmatterEntries &before,
                         const FrontmatterEntries &after, const QString &bodyBefore, const QString &body);

// `after` where only `keys` take its values: every other key keeps its value in `before`, or stays
// absent, so that a merge leaves its lines as they are.
FrontmatterEntries withOnlyKeysChanged(const FrontmatterEntries &before, const FrontmatterEntries &after,
                                       const QStringList &keys);

// Each line break (CR LF counted once) becomes one space.
QString foldFrontmatterValue(const QString &value);

// Tab and the Unicode space separators.
bool isFrontmatterSpace(QChar c);

QString trimSpaces(const QString &text);
QString trimLineBreaks(const QString &text);
QString trimSpacesAndLineBreaks(const QString &text);

} // namespace corvane
