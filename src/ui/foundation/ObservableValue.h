#pragma once

#include "platform/ObservableSource.h"

#include <utility>

namespace corvane {

// One observable field of a view model: a tracked read registers it, and a write that changes
// the value (by ==; shared pointers by identity) tells every observer. Main thread only.
template<class T> class ObservableValue
{
public:
    ObservableValue() = default;
    explicit ObservableValue(T initial)
        : m_value(std::move(initial))
    {
    }
    ObservableValue(const ObservableValue &) = delete;
    ObservableValue &operator=(const ObservableValue &) = delete;

    const T &get() const
    {
        m_source.access();
        return m_value;
    }
    // Returns whether the value changed.
    bool set(T value)
    {
        if (m_value == value)
            return false;
        m_value = std::move(value);
        m_source.notifyChanged();
        return true;
    }
    // The value without registering a read (for the owner's own logic).
    const T &peek() const { return m_value; }
    store::ObservationToken observe(std::function<void()> onChange) const
    {
        return m_source.observe(std::move(onChange));
    }

private:
    T m_value {};
    ObservableSource m_source;
};

} // namespace corvane
