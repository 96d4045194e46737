/*
 * Turns skill and command files on disk into ScannedSkill values and carries out the edits made to
 * them, working from paths alone and keeping no state between calls. The last path component
 * decides the shape: SKILL.md stands for its whole parent folder, and other names are single
 * command files. A scan lists a folder, reads each candidate and passes its text to skillOfText.
 * An edit is first worked out as text by skillFileText and only then written, so a refusal comes
 * before the disk is touched. Scans and snapshots log a file they cannot read and go on, while
 * operations that write throw when a path or name is refused.
 */
#include "library/SkillFiles.h"

#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace corvane {

using namespace libraryfiles;

// What `text` holds depends on the kind: a path, a name, or for fileNotFound also a ready-made
// reason.
QString SkillsServiceError::describe(Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::fileNotFound:
        return QStringLiteral("Skill file not found: ") + text;
    case Kind::fileAlreadyExists:
        return QStringLiteral("A skill named '") + text + QStringLiteral("' already exists");
    case Kind::notDirectoryBased:
        return QStringLiteral("Skill '") + text + QStringLiteral("' is command-based and cannot have pages");
    case Kind::invalidName:
        return QStringLiteral("'") + text + QStringLiteral("' cannot be used as a file name");
    case Kind::outsideLibraryFolder:
        return QStringLiteral("'") + text + QStringLiteral("' is not inside a skills or commands folder");
    }
    // The switch has no default, so a compiler can warn when a new kind is left out; this return
    // serves a value outside the enum.
    return text;
}

SkillsServiceError::SkillsServiceError(Kind kind, const QString &text)
    : LibraryItemError(kind, text, describe(kind, text))
{
}

QString ScannedSkill::typeRaw() const
{
    return argumentHint ? skillfiles::userInvokedRaw() : skillfiles::modelInvokedRaw();
}

