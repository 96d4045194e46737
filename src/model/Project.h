/*
 * Declares the stored record of a managed folder and the values computed from it. One field list
 * gives each attribute's type, getter, setter and default, and the record macro takes it whole, so
 * fields are added there and not in the class. Seven collections are declared with project as
 * their inverse and Cascade as their rule, whereas Profile lists its projects with Nullify. The
 * status methods keep no result; they read the hygiene fields on each call, so a newly stored
 * measurement shows at the next call.
 */
#pragma once

#include "model/HygieneColor.h"
#include "platform/store/Record.h"

#include <QColor>

#include <vector>

namespace corvane {

// Names alone suffice for the declarations below; code that reaches into the related records
// includes their headers, as Project.cpp does for Workspace and ProjectAction.
class Profile;
class Chat;
class Workspace;
class ProjectAction;
class Skill;
class Issue;
class Milestone;
class IssueLabel;

// One managed folder with everything that hangs off it.
#define CORVANE_PROJECT_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                     \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QUrl, path, setPath, QUrl())                                                                        \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    ATTR(bool, isExpanded, setIsExpanded, true)                                                              \
    OPT(QString, runCommand, setRunCommand, std::nullopt)                                                    \
    OPT(QString, currentBranch, setCurrentBranch, std::nullopt)                                              \
    OPT(QDateTime, branchCheckedAt, setBranchCheckedAt, std::nullopt)                                        \
    OPT(QString, githubUsername, setGithubUsername, std::nullopt)                                            \
    OPT(QString, defaultNewBranch, setDefaultNewBranch, std::nullopt)                                        \
    OPT(QString, iconName, setIconName, std::nullopt)                                                        \
    OPT(QString, colorHex, setColorHex, std::nullopt)                                                        \
    TO_ONE(Profile, profile, setProfile)                                                                     \
    OPT(QString, hygieneDiskUsage, setHygieneDiskUsage, std::nullopt)                                        \
    OPT(qint64, hygieneStashCount, setHygieneStashCount, std::nullopt)                                       \
    OPT(qint64, hygieneUncommittedCount, setHygieneUncommittedCount, std::nullopt)                           \
    OPT(qint64, hygieneStaleBranchCount, setHygieneStaleBranchCount, std::nullopt)                           \
    OPT(qint64, hygieneZombieCount, setHygieneZombieCount, std::nullopt)                                     \
    OPT(qint64, hygieneOutdatedDepsCount, setHygieneOutdatedDepsCount, std::nullopt)                         \
    OPT(QDateTime, hygieneCheckedAt, setHygieneCheckedAt, std::nullopt)                                      \
    TO_MANY(Chat, chats, setChats, project, Cascade)                                                         \
    TO_MANY(Workspace, workspaces, setWorkspaces, project, Cascade)                                          \
    TO_MANY(ProjectAction, actions, setActions, project, Cascade)                                            \
    TO_MANY(Skill, skills, setSkills, project, Cascade)                                                      \
    TO_MANY(Issue, issues, setIssues, project, Cascade)                                                      \
    TO_MANY(Milestone, milestones, setMilestones, project, Cascade)                                          \
    TO_MANY(IssueLabel, issueLabels, setIssueLabels, project, Cascade)

class Project : public store::Record
{
    CORVANE_RECORD(Project, CORVANE_PROJECT_FIELDS)
public:
    // Only name, path and sort order are required, and the project starts expanded. The profile
    // isn't a parameter; it is attached with setProfile().
    Project(const QString &name, const QUrl &path, qint64 sortOrder,
            const std::optional<QString> &runCommand = std::nullopt,
            const std::optional<QString> &currentBranch = std::nullopt,
            const std::optional<QDateTime> &branchCheckedAt = std::nullopt);

    // The project's colour; the system blue when absent or unreadable.
    QColor color() const;
    // Actions in run order (stable by sortOrder).
    std::vector<store::Ref<ProjectAction>> sortedActions() const;
    // Workspaces that are not archived, in sidebar order (stable by sortOrder).
    std::vector<store::Ref<Workspace>> activeWorkspaces() const;

    // Green without a readable size, yellow above 100 MiB, red above 1 GiB. Like the other
    // statuses it doesn't look at hygieneCheckedAt, so an old measurement colours like a fresh
    // one.
    HygieneColor diskUsageStatus() const;
    // Yellow for 1 to 3 stashes, red from 4; no count is green.
    HygieneColor stashStatus() const;
    // More lenient than the stashes: yellow for 1 to 5, red from 6.
    HygieneColor uncommittedStatus() const;
    // Same limits as the stashes, so 3 stale branches are yellow and 4 are red.
    HygieneColor staleBranchStatus() const;
    // Has no middle step: 0 or no count is green, 1 is already red.
    HygieneColor zombieStatus() const;
    // Same limits as uncommitted changes: 5 is yellow, 6 is red.
    HygieneColor outdatedDepsStatus() const;
    // Red if any status is red, else yellow if any is yellow, else green.
    HygieneColor hygieneStatus() const;

    // Bytes of a size as `du -sh` prints it ("1.5G", "512K"); no value for unreadable text.
    static std::optional<qint64> diskUsageBytes(const QString &text);
};

} // namespace corvane
