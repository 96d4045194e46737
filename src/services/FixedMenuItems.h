#pragma once

#include "services/KeyCombo.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The menu items whose combinations the user cannot change: the standard editing items, Settings…
// and Quit. The menu bar builds them from this list, and the shortcuts settings refuse their
// combinations, which would leave the rebound action without one.
struct FixedMenuItem {
    enum class Kind { settings, quit, undo, redo, cut, copy, paste, selectAll };
    Kind kind;
    QString title;
    QKeySequence keys;
};

// In menu order: the application menu's items, then the Edit menu's.
const QList<FixedMenuItem> &fixedMenuItems();
const FixedMenuItem &fixedMenuItem(FixedMenuItem::Kind kind);

// The combination as a menu takes it: the key lower-cased, only shift, control, option and
// command kept. Empty when the key is unusable.
QKeySequence menuKeySequence(const KeyCombo &combo);

// The fixed item that already has `combo`, if any.
std::optional<FixedMenuItem> fixedMenuItemUsing(const KeyCombo &combo);

} // namespace corvane
