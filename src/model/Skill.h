#pragma once

#include "model/RawEnum.h"
#include "platform/store/Record.h"

#include <QHashFunctions>

#include <vector>

namespace corvane {

namespace store {
class ModelContext;
}

class Project;
class SkillVersion;

// A skill the agent uses on its own, or a command the user calls by name.
enum class SkillType { modelInvoked, userInvoked };

template<> struct EnumTexts<SkillType> {
    static constexpr std::array<const char *, 2> raw { "modelInvoked", "userInvoked" };
};

// Which library holds an entry.
enum class SkillSourceKind { personal, project };

template<> struct EnumTexts<SkillSourceKind> {
    static constexpr std::array<const char *, 2> raw { "personal", "project" };
};

// One page file of a skill folder.
struct SkillPage {
    QString id; // the file's path
    QString name;
    QString filePath;
    bool isLinkOutside = false; // a link out of the skill folder: listed, never read or written

    bool operator==(const SkillPage &) const = default;
};

inline size_t qHash(const SkillPage &page, size_t seed = 0)
{
    uint h = uint(seed);
    h ^= ::qHash(page.id) + 0x9e3779b9u + (h << 6) + (h >> 2);
    h ^= ::qHash(page.name) + 0x9e3779b9u + (h << 6) + (h >> 2);
    h ^= ::qHash(page.filePath) + 0x9e3779b9u + (h << 6) + (h >> 2);
    return h;
}

// The stored mirror of one skill or command file.
#define CORVANE_SKILL_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                       \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    OPT(QString, skillDescription, setSkillDescription, std::nullopt)                                        \
    OPT(QString, version, setVersion, std::nullopt)                                                          \
    OPT(QString, argumentHint, setArgumentHint, std::nullopt)                                                \
    ATTR(QStringList, allowedTools, setAllowedTools, QStringList())                                          \
    ATTR(QString, typeRaw, setTypeRaw, QString())                                                            \
    ATTR(QString, filePath, setFilePath, QString())                                                          \
    ATTR(QString, sourceKindRaw, setSourceKindRaw, QString())                                                \
    OPT(QString, projectPath, setProjectPath, std::nullopt)                                                  \
    ATTR(QDateTime, lastSyncedAt, setLastSyncedAt, QDateTime())                                              \
    ATTR(qint64, currentVersionNumber, setCurrentVersionNumber, 0)                                           \
    TO_ONE(Project, project, setProject)                                                                     \
    TO_MANY(SkillVersion, versions, setVersions, skill, Cascade)

class Skill : public store::Record
{
    CORVANE_RECORD(Skill, CORVANE_SKILL_FIELDS)
public:
    Skill(const QUuid &id, const QString &name, const std::optional<QString> &skillDescription,
          const std::optional<QString> &version, const std::optional<QString> &argumentHint,
          const QStringList &allowedTools, SkillType type, const QString &filePath,
          SkillSourceKind sourceKind, const std::optional<QString> &projectPath,
          const QDateTime &lastSyncedAt, qint64 currentVersionNumber);

    // Newest snapshot first.
    std::vector<store::Ref<SkillVersion>> sortedVersions() const;
    // Only the exact text "userInvoked" reads as userInvoked.
    SkillType type() const;
    // Only the exact text "project" reads as project.
    SkillSourceKind sourceKind() const;
    // The project's name, else the project folder's name, else "Global".
    QString sourceLabel() const;
    // A folder skill: the file is named "SKILL.md".
    bool isDirectoryBased() const;
    std::optional<QString> directoryPath() const;
    // Entries of the skill folder not starting with "."; 1 for a single file or an unreadable
    // folder.
    qint64 fileCount() const;

    // The skill's files by name, as a snapshot holds them; empty when nothing can be read.
    QMap<QString, QString> collectFiles() const;
    // Stores a snapshot of the files (none when there are no files) and raises
    // currentVersionNumber; returns the snapshot. Does not save.
    store::Ref<SkillVersion> takeSnapshot(store::ModelContext &context,
                                          const std::optional<QString> &label = std::nullopt);
};

} // namespace corvane
