/*
 * Gives the abstract presenter interface its one out-of-line definition, the destructor.
 */
#include "ui/sidebar/SidebarPresenter.h"

namespace corvane {

SidebarPresenter::~SidebarPresenter() = default;

} // namespace corvane
