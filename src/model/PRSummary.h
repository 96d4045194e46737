#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// One pull request as read from the GitHub REST interface.
struct PRSummary {
    qint64 number = 0;
    QString title;
    QString htmlURL;
    QString headBranch;
    QString baseBranch;
    QString state; // as reported, e.g. "open" or "closed"
    bool isDraft = false;
    bool isMerged = false;
    std::optional<QString> authorLogin;
    std::optional<QDateTime> updatedAt;

    bool operator==(const PRSummary &) const = default;
};

} // namespace corvane