namespace skillfiles {

namespace {

const QString kSkillFileName = QStringLiteral("SKILL.md");
// Given as the text of a fileNotFound error, so the full message reads "Skill file not found: No
// destination specified".
const QString kNoDestination = QStringLiteral("No destination specified");

QString skillsTail()
{
    return QStringLiteral(".claude/skills");
}
QString commandsTail()
{
    return QStringLiteral(".claude/commands");
}

// Must run before a name is joined to a folder path, since the callers put the name into the path
// as it is.
void requireValidName(const QString &name)
{
    if (!isValidItemName(name))
        throw SkillsServiceError(SkillsServiceError::Kind::invalidName, name);
}

// A skill folder must sit directly in a skills folder, a command file directly in a commands folder.
void requireInsideLibrary(const QString &skillFilePath)
{
    // For a skill the item judged is its folder, not the file:
    // "/home/u/.claude/skills/foo/SKILL.md" is tested as "/home/u/.claude/skills/foo", while
    // "/home/u/.claude/commands/foo.md" is tested itself.
    const bool inside = isDirectoryBased(skillFilePath)
        ? isDirectChildOfLibraryFolder(parentFolder(skillFilePath), { skillsTail() })
        : isDirectChildOfLibraryFolder(skillFilePath, { commandsTail() });
    if (!inside)
        throw SkillsServiceError(SkillsServiceError::Kind::outsideLibraryFolder, skillFilePath);
}

// The skill's file, and for a skill folder the folder too, stay where the library keeps them.
bool staysInLibrary(const QString &skillFilePath)
{
    const std::optional<QString> folder = directoryPath(skillFilePath);
    // Both levels are tested because the folder and the SKILL.md in it can each be a link. A
    // command has no folder of its own, so only the file counts.
    return (!folder || staysInFolder(*folder)) && staysInFolder(skillFilePath);
}

// Reads a library file, logging why one that is there could not be read.
std::optional<QString> readLogged(const QString &path, bool *byteOrderMark = nullptr)
{
    QString reason;
    std::optional<QString> text = readUtf8(path, &reason, byteOrderMark);
    // A missing file is an ordinary case, such as an entry of a skills folder without a SKILL.md,
    // and passes without a log line.
    if (!text && itemExists(path))
        clog("Skills") << "skipped:" << reason;
    return text;
}

// Keeps an absent key apart from one with an empty value, which QHash::value with its default
// result would blur. ScannedSkill::typeRaw depends on that difference for "argument-hint".
std::optional<QString> valueOf(const QHash<QString, QString> &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

QList<ScannedSkill> scanSkillsFolder(const QString &folder)
{
    QList<ScannedSkill> result;
    for (const QString &entry : listFolder(folder)) {
        const QString skillFolder = folder + QLatin1Char('/') + entry;
        // Tested before the read, so that nothing behind a folder linking elsewhere gets into the
        // scan; the other entries are still scanned.
        if (!staysInFolder(skillFolder)) {
            clog("Skills") << "skipped the skill folder" << skillFolder << "linking out of" << folder;
            continue;
        }
        // Plain files in the folder are tried too: no SKILL.md can be read beneath them, so they
        // give nothing and drop out. The entry's name is the skill's name when the frontmatter has
        // none.
        if (auto skill = readSkillFile(skillFolder + QLatin1Char('/') + kSkillFileName, entry))
            result.append(*skill);
    }
    return result;
}

QList<ScannedSkill> scanCommandsFolder(const QString &folder)
{
    QList<ScannedSkill> result;
    for (const QString &entry : listFolder(folder)) {
        if (!entry.endsWith(QLatin1String(".md")))
            continue;
        // Taking three characters off removes ".md", so "review.md" falls back to the name
        // "review".
        if (auto skill = readSkillFile(folder + QLatin1Char('/') + entry, entry.chopped(3)))
            result.append(*skill);
    }
    return result;
}

// The personal folder wins when `toPersonal` is set, even if a project path is given as well. With
// neither there is nowhere to write, and the call throws before its callers have made a folder.
QString destinationBase(bool toPersonal, const std::optional<QString> &projectPath)
{
    if (toPersonal)
        return homeFolder() + QStringLiteral("/.claude");
    if (!projectPath)
        throw SkillsServiceError(SkillsServiceError::Kind::fileNotFound, kNoDestination);
    return normalizedFolderPath(*projectPath) + QStringLiteral("/.claude");
}

QString createSkillIn(const QString &base, const QString &name, bool isCommand)
{
    // Checked ahead of makeFolder, so a refused name leaves no new folder behind.
    requireValidName(name);
    QString file;
    if (isCommand) {
        const QString folder = base + QStringLiteral("/commands");
        makeFolder(folder);
        file = folder + QLatin1Char('/') + name + QStringLiteral(".md");
    } else {
        const QString folder = base + QStringLiteral("/skills/") + name;
        makeFolder(folder);
        file = folder + QLatin1Char('/') + kSkillFileName;
    }
    // The file is tested and not the skill folder, because makeFolder has just seen to it that the
    // folder is there.
    if (itemExists(file))
        throw SkillsServiceError(SkillsServiceError::Kind::fileAlreadyExists, name);
    writeAtomically(file, skillTemplate(name, isCommand));
    return file;
}

} // namespace

QString personalSkillsFolder()
{
    return homeFolder() + QStringLiteral("/.claude/skills");
}

QString personalCommandsFolder()
{
    return homeFolder() + QStringLiteral("/.claude/commands");
}

QString projectSkillsFolder(const QString &projectPath)
{
    return normalizedFolderPath(projectPath) + QStringLiteral("/.claude/skills");
}

QString projectCommandsFolder(const QString &projectPath)
{
    return normalizedFolderPath(projectPath) + QStringLiteral("/.claude/commands");
}

QString userInvokedRaw()
{
    return QStringLiteral("userInvoked");
}

QString modelInvokedRaw()
{
    return QStringLiteral("modelInvoked");
}

QList<ScannedSkill> scanPersonalSkills()
{
    return scanSkillsFolder(personalSkillsFolder()) + scanCommandsFolder(personalCommandsFolder());
}

QList<ScannedSkill> scanProjectSkills(const QString &projectPath)
{
    return scanCommandsFolder(projectCommandsFolder(projectPath))
        + scanSkillsFolder(projectSkillsFolder(projectPath));
}

// Gives nothing only when the text cannot be read. A file without frontmatter still makes a skill,
// named `ownName` and with its optional values unset.
std::optional<ScannedSkill> readSkillFile(const QString &filePath, const QString &ownName)
{
    const std::optional<QString> text = readLogged(filePath);
    if (!text)
        return std::nullopt;
    return skillOfText(*text, filePath, ownName);
}

// Both "skills/foo/SKILL.md" and "commands/foo.md" give "foo".
QString ownName(const QString &filePath)
{
    return isDirectoryBased(filePath) ? lastComponent(parentFolder(filePath)) : stem(lastComponent(filePath));
}

ScannedSkill skillOfText(const QString &text, const QString &filePath, const QString &ownName)
{
    const QHash<QString, QString> keys = parseFrontmatter(text).frontmatter;
    ScannedSkill skill;
    // The fallback applies only when the key is absent; a "name" key with an empty value is taken
    // as it stands.
    skill.name = valueOf(keys, QStringLiteral("name")).value_or(ownName);
    skill.description = valueOf(keys, QStringLiteral("description"));
    skill.version = valueOf(keys, QStringLiteral("version"));
    skill.argumentHint = valueOf(keys, QStringLiteral("argument-hint"));
    skill.allowedTools = parseAllowedTools(keys.value(QStringLiteral("allowed-tools")));
    skill.filePath = filePath;
    return skill;
}

// Walks the text once, counting open parentheses, and splits at a comma only at depth 0. For
// "[Bash(git add, git commit), Read]" the brackets go first, the comma inside the parentheses is
// kept, and the result is "Bash(git add, git commit)" and "Read". If a parenthesis is never
// closed, the rest of the text stays in one item.
QStringList parseAllowedTools(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString list = trimSpaces(text);
    // The brackets are removed only as a pair; a single one at either end stays part of its item.
    if (list.size() >= 2 && list.startsWith(QLatin1Char('[')) && list.endsWith(QLatin1Char(']')))
        list = list.mid(1, list.size() - 2);
    QStringList items;
    QString current;
    int depth = 0;
    // Empty items are dropped, so "Read,,Edit," gives just "Read" and "Edit".
    auto finish = [&] {
        const QString item = trimSpaces(current);
        if (!item.isEmpty())
            items.append(item);
        current.clear();
    };
    for (const QChar c : std::as_const(list)) {
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Held at 0 because a stray ")" would otherwise make the depth negative and later
            // commas would no longer split: "a), b" must still give "a)" and "b".
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char(',') && depth == 0) {
            finish();
            continue;
        }
        current += c;
    }
    // The last item has no comma after it, so it is added here.
    finish();
    return items;
}

// The comparison is case-sensitive: "skill.md" counts as a command file, not as a skill folder's
// file.
bool isDirectoryBased(const QString &filePath)
{
    return lastComponent(filePath) == kSkillFileName;
}

// An empty result is also how the other functions here recognise a command file.
std::optional<QString> directoryPath(const QString &filePath)
{
    if (!isDirectoryBased(filePath))
        return std::nullopt;
    return parentFolder(filePath);
}

QString skillTemplate(const QString &name, bool isCommand)
{
    const QString heading = QStringLiteral("# ") + name;
    QStringList lines { QStringLiteral("---"), QStringLiteral("name: ") + name };
    // The "argument-hint" line is what makes a new command read back as user-invoked. A new skill
    // has no such line and reads back as model-invoked.
    if (isCommand) {
        lines << QStringLiteral("description: Description for /") + name
              << QStringLiteral("argument-hint: <arg>") << QStringLiteral("allowed-tools: []");
    } else {
        lines << QStringLiteral("description: This skill should be used when...")
              << QStringLiteral("allowed-tools: []");
    }
    // The two empty strings at the end make the joined text finish with a blank line under the
    // heading, where the body can start.
    lines << QStringLiteral("---") << QString() << heading << QString() << QString();
    return lines.join(QLatin1Char('\n'));
}

QString createPersonalSkill(const QString &name, bool isCommand)
{
    return createSkillIn(homeFolder() + QStringLiteral("/.claude"), name, isCommand);
}

QString createProjectSkill(const QString &name, bool isCommand, const QString &projectPath)
{
    return createSkillIn(normalizedFolderPath(projectPath) + QStringLiteral("/.claude"), name, isCommand);
}

QList<SkillPage> listPages(const QString &skillFilePath)
{
    const std::optional<QString> folder = directoryPath(skillFilePath);
    if (!folder)
        return {};
    QList<SkillPage> pages;
    for (const QString &entry : listFolder(*folder)) {
        if (entry == kSkillFileName || entry.startsWith(QLatin1Char('.')))
            continue;
        const QString path = *folder + QLatin1Char('/') + entry;
        const QFileInfo info(path);
        // QFileInfo follows links, so a link whose target is gone and a link to a folder are both
        // left out here.
        if (!info.exists() || info.isDir())
            continue;
        // A page that links out of the folder is still listed, with the last field set to mark it.
        pages.append({ path, entry, path, !staysInFolder(path) });
    }
    // Plain QString order compares character codes, so "Zebra.md" comes before "apple.md".
    std::sort(pages.begin(), pages.end(),
              [](const SkillPage &a, const SkillPage &b) { return a.name < b.name; });
    return pages;
}

SkillPage createPage(const QString &pageName, const QString &skillFilePath, const QString &skillName)
{
    const std::optional<QString> folder = directoryPath(skillFilePath);
    if (!folder)
        throw SkillsServiceError(SkillsServiceError::Kind::notDirectoryBased, skillName);
    // The name is used as typed, with no extension added. Name, folder and existing item are all
    // checked before the write, since the write would put an empty text in place of a page already
    // there.
    requireValidName(pageName);
    requireStaysInFolder(*folder);
    const QString path = *folder + QLatin1Char('/') + pageName;
    if (itemExists(path))
        throw SkillsServiceError(SkillsServiceError::Kind::fileAlreadyExists, pageName);
    writeAtomically(path, QString());
    return { path, lastComponent(path), path, false };
}

// Tries "foo-copy", then "foo-copy-2", "foo-copy-3" and so on until nothing in `folder` has that
// name. The extension is used for the test only: with "foo" and "md" it looks for "foo-copy.md"
// but returns "foo-copy", so the caller must add the extension again.
QString uniqueCopyName(const QString &base, const QString &folder, const QString &pathExtension)
{
    const QString suffix = pathExtension.isEmpty() ? QString() : QLatin1Char('.') + pathExtension;
    for (qint64 n = 1;; ++n) {
        const QString candidate
            = n == 1 ? base + QStringLiteral("-copy") : base + QStringLiteral("-copy-%1").arg(n);
        if (!itemExists(folder + QLatin1Char('/') + candidate + suffix))
            return candidate;
    }
}

QString copySkill(const QString &skillFilePath, bool toPersonal, const std::optional<QString> &projectPath)
{
    // A linked item would be copied by content: never bring in what a link out points at.
    checkStaysInLibrary(skillFilePath);
    // Settled before any folder is made, so a copy without a destination changes nothing on disk.
    const QString base = destinationBase(toPersonal, projectPath);
    if (const std::optional<QString> source = directoryPath(skillFilePath)) {
        const QString folder = base + QStringLiteral("/skills");
        makeFolder(folder);
        const QString name = uniqueCopyName(lastComponent(*source), folder);
        const QString destination = folder + QLatin1Char('/') + name;
        // The whole folder is copied, pages included. The text is not edited, so a "name" key in
        // the copy still gives the original's name although the folder is called differently.
        copyItem(*source, destination);
        return destination + QLatin1Char('/') + kSkillFileName;
    }
    const QString folder = base + QStringLiteral("/commands");
    makeFolder(folder);
    const QString fileName = lastComponent(skillFilePath);
    // The extension is split off and put back after the new name, so that "foo.md" becomes
    // "foo-copy.md", which scanCommandsFolder accepts by its ending.
    const QString ext = extension(fileName);
    const QString name = uniqueCopyName(stem(fileName), folder, ext);
    const QString destination
        = folder + QLatin1Char('/') + name + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    copyItem(skillFilePath, destination);
    return destination;
}

// The result is always a skill folder with a SKILL.md, whichever of these the source is: a single
// file, a folder that has one, a folder with other Markdown files, or a folder with none. The name
// passes through uniqueCopyName in each case, so "foo" arrives as "foo-copy" even when no "foo" is
// there yet.
QString importSkill(const QString &sourcePath, bool toPersonal, const std::optional<QString> &projectPath)
{
    const QString source = normalizedFolderPath(sourcePath);
    if (!itemExists(source))
        throw SkillsServiceError(SkillsServiceError::Kind::fileNotFound, source);
    const QString folder = destinationBase(toPersonal, projectPath) + QStringLiteral("/skills");
    makeFolder(folder);

    const QString sourceName = lastComponent(source);
    // A single file becomes the SKILL.md of a new folder, whatever its own name: "notes.md" ends
    // up as "notes-copy/SKILL.md".
    if (!QFileInfo(source).isDir()) {
        const QString name = uniqueCopyName(stem(sourceName), folder);
        const QString destination = folder + QLatin1Char('/') + name;
        makeFolder(destination);
        copyItem(source, destination + QLatin1Char('/') + kSkillFileName);
        return destination;
    }

    const QString name = uniqueCopyName(sourceName, folder);
    const QString destination = folder + QLatin1Char('/') + name;
    copyItem(source, destination);
    const QString skillFile = destination + QLatin1Char('/') + kSkillFileName;
    if (itemExists(skillFile))
        return destination;
    // The first Markdown file in listing order is renamed to SKILL.md; the others stay beside it
    // as pages. This works on the copy, so the source keeps its names.
    for (const QString &entry : listFolder(destination)) {
        const QString path = destination + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1String(".md")) && QFileInfo(path).isFile()) {
            moveItem(path, skillFile);
            return destination;
        }
    }
    // With no Markdown file to promote, a minimal one is written, because a scan recognises a
    // skill folder only by its SKILL.md.
    writeAtomically(skillFile,
                    QStringLiteral("---\nname: ") + foldFrontmatterValue(name)
                        + QStringLiteral("\ndescription: Imported skill\nallowed-tools: []\n---\n\n"));
    return destination;
}

