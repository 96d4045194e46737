#pragma once

#include "platform/ObservableSource.h"

#include <functional>
#include <utility>

namespace corvane {

// A value that tracked reads observe: set() notifies only when the new value differs.
template<class T> class ObservedValue
{
public:
    ObservedValue() = default;
    explicit ObservedValue(T value)
        : m_value(std::move(value))
    {
    }

    const T &get() const
    {
        m_source.access();
        return m_value;
    }
    // Whether the value changed.
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_value = std::move(value);
        m_source.notifyChanged();
        return true;
    }
    // Edits in place; `edit` answers whether it changed anything, and only then observers hear of it.
    bool edit(const std::function<bool(T &)> &edit)
    {
        if (!edit(m_value))
            return false;
        m_source.notifyChanged();
        return true;
    }
    // Read without being observed (for the owner's own bookkeeping).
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
