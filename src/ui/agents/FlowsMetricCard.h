#pragma once

#include "ui/agents/AgentsMetricCard.h"

namespace corvane {

// A statistic tile of the Flows tool; it looks like the Agents tool's.
class FlowsMetricCard : public AgentsMetricCard
{
    Q_OBJECT
public:
    using AgentsMetricCard::AgentsMetricCard;
};

} // namespace corvane