void deleteSkillFiles(const QString &skillFilePath)
{
    // For a skill the whole folder goes to the trash with its pages, so the path must first prove
    // to be an item of a library folder.
    requireInsideLibrary(skillFilePath);
    trashItem(directoryPath(skillFilePath).value_or(skillFilePath));
}

// The throwing counterpart of staysInLibrary, for callers that are about to write or copy.
void checkStaysInLibrary(const QString &skillFilePath)
{
    if (const std::optional<QString> folder = directoryPath(skillFilePath))
        requireStaysInFolder(*folder);
    requireStaysInFolder(skillFilePath);
}

// An empty result means either refused or unreadable, and the log tells which. When refused,
// `byteOrderMark` is left untouched.
std::optional<QString> readSkillContent(const QString &skillFilePath, bool *byteOrderMark)
{
    if (!staysInLibrary(skillFilePath)) {
        clog("Skills") << "not read:" << skillFilePath << "links out of its folder";
        return std::nullopt;
    }
    return readLogged(skillFilePath, byteOrderMark);
}

// The snapshot that versions store, keyed by bare file name. Hidden entries, folders and files
// that cannot be read as text are left out, and restoreFiles relies on the same selection to
// decide what it may remove. A command gives at most one entry.
QMap<QString, QString> currentFiles(const QString &skillFilePath)
{
    QMap<QString, QString> files;
    if (const std::optional<QString> folder = directoryPath(skillFilePath)) {
        if (!staysInFolder(*folder))
            return files;
        for (const QString &entry : listFolder(*folder)) {
            const QString path = *folder + QLatin1Char('/') + entry;
            if (entry.startsWith(QLatin1Char('.')) || !isFile(path))
                continue;
            if (const std::optional<QString> text = readLogged(path))
                files.insert(entry, *text);
        }
        return files;
    }
    if (const std::optional<QString> text = readLogged(skillFilePath))
        files.insert(lastComponent(skillFilePath), *text);
    return files;
}

