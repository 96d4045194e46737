#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::planner {

// The board's lookup of any loaded issue by id (may be unset).
using IssueLookup = std::function<store::Ref<Issue>(const QUuid &)>;

// One move the board is asked to make: the issue to `status`, at `position` of that column.
struct IssueMove {
    store::Ref<Issue> issue;
    IssueStatus status = IssueStatus::backlog;
    int position = 0;
};

// What a column's drop targets decide while a card is dragged. The dragged issue is known only
// by the board's shared dragged id (a UUID text); nothing is read from the drag payload itself.
class PlannerColumnDrops
{
public:
    PlannerColumnDrops(IssueStatus status, std::vector<store::Ref<Issue>> issues, IssueLookup boardLookup);

    // The column's own issues first, then the board's lookup, then the project of the column's
    // first issue.
    store::Ref<Issue> resolveIssue(const QUuid &id) const;
    // The pointer entered `target`'s card: the dragged issue takes the card's position.
    std::optional<IssueMove> cardEntered(const std::optional<QString> &draggedId,
                                         const store::Ref<Issue> &target) const;
    // The pointer entered the column or its free zone: an issue of another status goes to the end.
    std::optional<IssueMove> columnEntered(const std::optional<QString> &draggedId) const;
    // Released over `target`'s card: moved only when the live moves have not brought it here yet.
    std::optional<IssueMove> cardDropped(const std::optional<QString> &draggedId,
                                         const store::Ref<Issue> &target) const;

    int positionOf(const store::Ref<Issue> &issue) const;

private:
    store::Ref<Issue> resolveText(const std::optional<QString> &draggedId) const;

    IssueStatus m_status;
    std::vector<store::Ref<Issue>> m_issues;
    IssueLookup m_boardLookup;
};

} // namespace corvane::planner
