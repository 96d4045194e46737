/*
 * Turns the id of a dragged issue and the place it is over into a move request, or into nothing
 * when no move is due. The id text is resolved to an issue, and the target card to its index in
 * the column's list. Nothing here changes an issue or the list; carrying out the returned
 * IssueMove is up to the caller.
 */
#include "ui/planner/PlannerColumnDrops.h"

#include "model/Project.h"

namespace corvane::planner {

PlannerColumnDrops::PlannerColumnDrops(IssueStatus status, std::vector<store::Ref<Issue>> issues,
                                       IssueLookup boardLookup)
    : m_status(status)
    , m_issues(std::move(issues))
    , m_boardLookup(std::move(boardLookup))
{
}

store::Ref<Issue> PlannerColumnDrops::resolveIssue(const QUuid &id) const
{
    for (const auto &issue : m_issues)
        if (issue->id() == id)
            return issue;
    if (m_boardLookup) {
        auto found = m_boardLookup(id);
        // An empty column has no first issue to lead to a project, so the board's answer is final
        // here, even when it is null.
        if (found || m_issues.empty())
            return found;
    } else if (m_issues.empty()) {
        return nullptr;
    }
    const auto project = m_issues.front()->project();
    if (!project)
        return nullptr;
    for (const auto &issue : project->issues())
        if (issue->id() == id)
            return issue;
    return nullptr;
}

int PlannerColumnDrops::positionOf(const store::Ref<Issue> &issue) const
{
    // Issues are matched by id, not by pointer; -1 stands for both a null issue and one that is
    // not in this column.
    if (!issue)
        return -1;
    for (size_t i = 0; i < m_issues.size(); ++i)
        if (m_issues[i]->id() == issue->id())
            return int(i);
    return -1;
}

store::Ref<Issue> PlannerColumnDrops::resolveText(const std::optional<QString> &draggedId) const
{
    if (!draggedId)
        return nullptr;
    const QUuid id = QUuid::fromString(*draggedId);
    // Text that is not a UUID parses to a null id and counts as no drag.
    if (id.isNull())
        return nullptr;
    return resolveIssue(id);
}

std::optional<IssueMove> PlannerColumnDrops::cardEntered(const std::optional<QString> &draggedId,
                                                         const store::Ref<Issue> &target) const
{
    if (!draggedId || !target)
        return std::nullopt;
    // A card over itself needs no move. This also ends the live moves once the dragged card lies
    // under the pointer.
    if (QUuid::fromString(*draggedId) == target->id())
        return std::nullopt;
    const int position = positionOf(target);
    if (position < 0)
        return std::nullopt;
    auto dragged = resolveText(draggedId);
    if (!dragged)
        return std::nullopt;
    return IssueMove { dragged, m_status, position };
}

std::optional<IssueMove> PlannerColumnDrops::columnEntered(const std::optional<QString> &draggedId) const
{
    auto dragged = resolveText(draggedId);
    if (!dragged || dragged->status() == m_status)
        return std::nullopt;
    // The end is one past the last index: a column of three issues gives position 3.
    return IssueMove { dragged, m_status, int(m_issues.size()) };
}

std::optional<IssueMove> PlannerColumnDrops::cardDropped(const std::optional<QString> &draggedId,
                                                         const store::Ref<Issue> &target) const
{
    auto dragged = resolveText(draggedId);
    if (!dragged || dragged->status() == m_status)
        return std::nullopt;
    const int position = positionOf(target);
    if (position < 0)
        return std::nullopt;
    return IssueMove { dragged, m_status, position };
}

} // namespace corvane::planner
