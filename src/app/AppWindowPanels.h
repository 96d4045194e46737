#pragma once

#include "app/WindowPanels.h"

namespace corvane {

// The application's panels: the quick-search panel of each window.
class AppWindowPanels : public WindowPanels
{
public:
    void toggleQuickSearch(MainSplitViewController &window) override;
};

} // namespace corvane
