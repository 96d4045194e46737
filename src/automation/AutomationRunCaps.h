#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace corvane {

// The limits of one automation run; a run is over them once any value reaches its limit.
struct AutomationRunCaps {
    qint64 maxIterations = 8;
    qint64 maxCumulativeTokens = 2000000;
    double maxCumulativeCostUSD = 25.0;
    double maxWallClockSeconds = 3600.0;

    friend bool operator==(const AutomationRunCaps &, const AutomationRunCaps &) = default;
};

// A run this process is steering: its caps and the start its wall-clock time counts from.
struct ActiveRunState {
    AutomationRunCaps caps;
    QDateTime startedAt;
};

} // namespace corvane
