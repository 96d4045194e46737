#pragma once

#include <memory>

namespace corvane {

// Base for objects that others refer to weakly without owning them (stream delegates). A
// reference finds the target gone once it has been destroyed; main thread only.
class WeakTarget
{
public:
    WeakTarget()
        : m_alive(std::make_shared<char>(0))
    {
    }
    WeakTarget(const WeakTarget &)
        : WeakTarget()
    {
    }
    WeakTarget &operator=(const WeakTarget &) { return *this; }
    virtual ~WeakTarget() = default;

    std::weak_ptr<char> aliveToken() const { return m_alive; }

private:
    std::shared_ptr<char> m_alive;
};

template<typename T> class WeakRef
{
public:
    WeakRef() = default;
    WeakRef(T *target) // NOLINT(google-explicit-constructor)
        : m_target(target)
    {
        if (target)
            m_token = static_cast<const WeakTarget *>(target)->aliveToken();
    }
    T *get() const { return m_target && !m_token.expired() ? m_target : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    T *m_target = nullptr;
    std::weak_ptr<char> m_token;
};

} // namespace corvane
