#pragma once

#include "platform/ObservedValue.h"

namespace corvane::ui {

// A value of a view model that renders observe.
template<class T> using Observed = corvane::ObservedValue<T>;

} // namespace corvane::ui
