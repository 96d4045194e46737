#pragma once

#include <functional>

namespace corvane::store {

// While alive, the statements run on the calling thread stop soon after `stop` returns true: the
// fetch throws a StoreError of kind Interrupted. For reads a newer request has made moot, so
// they end at once rather than after their last row.
class StatementInterrupt
{
public:
    explicit StatementInterrupt(std::function<bool()> stop);
    ~StatementInterrupt();
    StatementInterrupt(const StatementInterrupt &) = delete;
    StatementInterrupt &operator=(const StatementInterrupt &) = delete;

    // Whether an interrupt alive on the calling thread asks to stop.
    static bool requested();

private:
    std::function<bool()> m_stop;
    StatementInterrupt *m_outer;
};

} // namespace corvane::store
