#pragma once

#include <QString>

#include <array>

namespace corvane {

// Which branches a branch chooser lists: the local ones or the remote-tracking ones.
enum class BranchTab { local, remote };

inline constexpr std::array<BranchTab, 2> allBranchTabs { BranchTab::local, BranchTab::remote };

// The text a segmented picker shows for the tab.
inline QString displayName(BranchTab tab)
{
    return tab == BranchTab::local ? QStringLiteral("Local") : QStringLiteral("Remote");
}

} // namespace corvane
