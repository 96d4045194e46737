/*
 * Translates between git's one-letter codes and GitStatus in both directions, so a new status
 * needs a case in both switches to survive the round trip.
 */
#include "git/GitFileStatus.h"

namespace corvane {

std::optional<GitFileStatus::GitStatus> GitFileStatus::statusFromRawValue(QStringView raw)
{
    // Exactly one letter is accepted: a pair such as "MM" must be reduced to one by the caller,
    // and empty text gives no status.
    if (raw.size() != 1)
        return std::nullopt;
    switch (raw.at(0).unicode()) {
    case 'A':
        return GitStatus::added;
    case 'M':
        return GitStatus::modified;
    case 'D':
        return GitStatus::deleted;
    case 'R':
        return GitStatus::renamed;
    case 'C':
        return GitStatus::copied;
    case '?':
        return GitStatus::untracked;
    case '!':
        return GitStatus::ignored;
    case 'U':
        return GitStatus::unmerged;
    // The "." and " " that git prints for an unchanged side end here too.
    default:
        return std::nullopt;
    }
}

QString GitFileStatus::rawValue(GitStatus status)
{
    switch (status) {
    case GitStatus::added:
        return QStringLiteral("A");
    case GitStatus::modified:
        return QStringLiteral("M");
    case GitStatus::deleted:
        return QStringLiteral("D");
    case GitStatus::renamed:
        return QStringLiteral("R");
    case GitStatus::copied:
        return QStringLiteral("C");
    case GitStatus::untracked:
        return QStringLiteral("?");
    case GitStatus::ignored:
        return QStringLiteral("!");
    case GitStatus::unmerged:
        return QStringLiteral("U");
    }
    return {};
}

} // namespace corvane
