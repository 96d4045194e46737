#pragma once

#include "app/WindowPanels.h"

namespace corvane {

// The application's panels: the quick-search panel of each window. The new-issue window is not
// here, so New Issue stays off.
class AppWindowPanels : public WindowPanels
{
public:
    void toggleQuickSearch(MainSplitViewController &window) override;
    void toggleNewIssueWindow(MainSplitViewController &window, IssueStatus status,
                              const store::Ref<Project> &project) override;
    bool hasNewIssueWindow() const override { return false; }
};

} // namespace corvane
