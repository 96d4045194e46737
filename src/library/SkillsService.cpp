/*
 * Keeps Skill records in step with the skill files on disk and carries out the user's actions on
 * them, leaving the file work to skillfiles. A sync has two stages: the folders are read into a
 * Found value, and that is then mirrored into a model context, after which publish refreshes the
 * list held here. Creating, copying, importing and deleting touch files only, so the records
 * follow with the next mirror pass. Saving and restoring check first, then store the present files
 * as a version, then write, and at last set the record from the file's text.
 */
#include "library/SkillsService.h"

#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// Refreshes a record from its file but leaves its path, source kind, project and version number
// alone, so that it stays the same record from one pass to the next.
void apply(const ScannedSkill &scanned, Skill &skill, const QDateTime &now)
{
    skill.setName(scanned.name);
    skill.setSkillDescription(scanned.description);
    skill.setVersion(scanned.version);
    skill.setArgumentHint(scanned.argumentHint);
    skill.setAllowedTools(scanned.allowedTools);
    skill.setTypeRaw(scanned.typeRaw());
    skill.setLastSyncedAt(now);
}

// The type follows the same test as ScannedSkill::typeRaw, so a new record agrees with what a
// later apply would set.
store::Ref<Skill> makeSkill(const ScannedSkill &scanned, SkillSourceKind kind,
                            const std::optional<QString> &projectPath, const QDateTime &now)
{
    return store::make<Skill>(QUuid::createUuid(), scanned.name, scanned.description, scanned.version,
                              scanned.argumentHint, scanned.allowedTools,
                              scanned.argumentHint ? SkillType::userInvoked : SkillType::modelInvoked,
                              scanned.filePath, kind, projectPath, now, 0);
}

} // namespace

SkillsService::SkillsService(QObject *parent)
    : LibraryService(parent)
{
}

LibraryService::Scanner SkillsService::scanner(const QList<QUrl> &projectPaths) const
{
    Scanner made;
    // Reading needs no context, so it is kept apart from the Mirror it returns, which does the
    // changes to the store. The paths are captured by value and the result is shared, so neither
    // depends on this service or on the caller's list staying alive.
    made.read = [projectPaths] {
        auto found = std::make_shared<const Found>(scanSkills(projectPaths));
        return Mirror([found](store::ModelContext &context) { mirrorSkills(context, *found); });
    };
    return made;
}

void SkillsService::publish(store::ModelContext &modelContext)
{
    std::vector<store::Ref<Skill>> skills = librarymirror::fetchOrNone<Skill>(modelContext);
    // Sorted before the comparison, so that a different fetch order alone does not count as a
    // change.
    librarymirror::sortByName(skills);
    if (m_skills == skills)
        return;
    m_skills = std::move(skills);
    Q_EMIT skillsChanged();
}

SkillsService::Found SkillsService::scanSkills(const QList<QUrl> &projectPaths)
{
    Found found;
    found.user = skillfiles::scanPersonalSkills();
    for (const QString &path : libraryfiles::uniqueFolderPaths(projectPaths)) {
        QList<ScannedSkill> scanned = skillfiles::scanProjectSkills(path);
        // A project without skills is left out here. Its stored records then match nothing in
        // mirrorSkills and are removed there.
        if (!scanned.isEmpty())
            found.projects.append({ path, scanned });
    }
    return found;
}

void SkillsService::syncSkills(store::ModelContext &context, const QList<QUrl> &projectPaths)
{
    mirrorSkills(context, scanSkills(projectPaths));
}

