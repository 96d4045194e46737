/*
 * Holds one static table of menu items with fixed shortcuts and answers lookups in it, by kind or
 * by key combination. A combination is first turned into the key sequence a menu would use, then
 * compared with each row's sequence, so stored flags and Qt shortcuts meet in one form. The table
 * is built on the first call, so its titles keep the translation in force at that moment.
 */
#include "services/FixedMenuItems.h"

#include <QCoreApplication>

namespace corvane {

namespace {

QKeySequence ctrl(int key, int more = 0)
{
    return QKeySequence(int(Qt::CTRL) | more | key);
}

} // namespace

const QList<FixedMenuItem> &fixedMenuItems()
{
    using Kind = FixedMenuItem::Kind;
    // Written out: Qt's standard Redo also takes Ctrl+Y, which is Allow Once here.
    static const QList<FixedMenuItem> items {
        { Kind::settings, QCoreApplication::translate("MainMenu", "Settings…"), ctrl(Qt::Key_Comma) },
        { Kind::quit, QCoreApplication::translate("MainMenu", "Quit Corvane"), ctrl(Qt::Key_Q) },
        { Kind::undo, QCoreApplication::translate("MainMenu", "Undo"), ctrl(Qt::Key_Z) },
        { Kind::redo, QCoreApplication::translate("MainMenu", "Redo"), ctrl(Qt::Key_Z, int(Qt::SHIFT)) },
        { Kind::cut, QCoreApplication::translate("MainMenu", "Cut"), ctrl(Qt::Key_X) },
        { Kind::copy, QCoreApplication::translate("MainMenu", "Copy"), ctrl(Qt::Key_C) },
        { Kind::paste, QCoreApplication::translate("MainMenu", "Paste"), ctrl(Qt::Key_V) },
        { Kind::selectAll, QCoreApplication::translate("MainMenu", "Select All"), ctrl(Qt::Key_A) },
    };
    return items;
}

const FixedMenuItem &fixedMenuItem(FixedMenuItem::Kind kind)
{
    for (const FixedMenuItem &item : fixedMenuItems()) {
        if (item.kind == kind)
            return item;
    }
    // Reached only if a kind has no row in the table, which is undefined behaviour; a new Kind
    // therefore needs its row in fixedMenuItems().
    Q_UNREACHABLE();
}

QKeySequence menuKeySequence(const KeyCombo &combo)
{
    // Masks out flags such as caps lock: command with caps lock, 0x110000, becomes 0x100000, so it
    // still finds the item stored under Ctrl.
    constexpr quint64 deviceIndependent
        = KeyCombo::shift | KeyCombo::control | KeyCombo::option | KeyCombo::command;
    return KeyCombo { combo.key.toLower(), combo.modifiers & deviceIndependent }.toKeySequence();
}

std::optional<FixedMenuItem> fixedMenuItemUsing(const KeyCombo &combo)
{
    const QKeySequence keys = menuKeySequence(combo);
    if (keys.isEmpty())
        return std::nullopt;
    for (const FixedMenuItem &item : fixedMenuItems()) {
        if (item.keys == keys)
            return item;
    }
    return std::nullopt;
}

} // namespace corvane