// Builds two lists of frontmatter entries, `before` for what the file holds and `after` for what
// it should hold, and lets mergeFrontmatter change the text where they differ. Nothing is written
// here, so a caller can learn of a refusal before it changes anything.
SkillFileText skillFileText(const QString &skillFilePath, const SkillEdit &edit,
                            const std::optional<FileText> &textWhenMissing)
{
    checkStaysInLibrary(skillFilePath);
    std::optional<QString> original = readToWriteOver(skillFilePath);
    // Written again from the text read, its byte-order mark included.
    const bool writtenAgain = !original && textWhenMissing && !itemExists(skillFilePath);
    if (writtenAgain)
        original = textWhenMissing->text;
    const FrontmatterDocument doc = original ? parseFrontmatter(*original) : FrontmatterDocument {};
    const QHash<QString, QString> &keys = doc.frontmatter;

    // A key is written anew only where the edit differs from what the editor shows of the file:
    // the other lines of the block, and its own spelling of an unedited value, stay as they are.
    FrontmatterEntries before;
    FrontmatterEntries after;
    // Compares the edit with the text as shown, but records the file's raw value. For
    // "[Read,Edit]" shown as "Read, Edit", an untouched field puts "[Read,Edit]" in both lists and
    // the line stays. A changed value goes into `after` only; a cleared one is left out of it,
    // which drops the key.
    auto field = [&](const QString &key, const QString &shown, const QString &value, bool remove) {
        const bool present = keys.contains(key);
        if (present)
            before.append({ key, keys.value(key) });
        if (value == shown) {
            if (present)
                after.append({ key, keys.value(key) });
        } else if (!remove) {
            after.append({ key, value });
        }
    };
    // A file without a "name" key shows its own name, so leaving that name alone adds no key.
    field(QStringLiteral("name"), keys.value(QStringLiteral("name"), ownName(skillFilePath)), edit.name,
          false);
    field(QStringLiteral("description"), keys.value(QStringLiteral("description")), edit.description,
          edit.description.isEmpty());
    field(QStringLiteral("version"), keys.value(QStringLiteral("version")), edit.version,
          edit.version.isEmpty());
    field(QStringLiteral("argument-hint"), keys.value(QStringLiteral("argument-hint")), edit.argumentHint,
          edit.argumentHint.isEmpty());
    field(QStringLiteral("allowed-tools"),
          parseAllowedTools(keys.value(QStringLiteral("allowed-tools"))).join(QStringLiteral(", ")),
          edit.allowedTools, trimSpaces(edit.allowedTools).isEmpty());

    static const QStringList owned { QStringLiteral("name"), QStringLiteral("description"),
                                     QStringLiteral("version"), QStringLiteral("argument-hint"),
                                     QStringLiteral("allowed-tools") };
    QStringList foreign;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        if (!owned.contains(it.key()))
            foreign.append(it.key());
    }
    // The hash has no fixed iteration order, so sorting gives the same entries in the same order
    // each time. Being equal in both lists, these keys count as unchanged.
    foreign.sort();
    for (const QString &key : std::as_const(foreign)) {
        before.append({ key, keys.value(key) });
        after.append({ key, keys.value(key) });
    }

    QString text;
    // The body differs from the whole text only when parsing has cut a block off the top, so this
    // is the test for an existing block.
    if (original && doc.body != *original) {
        text = mergeFrontmatter(*original, before, after, doc.body, edit.body);
    } else if (original && after.isEmpty()) {
        // A file without a block that still needs none.
        text = edit.body;
    } else {
        // A new block (the file had none, is missing or unreadable) starts with the name.
        if (after.isEmpty() || after.first().first != QLatin1String("name"))
            after.prepend({ QStringLiteral("name"), edit.name });
        // For example, in "review.md" without a block, setting only a description leaves "name"
        // out of `after`, as it matches the name shown; the new block then still begins with
        // "name: review".
        text = writeFrontmatter(after, edit.body);
    }
    return { text, writtenAgain && textWhenMissing->byteOrderMark };
}

