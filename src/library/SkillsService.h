#pragma once

#include "library/LibraryService.h"
#include "library/SkillFiles.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

namespace corvane {

// Mirrors the skill and command files of the home folder and of projects into Skill records and
// offers the file operations of the skills browser. Main thread only.
class SkillsService : public LibraryService
{
    Q_OBJECT
public:
    using ScannedSkill = corvane::ScannedSkill;

    explicit SkillsService(QObject *parent = nullptr);

    // Every stored skill and command, by name (case-insensitive, digits as numbers).
    const std::vector<store::Ref<Skill>> &skills() const { return m_skills; }

    // File operations; the caller reloads afterwards.
    QString createPersonalSkill(const QString &name, bool isCommand);
    QString createProjectSkill(const QString &name, bool isCommand, const QUrl &projectURL);
    static QList<SkillPage> listPages(const Skill &skill);
    static SkillPage createPage(const QString &name, const Skill &skill);
    QString copySkill(const Skill &skill, bool toPersonal, const std::optional<QUrl> &projectURL);
    QString importSkill(const QUrl &source, bool toPersonal, const std::optional<QUrl> &projectURL);
    void deleteSkillFiles(const Skill &skill);

    // Editing and versions; the caller saves the context.
    // `byteOrderMark`: whether the file began with one, which a save writes back.
    std::optional<QString> readSkillContent(const Skill &skill, bool *byteOrderMark = nullptr) const;
    void saveSkill(Skill &skill, const QString &name, const QString &description, const QString &version,
                   const QString &argumentHint, const QString &allowedTools, const QString &body,
                   store::ModelContext *modelContext,
                   const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt);
    // Snapshots the current files first; only files that snapshot captured can be removed.
    static void restoreVersion(const SkillVersion &version, Skill &skill, store::ModelContext &modelContext);

    static QStringList parseAllowedTools(const QString &text);
    static QMap<QString, QString> currentFiles(const Skill &skill);
    static store::Ref<SkillVersion> createVersion(Skill &skill, store::ModelContext &modelContext,
                                                  const std::optional<QString> &label = std::nullopt);

    // What one pass reads of the folders: the user's files, and each project folder's (only those
    // with files), on any thread.
    struct Found {
        QList<ScannedSkill> user;
        QList<QPair<QString, QList<ScannedSkill>>> projects;
    };
    static Found scanSkills(const QList<QUrl> &projectPaths);
    // Mirrors what a pass read into `context` and saves it. Throws store::StoreError when the save
    // fails.
    static void mirrorSkills(store::ModelContext &context, const Found &found);
    // Both at once, on the context's thread.
    static void syncSkills(store::ModelContext &context, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void skillsChanged();

protected:
    Scanner scanner(const QList<QUrl> &projectPaths) const override;
    void publish(store::ModelContext &modelContext) override;

private:
    std::vector<store::Ref<Skill>> m_skills;
};

} // namespace corvane
