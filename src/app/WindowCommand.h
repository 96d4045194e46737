#pragma once

#include <QString>

#include <array>

namespace corvane {

// The commands the menu bar and its shortcuts send to the split view of the window they belong to.
enum class WindowCommand {
    toggleSidebarMenu,
    toggleInspectorMenu,
    toggleTerminalMenu,
    focusChatInput,
    toggleDictation,
    stopAgent,
    quickOpen,
    newChat,
    newChatInWorkspace,
    addProject,
    newIssue,
    closeChat,
    approvePermissionOnce,
    approvePermissionSession,
    denyPermission,
};

inline constexpr std::array<WindowCommand, 15> allWindowCommands {
    WindowCommand::toggleSidebarMenu,
    WindowCommand::toggleInspectorMenu,
    WindowCommand::toggleTerminalMenu,
    WindowCommand::focusChatInput,
    WindowCommand::toggleDictation,
    WindowCommand::stopAgent,
    WindowCommand::quickOpen,
    WindowCommand::newChat,
    WindowCommand::newChatInWorkspace,
    WindowCommand::addProject,
    WindowCommand::newIssue,
    WindowCommand::closeChat,
    WindowCommand::approvePermissionOnce,
    WindowCommand::approvePermissionSession,
    WindowCommand::denyPermission,
};

} // namespace corvane
