/*
 * Keeps what is known about each rebindable command in one constant table and serves it through
 * small lookup functions. The enumeration's value is the row index, so rows and enumerators must
 * stay in the same order. Going from a command to its data is a direct index, while going from a
 * stored name back to a command is a search through the rows. The text becomes QString or KeyCombo
 * only when a caller asks for it.
 */
#include "services/KeyboardShortcutAction.h"

namespace corvane {

namespace {

// One command's row. The strings are plain literals read as Latin-1, and `raw` has to equal the
// enumerator's name, since that is the text keyboardShortcutActionFromRaw() matches.
struct ActionInfo {
    const char *raw;
    const char *title;
    ShortcutCategory category;
    const char *key;
    quint64 modifiers;
};

// These are KeyCombo flags, not Qt modifiers: `command` turns into Ctrl and `control` into Meta,
// so ctrlCmd with "f" is shown as Meta+Ctrl+F.
constexpr quint64 cmd = KeyCombo::command;
constexpr quint64 shiftCmd = KeyCombo::shift | KeyCombo::command;
constexpr quint64 optCmd = KeyCombo::option | KeyCombo::command;
constexpr quint64 ctrlCmd = KeyCombo::control | KeyCombo::command;

// Indexed by the enumeration's value. newChatInWorkspace and toggleTerminal share Ctrl+Shift+T on purpose:
// both stay in force until the user rebinds one.
constexpr std::array<ActionInfo, keyboardShortcutActionCount> kActions { {
    { "newWindow", "New Window", ShortcutCategory::file, "n", cmd },
    { "newChat", "New Workspace", ShortcutCategory::file, "t", cmd },
    { "newChatInWorkspace", "New Chat in Workspace", ShortcutCategory::file, "t", shiftCmd },
    { "newIssue", "New Issue", ShortcutCategory::file, "i", cmd },
    { "addProject", "Add Project", ShortcutCategory::file, "n", shiftCmd },
    { "closeWindow", "Close Window", ShortcutCategory::file, "w", cmd },
    { "closeChat", "Close Workspace", ShortcutCategory::file, "w", shiftCmd },
    { "allowOnce", "Allow Once", ShortcutCategory::edit, "y", cmd },
    { "allowForSession", "Allow for Session", ShortcutCategory::edit, "y", shiftCmd },
    { "deny", "Deny", ShortcutCategory::edit, "d", cmd },
    { "toggleSidebar", "Toggle Sidebar", ShortcutCategory::view, "s", cmd },
    { "toggleInspector", "Toggle Inspector", ShortcutCategory::view, "i", optCmd },
    { "quickOpen", "Quick Open", ShortcutCategory::view, "k", cmd },
    { "focusChatInput", "Focus Chat Input", ShortcutCategory::view, "l", cmd },
    { "toggleDictation", "Toggle Dictation", ShortcutCategory::view, "j", cmd },
    { "stopAgent", "Stop Agent", ShortcutCategory::view, ".", cmd },
    { "toggleTerminal", "Toggle Terminal", ShortcutCategory::view, "t", shiftCmd },
    { "toggleFullScreen", "Full Screen", ShortcutCategory::view, "f", ctrlCmd },
} };

const ActionInfo &info(KeyboardShortcutAction action)
{
    // at() checks the index, so a value cast from outside the enumeration throws std::out_of_range
    // instead of reading past the table.
    return kActions.at(static_cast<std::size_t>(action));
}

} // namespace

QString rawValue(KeyboardShortcutAction action)
{
    return QString::fromLatin1(info(action).raw);
}

std::optional<KeyboardShortcutAction> keyboardShortcutActionFromRaw(const QString &raw)
{
    // The position of the matching row is the enumerator's value, which is what makes the cast
    // below valid.
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        if (raw == QLatin1String(kActions[i].raw))
            return static_cast<KeyboardShortcutAction>(i);
    }
    return std::nullopt;
}

const std::array<KeyboardShortcutAction, keyboardShortcutActionCount> &allKeyboardShortcutActions()
{
    // Filled once, on the first call, by counting from 0 to 17; callers share the same array, so
    // the returned reference stays valid.
    static const auto all = [] {
        std::array<KeyboardShortcutAction, keyboardShortcutActionCount> actions {};
        for (std::size_t i = 0; i < actions.size(); ++i)
            actions[i] = static_cast<KeyboardShortcutAction>(i);
        return actions;
    }();
    return all;
}

QString title(KeyboardShortcutAction action)
{
    return QString::fromLatin1(info(action).title);
}

ShortcutCategory category(KeyboardShortcutAction action)
{
    return info(action).category;
}

KeyCombo defaultKeyCombo(KeyboardShortcutAction action)
{
    // The key is stored without its modifiers' effect: New Chat in Workspace gives "t" with
    // 0x120000 (shift and command), not "T".
    return KeyCombo { QString::fromLatin1(info(action).key), info(action).modifiers };
}

} // namespace corvane