// Marks and sweeps: each scanned file updates the record with its path or gets a new one, the
// record is noted in `kept`, and stored records not in `kept` are removed at the end. Personal
// files go first, so a path found both ways ends up as a personal record.
void SkillsService::mirrorSkills(store::ModelContext &context, const Found &found)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // One record per file and source kind; stored duplicates beyond the first are dropped below.
    const std::vector<store::Ref<Skill>> existing = librarymirror::fetchOrNone<Skill>(context);
    QHash<QString, store::Ref<Skill>> personalIndex;
    QHash<QString, store::Ref<Skill>> projectIndex;
    for (const auto &skill : existing) {
        const QString kind = skill->sourceKindRaw();
        // A record of some other kind goes into neither index, so it can never be matched and the
        // sweep removes it.
        auto *index = kind == QLatin1String("personal") ? &personalIndex
            : kind == QLatin1String("project")          ? &projectIndex
                                                        : nullptr;
        if (index && !index->contains(skill->filePath()))
            index->insert(skill->filePath(), skill);
    }
    // Plain pointers are enough, since they are only compared and `existing` holds the stored
    // records until the sweep is over.
    QSet<const Skill *> kept;
    QSet<QString> seenPaths;

    for (const ScannedSkill &scanned : found.user) {
        if (seenPaths.contains(scanned.filePath))
            continue;
        seenPaths.insert(scanned.filePath);
        if (const auto record = personalIndex.value(scanned.filePath)) {
            apply(scanned, *record, now);
            kept.insert(record.get());
        } else {
            kept.insert(
                context.insert(makeSkill(scanned, SkillSourceKind::personal, std::nullopt, now)).get());
        }
    }

    const QHash<QString, store::Ref<Project>> projectsByPath = librarymirror::projectsByFolder(context);
    for (const auto &[path, scannedList] : found.projects) {
        // Null when no stored project has this folder; a new record is then left without a project
        // but still keeps the path.
        const store::Ref<Project> project = projectsByPath.value(path);
        for (const ScannedSkill &scanned : scannedList) {
            // A file already mirrored in this pass (the home folder given as a project) stays one record.
            if (seenPaths.contains(scanned.filePath))
                continue;
            // Marked for new and known files alike. If the path was already taken as personal, an
            // older project record for it is not kept and goes in the sweep.
            seenPaths.insert(scanned.filePath);
            if (const auto existingRecord = projectIndex.value(scanned.filePath)) {
                apply(scanned, *existingRecord, now);
                kept.insert(existingRecord.get());
            } else {
                auto record = makeSkill(scanned, SkillSourceKind::project, path, now);
                context.insert(record);
                record->setProject(project);
                kept.insert(record.get());
            }
        }
    }

    // Besides duplicates this removes the records of files that are gone or could not be read in
    // this pass.
    for (const auto &skill : existing) {
        if (!kept.contains(skill.get()))
            context.remove(skill);
    }
    // Saved once, after all updates, inserts and removals of the pass.
    context.save();
}

QString SkillsService::createPersonalSkill(const QString &name, bool isCommand)
{
    return skillfiles::createPersonalSkill(name, isCommand);
}

QString SkillsService::createProjectSkill(const QString &name, bool isCommand, const QUrl &projectURL)
{
    return skillfiles::createProjectSkill(name, isCommand, libraryfiles::folderPath(projectURL));
}

QList<SkillPage> SkillsService::listPages(const Skill &skill)
{
    return skillfiles::listPages(skill.filePath());
}

SkillPage SkillsService::createPage(const QString &name, const Skill &skill)
{
    return skillfiles::createPage(name, skill.filePath(), skill.name());
}

QString SkillsService::copySkill(const Skill &skill, bool toPersonal, const std::optional<QUrl> &projectURL)
{
    // An absent URL stays absent, so that skillfiles can refuse a project copy that has no
    // destination.
    std::optional<QString> project;
    if (projectURL)
        project = libraryfiles::folderPath(*projectURL);
    return skillfiles::copySkill(skill.filePath(), toPersonal, project);
}

QString SkillsService::importSkill(const QUrl &source, bool toPersonal, const std::optional<QUrl> &projectURL)
{
    std::optional<QString> project;
    if (projectURL)
        project = libraryfiles::folderPath(*projectURL);
    return skillfiles::importSkill(libraryfiles::folderPath(source), toPersonal, project);
}

void SkillsService::deleteSkillFiles(const Skill &skill)
{
    skillfiles::deleteSkillFiles(skill.filePath());
}

std::optional<QString> SkillsService::readSkillContent(const Skill &skill, bool *byteOrderMark) const
{
    return skillfiles::readSkillContent(skill.filePath(), byteOrderMark);
}

QStringList SkillsService::parseAllowedTools(const QString &text)
{
    return skillfiles::parseAllowedTools(text);
}

QMap<QString, QString> SkillsService::currentFiles(const Skill &skill)
{
    return skillfiles::currentFiles(skill.filePath());
}

