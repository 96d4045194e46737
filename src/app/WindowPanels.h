#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"

namespace corvane {

class MainSplitViewController;
class Project;

// The panel the quick-open command opens. Its subsystem installs one; without it the command
// stays disabled. Main thread only.
class WindowPanels
{
public:
    virtual ~WindowPanels() = default;
    // Opens the window's panel, or closes it when it is visible.
    virtual void toggleQuickSearch(MainSplitViewController &window) = 0;

    static WindowPanels *installed();
    // Null removes it.
    static void install(WindowPanels *panels);
};

} // namespace corvane
