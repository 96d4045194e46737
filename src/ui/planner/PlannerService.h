#pragma once

#include "platform/store/ModelContext.h"

#include <QString>

#include <optional>

namespace corvane {

class ChecklistItem;
class Issue;
class IssueLabel;
class Project;
class Workspace;

// The planner's edits of issue relations and checklists, in memory only: callers save the
// context and, when other views should re-read, post issueDidChange. Main thread only.
class PlannerService
{
public:
    PlannerService() = delete;

    // "Some stored issue changed"; no sender, no user info.
    static QString issueDidChange();

    // Links both sides and clears the stale ends (the issue's previous workspace, the
    // workspace's previous issue), so the two references stay each other's inverse.
    static void linkWorkspace(const store::Ref<Workspace> &workspace, const store::Ref<Issue> &issue);
    static void unlinkWorkspace(const store::Ref<Issue> &issue);
    // Membership by id; labels are shared between issues, so nothing is taken from another issue.
    static void addLabel(const store::Ref<IssueLabel> &label, const store::Ref<Issue> &issue);
    static void removeLabel(const store::Ref<IssueLabel> &label, const store::Ref<Issue> &issue);
    static store::Ref<ChecklistItem> addChecklistItem(const store::Ref<Issue> &issue, const QString &title,
                                                      store::ModelContext &context);
    static store::Ref<ChecklistItem> insertChecklistItem(const store::Ref<ChecklistItem> &after,
                                                         const store::Ref<Issue> &issue, const QString &title,
                                                         store::ModelContext &context);
    static void toggleChecklistItem(const store::Ref<ChecklistItem> &item);
    static void deleteChecklistItem(const store::Ref<ChecklistItem> &item, store::ModelContext &context);
    // Removes the plan file (only a regular file inside the project folder), clears the issue
    // from every workspace that points at it, then deletes the issue.
    static void deleteIssue(const store::Ref<Issue> &issue, store::ModelContext &context);
    static std::optional<QString> readPlan(const store::Ref<Issue> &issue,
                                           const store::Ref<Project> &project);
    // The same read by values alone, so a worker thread can do it: the plan file `planFilePath`
    // of the project folder, as UTF-8 text; none when it is not a readable plan file.
    static std::optional<QString> readPlanFile(const QString &projectFolder, const QString &planFilePath);

    // The plan file of `planFilePath` under `projectFolder`: a relative path without "..", naming
    // a regular file whose real location lies inside the folder; none otherwise.
    static std::optional<QString> planFileLocation(const QString &projectFolder, const QString &planFilePath);
    // The entry `planFilePath` names under `projectFolder`, for removal: its folder's real location
    // lies inside the project, and it is a regular file or a symbolic link (itself, not followed).
    static std::optional<QString> planFileEntry(const QString &projectFolder, const QString &planFilePath);
    // Largest plan text read.
    static constexpr qint64 maxPlanBytes = 4 * 1024 * 1024;
};

} // namespace corvane
