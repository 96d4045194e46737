#pragma once

#include <optional>

namespace corvane {

// Whether the desktop shows what lies behind a translucent window. Wayland always does; on X11
// only while a compositing manager runs: without one the clear pixels of a frameless window are
// drawn black, so such windows are made square and opaque there.
class DesktopCompositing
{
public:
    // Asked each time (a compositing manager can start and stop while the application runs).
    static bool isActive();
    // Tests pin the answer; none asks the desktop again.
    static void setOverride(std::optional<bool> active);
};

} // namespace corvane
