/*
 * Mirrors a skill or command file as a stored record and copies its files into numbered snapshots.
 * The file name decides the shape: directoryPath yields a folder only for "SKILL.md", and
 * fileCount and collectFiles branch on that. takeSnapshot builds on collectFiles and ties the new
 * SkillVersion to this skill. Disk content is read afresh on each call, not cached.
 */
#include "model/Skill.h"

#include "model/Project.h"
#include "model/SkillVersion.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corvane {

namespace {

// Trailing slashes are dropped first, so "/a/b//" gives "b". The root "/" gives an empty name, and
// text without a slash comes back whole.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll can return partial or empty data on failure, so the error state is what tells a
    // failed read from an empty file, which yields empty text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Text that is not valid UTF-8 cannot be read as such.
    QString text = QString::fromUtf8(bytes);
    // Decoding replaces invalid bytes with a substitute character, so encoding the text again no
    // longer matches the original bytes.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// Entry names of a folder (files and folders, hidden ones included), or none when it cannot be
// listed.
std::optional<QStringList> listFolder(const QString &path)
{
    QDir dir(path);
    // Checked beforehand because entryList returns an empty list for an unreadable folder too,
    // which would look like a folder with no entries.
    if (!dir.exists() || !QFileInfo(path).isReadable())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

Skill::Skill(const QUuid &id, const QString &name, const std::optional<QString> &skillDescription,
             const std::optional<QString> &version, const std::optional<QString> &argumentHint,
             const QStringList &allowedTools, SkillType type, const QString &filePath,
             SkillSourceKind sourceKind, const std::optional<QString> &projectPath,
             const QDateTime &lastSyncedAt, qint64 currentVersionNumber)
    : Record(schemaEntity())
{
    setId(id);
    setName(name);
    setSkillDescription(skillDescription);
    setVersion(version);
    setArgumentHint(argumentHint);
    setAllowedTools(allowedTools);
    setTypeRaw(corvane::rawValue(type));
    setFilePath(filePath);
    setSourceKindRaw(corvane::rawValue(sourceKind));
    setProjectPath(projectPath);
    setLastSyncedAt(lastSyncedAt);
    setCurrentVersionNumber(currentVersionNumber);
}

std::vector<store::Ref<SkillVersion>> Skill::sortedVersions() const
{
    auto list = versions().toVector();
    // Versions with equal numbers keep the order in which the relation lists them.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->versionNumber() > b->versionNumber(); });
    return list;
}

SkillType Skill::type() const
{
    return typeRaw() == QLatin1String("userInvoked") ? SkillType::userInvoked : SkillType::modelInvoked;
}

SkillSourceKind Skill::sourceKind() const
{
    return sourceKindRaw() == QLatin1String("project") ? SkillSourceKind::project : SkillSourceKind::personal;
}

QString Skill::sourceLabel() const
{
    if (const auto owner = project())
        return owner->name();
    const auto path = projectPath();
    // A path stored on a personal skill is ignored here. For a project skill without a linked
    // project, "/work/app/" gives "app".
    if (sourceKind() == SkillSourceKind::project && path)
        return lastPathComponent(*path);
    return QStringLiteral("Global");
}

bool Skill::isDirectoryBased() const
{
    return lastPathComponent(filePath()) == QLatin1String("SKILL.md");
}

std::optional<QString> Skill::directoryPath() const
{
    if (!isDirectoryBased())
        return std::nullopt;
    QString path = filePath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare "SKILL.md" gives an empty string, which still counts as present, unlike the absent
    // result for a single-file skill. "/skills/fmt/SKILL.md" gives "/skills/fmt", and "/SKILL.md"
    // gives "/".
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

qint64 Skill::fileCount() const
{
    const auto folder = directoryPath();
    if (!folder)
        return 1;
    const auto entries = listFolder(*folder);
    if (!entries)
        return 1;
    // Subfolders count here, though collectFiles skips them. A folder with SKILL.md, assets/ and
    // .cache counts 2 but collects at most 1 file.
    return std::count_if(entries->begin(), entries->end(),
                         [](const QString &name) { return !name.startsWith(QLatin1Char('.')); });
}

QMap<QString, QString> Skill::collectFiles() const
{
    QMap<QString, QString> files;
    if (const auto folder = directoryPath()) {
        const auto entries = listFolder(*folder);
        if (!entries)
            return files;
        for (const QString &name : *entries) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = *folder + QLatin1Char('/') + name;
            const QFileInfo info(path);
            // exists() follows links, so a dangling link is skipped, as is a link that leads to a
            // folder.
            if (!info.exists() || info.isDir())
                continue;
            // A file that cannot be read as UTF-8 is left out without stopping the rest, so the
            // map may be partial.
            if (const auto text = readUtf8(path))
                files.insert(name, *text);
        }
        return files;
    }
    if (const auto text = readUtf8(filePath()))
        files.insert(lastPathComponent(filePath()), *text);
    return files;
}

store::Ref<SkillVersion> Skill::takeSnapshot(store::ModelContext &context,
                                             const std::optional<QString> &label)
{
    const auto files = collectFiles();
    if (files.isEmpty())
        return nullptr;
    // Numbering continues from the stored counter, not from the existing snapshots: a counter at 3
    // makes version 4. The counter is raised only at the end, so an empty collection uses up no
    // number.
    const qint64 number = currentVersionNumber() + 1;
    auto snapshot
        = store::make<SkillVersion>(QUuid::createUuid(), number, files, QDateTime::currentDateTimeUtc());
    snapshot->setLabel(label);
    // shared_from_this requires this skill to be owned by a shared pointer already. The link is
    // made before the context test, so the snapshot is inserted only if it still has no context
    // once linked.
    snapshot->setSkill(std::static_pointer_cast<Skill>(shared_from_this()));
    if (!snapshot->context())
        context.insert(snapshot);
    setCurrentVersionNumber(number);
    return snapshot;
}

} // namespace corvane
