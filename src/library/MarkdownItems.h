#pragma once

#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the libraries of Markdown items with a frontmatter (agents, flows) do alike.
namespace corvane::libraryfiles {

// Every `.md` item of `folder` that `parse` reads; hidden files are left out.
template<class Item>
QList<Item> scanMarkdownItems(const QString &folder, std::optional<Item> (*parse)(const QString &))
{
    QList<Item> items;
    for (const QString &entry : listFolder(folder)) {
        if (!entry.endsWith(QLatin1String(".md")) || entry.startsWith(QLatin1Char('.')))
            continue;
        if (auto item = parse(folder + QLatin1Char('/') + entry))
            items.append(*item);
    }
    return items;
}

// The text under an item's frontmatter; none when the file cannot be read.
inline std::optional<QString> loadMarkdownBody(const QString &filePath)
{
    const std::optional<QString> text = readUtf8(filePath);
    if (!text)
        return std::nullopt;
    return parseFrontmatter(*text).body;
}

// Where a save of a Markdown item wrote, under which name, and the text written.
struct SavedMarkdownItem {
    QString filePath;
    QString name;
    QString text;
};

// Saves an item's values (`entries` gives its frontmatter, `body` the text under it). A blank name
// keeps `currentName`; the file is first moved when the name no longer matches its file name;
// what the editor does not show (other keys, comments, nested settings) stays as it was. With
// `keysToWrite`, only those keys are written (the others keep their lines, however the values read
// them) and the file moves only when "name" is among them. A file no longer on disk is written as
// `textWhenMissing` (the text the editor read, its byte-order mark included) with the values
// changed, when there is one. A file there that cannot be read is not written over: that throws
// FileSystemError with the reason.
template<class Error, class Values, class Scanned>
SavedMarkdownItem saveMarkdownItem(const QString &filePath, const QString &currentName, Values values,
                                   Scanned (*parseText)(const QString &, const QString &),
                                   FrontmatterEntries (*entries)(const Values &), QString Values::*body,
                                   const std::optional<FileText> &textWhenMissing,
                                   const std::optional<QStringList> &keysToWrite)
{
    QString name = trimSpaces(values.name);
    if (name.isEmpty())
        name = currentName;
    values.name = name;

    std::optional<QString> original = readToWriteOver(filePath);
    // Written again from the text read, under the name asked for: there is nothing to move.
    const bool writtenAgain = !original && textWhenMissing && !itemExists(filePath);
    if (writtenAgain)
        original = textWhenMissing->text;
    QString text;
    if (original) {
        const Scanned read = parseText(*original, filePath);
        const FrontmatterEntries before = entries(read);
        FrontmatterEntries after = entries(values);
        if (keysToWrite)
            after = withOnlyKeysChanged(before, after, *keysToWrite);
        text = mergeFrontmatter(*original, before, after, read.*body, values.*body);
    } else {
        text = writeFrontmatter(entries(values), values.*body);
    }
    QString target = filePath;
    if (!keysToWrite || keysToWrite->contains(QStringLiteral("name"))) {
        target = writtenAgain ? renamedMarkdownItemPath<Error>(filePath, name)
                              : renameMarkdownItem<Error>(filePath, name);
    }
    writeAtomically(target, text, writtenAgain && textWhenMissing->byteOrderMark);
    return { target, name, text };
}

} // namespace corvane::libraryfiles
