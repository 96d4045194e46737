#pragma once

#include "model/Issue.h"

#include <QDateTime>

#include <vector>

namespace corvane::planner {

// The colour a due date is drawn in: red once past, orange within three days, else secondary.
enum class DueTone { overdue, soon, normal };
inline constexpr qint64 dueSoonSeconds = 259'200;
DueTone dueTone(const QDateTime &due, const QDateTime &now);

// The statuses "Move to" offers: every status but the current one, in board order.
std::vector<IssueStatus> moveTargets(IssueStatus current);
// What the completion toggle asks for: backlog for a done issue, done for any other.
IssueStatus completionTarget(IssueStatus current);

struct ChecklistProgress {
    int completed = 0;
    int total = 0;
    bool isComplete() const { return total > 0 && completed == total; }
};
ChecklistProgress checklistProgress(const Issue &issue);

} // namespace corvane::planner
