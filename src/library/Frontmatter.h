#pragma once

#include "platform/Text.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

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

// "---", one "key: value" line per entry, "---", an empty line, then the body. Values are folded
// onto one line so that no value can start a key line of its own.
QString writeFrontmatter(const FrontmatterEntries &entries, const QString &body);

// Each line break (CR LF counted once) becomes one space.
QString foldFrontmatterValue(const QString &value);

// Tab and the Unicode space separators.
bool isFrontmatterSpace(QChar c);

QString trimSpaces(const QString &text);
QString trimLineBreaks(const QString &text);
QString trimSpacesAndLineBreaks(const QString &text);

} // namespace corvane
