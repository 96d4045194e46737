#pragma once

#include "model/RawEnum.h"

#include <QHashFunctions>

namespace corvane {

// Where an automation run stands; stored by raw text (the case name). Unrecognised text reads as
// `idle` wherever a status is read.
enum class AutomationRunStatus {
    idle,
    planning,
    implementing,
    validating,
    reviewing,
    awaitingUserReview,
    blocked,
    done,
    failed,
};

template<> struct EnumTexts<AutomationRunStatus> {
    static constexpr std::array<const char *, 9> raw { "idle",       "planning",  "implementing",
                                                       "validating", "reviewing", "awaitingUserReview",
                                                       "blocked",    "done",      "failed" };
};

// A run that is being driven.
inline bool isWorking(AutomationRunStatus status)
{
    return status == AutomationRunStatus::planning || status == AutomationRunStatus::implementing
        || status == AutomationRunStatus::validating || status == AutomationRunStatus::reviewing;
}

// A run that is no longer driven: the last four statuses.
inline bool isSettled(AutomationRunStatus status)
{
    return status == AutomationRunStatus::awaitingUserReview || status == AutomationRunStatus::blocked
        || status == AutomationRunStatus::done || status == AutomationRunStatus::failed;
}

// Whether moving to `status` also writes the run's phase; a run that stops (idle, blocked,
// failed) keeps the phase it stopped in.
inline bool recordsPhase(AutomationRunStatus status)
{
    return status != AutomationRunStatus::idle && status != AutomationRunStatus::blocked
        && status != AutomationRunStatus::failed;
}

// The reviewer's verdict on a finished pass. Only "needsChanges" is stored for the middle case.
enum class ReviewVerdict { approved, needsChanges, rejected };

template<> struct EnumTexts<ReviewVerdict> {
    static constexpr std::array<const char *, 3> raw { "approved", "needsChanges", "rejected" };
};

inline size_t qHash(AutomationRunStatus status, size_t seed = 0)
{
    return ::qHash(int(status), uint(seed));
}

inline size_t qHash(ReviewVerdict verdict, size_t seed = 0)
{
    return ::qHash(int(verdict), uint(seed));
}

} // namespace corvane
