#pragma once

#include "platform/ObservableSource.h"

#include <utility>

namespace corvane::ui {

// A value of a view model that renders observe: reading registers it, and a set that changes it
// notifies once; setting the value it already has notifies nothing.
template<class T> class Observed
{
public:
    Observed() = default;
    explicit Observed(T initial)
        : m_value(std::move(initial))
    {
    }

    const T &get() const
    {
        m_source.access();
        return m_value;
    }
    // Returns whether the value changed.
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_value = std::move(value);
        m_source.notifyChanged();
        return true;
    }
    store::ObservationToken observe(std::function<void()> onChange) const
    {
        return m_source.observe(std::move(onChange));
    }

private:
    T m_value {};
    ObservableSource m_source;
};

} // namespace corvane::ui
