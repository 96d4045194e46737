/*
 * Gives the abstract presenter's virtual destructor its one out-of-line definition.
 */
#include "ui/planner/RunAgentPresenter.h"

namespace corvane {

RunAgentPresenter::~RunAgentPresenter() = default;

} // namespace corvane
