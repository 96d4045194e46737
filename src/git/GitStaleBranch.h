#pragma once

#include <QDateTime>
#include <QString>

namespace corvane {

// A local branch whose tip is older than the age asked for.
struct StaleBranch {
    QString id; // equal to name
    QString name;
    QDateTime lastCommitDate;
    int daysSinceLastCommit = 0;

    bool operator==(const StaleBranch &) const = default;
};

} // namespace corvane
