#pragma once

#include "services/KeyCombo.h"
#include "services/ShortcutCategory.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The rebindable commands. Declaration order matters: it is the listing order and the order in
// which conflicts are searched. The raw value of each is its case name.
enum class KeyboardShortcutAction {
    newWindow,
    newChat,
    newChatInWorkspace,
    newIssue,
    addProject,
    closeWindow,
    closeChat,
    allowOnce,
    allowForSession,
    deny,
    toggleSidebar,
    toggleInspector,
    quickOpen,
    focusChatInput,
    toggleDictation,
    stopAgent,
    toggleTerminal,
    toggleFullScreen,
};

constexpr std::size_t keyboardShortcutActionCount = 18;

QString rawValue(KeyboardShortcutAction action);
// Exact, case-sensitive match of a case name.
std::optional<KeyboardShortcutAction> keyboardShortcutActionFromRaw(const QString &raw);
const std::array<KeyboardShortcutAction, keyboardShortcutActionCount> &allKeyboardShortcutActions();

QString title(KeyboardShortcutAction action);
ShortcutCategory category(KeyboardShortcutAction action);
KeyCombo defaultKeyCombo(KeyboardShortcutAction action);

} // namespace corvane
