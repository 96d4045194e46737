/*
 * Holds the card's decisions as plain functions of their arguments, apart from any painting, so
 * that drawing, menu and click handling can share them.
 */
#include "ui/planner/IssueCardRules.h"

#include "model/ChecklistItem.h"
#include "ui/planner/IssueVocabulary.h"

namespace corvane::planner {

DueTone dueTone(const QDateTime &due, const QDateTime &now)
{
    // Both comparisons are strict: a date equal to now is soon, and one exactly 259,200 seconds
    // ahead is already normal.
    if (due < now)
        return DueTone::overdue;
    if (due < now.addSecs(dueSoonSeconds))
        return DueTone::soon;
    return DueTone::normal;
}

std::vector<IssueStatus> moveTargets(IssueStatus current)
{
    std::vector<IssueStatus> targets;
    for (IssueStatus status : allStatuses)
        if (status != current)
            targets.push_back(status);
    return targets;
}

IssueStatus completionTarget(IssueStatus current)
{
    return current == IssueStatus::done ? IssueStatus::backlog : IssueStatus::done;
}

ChecklistProgress checklistProgress(const Issue &issue)
{
    // Three items, one untitled and one of the others completed, give 1 of 2.
    ChecklistProgress progress;
    for (const auto &item : issue.checklistItems()) {
        // A row left empty is being typed or about to go: it is no item yet.
        if (item->title().isEmpty())
            continue;
        ++progress.total;
        if (item->isCompleted())
            ++progress.completed;
    }
    return progress;
}

} // namespace corvane::planner
