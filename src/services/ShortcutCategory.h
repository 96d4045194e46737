#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The menu a rebindable action lives in; the raw value is the menu's title.
enum class ShortcutCategory { file, edit, view };

QString rawValue(ShortcutCategory category);
// Exact, case-sensitive match of "File", "Edit", "View".
std::optional<ShortcutCategory> shortcutCategoryFromRaw(const QString &raw);
std::array<ShortcutCategory, 3> allShortcutCategories();

} // namespace corvane
