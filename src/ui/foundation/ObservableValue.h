#pragma once

#include "platform/ObservedValue.h"

namespace corvane {

// One observable field of a view model.
template<class T> using ObservableValue = ObservedValue<T>;

} // namespace corvane