QString saveSkillFile(const QString &skillFilePath, const SkillEdit &edit,
                      const std::optional<FileText> &textWhenMissing)
{
    // SkillsService::saveSkill takes these two steps separately, so that it can store a version
    // between them.
    const SkillFileText save = skillFileText(skillFilePath, edit, textWhenMissing);
    writeAtomically(skillFilePath, save.text, save.byteOrderMark);
    return save.text;
}

// Changes nothing itself, so it can be called ahead of other work that should not happen for a
// refused restore.
void checkRestorable(const QString &skillFilePath, const QMap<QString, QString> &files)
{
    requireInsideLibrary(skillFilePath);
    checkStaysInLibrary(skillFilePath);
    const std::optional<QString> folder = directoryPath(skillFilePath);
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        requireValidName(it.key());
        // A file now in the folder under that name may be a link, and the restore must not write
        // to a place outside.
        if (folder)
            requireStaysInFolder(*folder + QLatin1Char('/') + it.key());
    }
}

void restoreFiles(const QString &skillFilePath, const QMap<QString, QString> &files)
{
    checkRestorable(skillFilePath, files);
    if (const std::optional<QString> folder = directoryPath(skillFilePath)) {
        // Taken before any removal. With SKILL.md, a.md and b.md captured and a snapshot of
        // SKILL.md and a.md, only b.md is removed; an image in the folder was never captured and
        // stays.
        const QMap<QString, QString> captured = currentFiles(skillFilePath);
        for (const QString &entry : listFolder(*folder)) {
            const QString path = *folder + QLatin1Char('/') + entry;
            if (!captured.contains(entry) || files.contains(entry))
                continue;
            try {
                removeItem(path);
            } catch (const FileSystemError &) {
                // A page that cannot be removed stays; the snapshot's files are still written.
            }
        }
        for (auto it = files.constBegin(); it != files.constEnd(); ++it)
            writeAtomically(*folder + QLatin1Char('/') + it.key(), it.value());
        return;
    }
    // A command's snapshot holds one text, which goes to the present path whatever name it was
    // stored under. QMap::first needs a non-empty map, hence the test; an empty snapshot leaves
    // the file alone.
    if (!files.isEmpty())
        writeAtomically(skillFilePath, files.first());
}

} // namespace skillfiles
} // namespace corvane
