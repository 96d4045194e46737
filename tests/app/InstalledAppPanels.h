#pragma once

#include "app/AppWindowPanels.h"

namespace corvane::test {

// The app's window panels, installed while it lives.
class InstalledAppPanels
{
public:
    InstalledAppPanels() { WindowPanels::install(&m_panels); }
    ~InstalledAppPanels() { WindowPanels::install(m_before); }
    InstalledAppPanels(const InstalledAppPanels &) = delete;
    InstalledAppPanels &operator=(const InstalledAppPanels &) = delete;

private:
    AppWindowPanels m_panels;
    WindowPanels *const m_before = WindowPanels::installed();
};

} // namespace corvane::test
