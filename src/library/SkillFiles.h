#pragma once

#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "model/Skill.h" // SkillPage

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class SkillFileErrorKind {
    fileNotFound, // a path, or a reason
    fileAlreadyExists, // a skill or page name
    notDirectoryBased, // the skill's name
    invalidName, // a name that cannot be one file or folder name
    outsideLibraryFolder, // a path that is not an item of a skills or commands folder
};

class SkillsServiceError : public LibraryItemError<SkillFileErrorKind>
{
public:
    SkillsServiceError(Kind kind, const QString &text);
    static QString describe(Kind kind, const QString &text);
};

// One skill or command file as read from disk, before it is mirrored.
struct ScannedSkill {
    QString name;
    std::optional<QString> description;
    std::optional<QString> version;
    std::optional<QString> argumentHint;
    QStringList allowedTools;
    QString filePath;

    // Any "argument-hint" key, even an empty one, makes an item user-invoked.
    QString typeRaw() const;
    bool operator==(const ScannedSkill &other) const = default;
};

// The editor's values written into a skill file (empty texts mean none).
struct SkillEdit {
    QString name; // already resolved: never empty
    QString description;
    QString version;
    QString argumentHint;
    QString allowedTools; // as the user typed it
    QString body;
};

// Skill and command files under ".claude/skills" and ".claude/commands" of the home folder and of
// projects. Everything here works on paths; records are the skills service's business.
namespace skillfiles {

QString personalSkillsFolder();
QString personalCommandsFolder();
QString projectSkillsFolder(const QString &projectPath);
QString projectCommandsFolder(const QString &projectPath);

QString userInvokedRaw(); // "userInvoked"
QString modelInvokedRaw(); // "modelInvoked"

// Personal: skills then commands. Project: commands then skills.
QList<ScannedSkill> scanPersonalSkills();
QList<ScannedSkill> scanProjectSkills(const QString &projectPath);
// Reads one skill or command file; `ownName` is the folder name or the file name without ".md".
std::optional<ScannedSkill> readSkillFile(const QString &filePath, const QString &ownName);
// The skill a file's text describes.
ScannedSkill skillOfText(const QString &text, const QString &filePath, const QString &ownName);
// The folder name of a skill's "SKILL.md", the file name without ".md" of a command.
QString ownName(const QString &filePath);

// Comma-separated, optional brackets; commas inside parentheses do not split.
QStringList parseAllowedTools(const QString &text);

bool isDirectoryBased(const QString &filePath);
std::optional<QString> directoryPath(const QString &filePath);

QString skillTemplate(const QString &name, bool isCommand);
QString createPersonalSkill(const QString &name, bool isCommand);
QString createProjectSkill(const QString &name, bool isCommand, const QString &projectPath);

QList<SkillPage> listPages(const QString &skillFilePath);
SkillPage createPage(const QString &pageName, const QString &skillFilePath, const QString &skillName);

QString uniqueCopyName(const QString &base, const QString &folder, const QString &pathExtension = {});
// Returns the path of the copy: a skill folder goes into a skills folder, a single file into a
// commands folder, so the next scan finds it.
QString copySkill(const QString &skillFilePath, bool toPersonal, const std::optional<QString> &projectPath);
// Returns the path of the imported skill folder.
QString importSkill(const QString &sourcePath, bool toPersonal, const std::optional<QString> &projectPath);
// Moves the skill folder or command file to the trash.
void deleteSkillFiles(const QString &skillFilePath);

// Throws FileSystemError when the skill's file, or its skill folder, is a link out of the folder
// that holds it: such items are listed but never read or written.
void checkStaysInLibrary(const QString &skillFilePath);
// `byteOrderMark`: whether the file began with one.
std::optional<QString> readSkillContent(const QString &skillFilePath, bool *byteOrderMark = nullptr);
QMap<QString, QString> currentFiles(const QString &skillFilePath);
// What a save writes: the text, and whether it goes after a byte-order mark.
struct SkillFileText {
    QString text;
    bool byteOrderMark = false;
};
// The file's text with the editor's keys and body where they differ from what the editor shows of
// it; every other line stays as it is. A file gone from disk is written as `textWhenMissing` (the
// text the editor read) with the edits, when there is one. A file there that cannot be read
// throws FileSystemError with the reason, so that it is never written over.
SkillFileText skillFileText(const QString &skillFilePath, const SkillEdit &edit,
                            const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt);
// Writes skillFileText into the file. Returns the text written.
QString saveSkillFile(const QString &skillFilePath, const SkillEdit &edit,
                      const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt);
// Puts a snapshot's files back. Refuses names that are not plain file names and paths outside the
// library folders before changing anything. Of a skill folder's files only those a snapshot would
// capture (readable text) are removed, so a file no version holds is never lost.
void checkRestorable(const QString &skillFilePath, const QMap<QString, QString> &files);
void restoreFiles(const QString &skillFilePath, const QMap<QString, QString> &files);

} // namespace skillfiles
} // namespace corvane
