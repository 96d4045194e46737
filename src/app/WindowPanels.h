#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"

namespace corvane {

class MainSplitViewController;
class Project;

// The panels a window's commands open: the quick-search panel and the new-issue window. Their
// subsystems install one; without it the two commands stay disabled. Main thread only.
class WindowPanels
{
public:
    virtual ~WindowPanels() = default;
    // Opens the window's panel, or closes it when it is visible.
    virtual void toggleQuickSearch(MainSplitViewController &window) = 0;
    virtual void toggleNewIssueWindow(MainSplitViewController &window, IssueStatus status,
                                      const store::Ref<Project> &project)
        = 0;
    // Whether toggleNewIssueWindow opens anything; New Issue stays off when it does not.
    virtual bool hasNewIssueWindow() const { return true; }

    static WindowPanels *installed();
    // Null removes it.
    static void install(WindowPanels *panels);
};

} // namespace corvane