// Stores the files as they are on disk now, so it has to run before the write it is meant to
// protect against. With nothing readable to capture it returns null and uses up no number;
// otherwise a skill at version 3 gets version 4.
store::Ref<SkillVersion> SkillsService::createVersion(Skill &skill, store::ModelContext &modelContext,
                                                      const std::optional<QString> &label)
{
    const QMap<QString, QString> files = skillfiles::currentFiles(skill.filePath());
    if (files.isEmpty())
        return nullptr;
    const qint64 number = skill.currentVersionNumber() + 1;
    auto version
        = store::make<SkillVersion>(QUuid::createUuid(), number, files, QDateTime::currentDateTimeUtc());
    version->setLabel(label);
    version->setSkill(std::static_pointer_cast<Skill>(skill.shared_from_this()));
    // Linking the version to its skill may already have brought it into a context, so it is
    // inserted only when it has none.
    if (!version->context())
        modelContext.insert(version);
    skill.setCurrentVersionNumber(number);
    return version;
}

void SkillsService::saveSkill(Skill &skill, const QString &name, const QString &description,
                              const QString &version, const QString &argumentHint,
                              const QString &allowedTools, const QString &body,
                              store::ModelContext *modelContext,
                              const std::optional<libraryfiles::FileText> &textWhenMissing)
{
    // The edit must carry a name that is not empty, so a blank one is replaced by the record's
    // present name.
    QString resolved = trimSpaces(name);
    if (resolved.isEmpty())
        resolved = skill.name();
    // Refused before anything changes (a file that cannot be read throws): no version is kept of a
    // save that did not happen.
    const skillfiles::SkillFileText save = skillfiles::skillFileText(
        skill.filePath(), { resolved, description, version, argumentHint, allowedTools, body },
        textWhenMissing);
    // Captures the old content, so it has to come before the write. Without a context the save
    // goes ahead and no version is kept.
    if (modelContext)
        createVersion(skill, *modelContext);
    skill.setName(resolved);
    libraryfiles::writeAtomically(skill.filePath(), save.text, save.byteOrderMark);
    const QString &written = save.text;

    // The record reads what the file says now, as a scan would: a key the save kept keeps its
    // value (an empty "argument-hint" still makes a command).
    const ScannedSkill read
        = skillfiles::skillOfText(written, skill.filePath(), skillfiles::ownName(skill.filePath()));
    skill.setName(read.name);
    skill.setSkillDescription(read.description);
    skill.setVersion(read.version);
    skill.setArgumentHint(read.argumentHint);
    skill.setAllowedTools(read.allowedTools);
    skill.setTypeRaw(read.typeRaw());
    skill.setLastSyncedAt(QDateTime::currentDateTimeUtc());
}

// Replaces the skill's files with those of `version`, after storing the present ones as a new
// version, so that a restore can itself be undone.
void SkillsService::restoreVersion(const SkillVersion &version, Skill &skill,
                                   store::ModelContext &modelContext)
{
    const QMap<QString, QString> files = version.files();
    // Called here although restoreFiles checks again, because a refused restore must not leave a
    // new version behind.
    skillfiles::checkRestorable(skill.filePath(), files);
    // The label names the restore, but the content is the state before it: going back to version 2
    // from version 5 stores the files of that moment as version 6, labelled "Restored to v2".
    createVersion(skill, modelContext, QStringLiteral("Restored to v%1").arg(version.versionNumber()));
    skillfiles::restoreFiles(skill.filePath(), files);

    // The record's present name is the fallback here, so a restored file without a "name" key does
    // not rename the skill. If the file cannot be read, the record keeps its values and only the
    // sync time moves.
    if (const auto scanned = skillfiles::readSkillFile(skill.filePath(), skill.name())) {
        skill.setName(scanned->name);
        skill.setSkillDescription(scanned->description);
        skill.setVersion(scanned->version);
        skill.setArgumentHint(scanned->argumentHint);
        skill.setAllowedTools(scanned->allowedTools);
        skill.setTypeRaw(scanned->typeRaw());
    }
    skill.setLastSyncedAt(QDateTime::currentDateTimeUtc());
}

} // namespace corvane
