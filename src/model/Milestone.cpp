/*
 * Counts done issues afresh at each call by walking the linked issues; with no issues the progress
 * text is "0/0".
 */
#include "model/Milestone.h"

#include "model/Issue.h"

namespace corvane {

qint64 Milestone::completedIssueCount() const
{
    qint64 count = 0;
    for (const auto &issue : issues()) {
        if (issue->statusRaw() == QLatin1String("done"))
            ++count;
    }
    return count;
}

QString Milestone::progressText() const
{
    return QString::number(completedIssueCount()) + QLatin1Char('/') + QString::number(issues().size());
}

} // namespace corvane
