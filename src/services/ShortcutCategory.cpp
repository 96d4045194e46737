/*
 * Converts categories to and from their raw text; the reverse lookup runs rawValue over the full
 * list, so both directions share one table.
 */
#include "services/ShortcutCategory.h"

namespace corvane {

QString rawValue(ShortcutCategory category)
{
    switch (category) {
    case ShortcutCategory::file:
        return QStringLiteral("File");
    case ShortcutCategory::edit:
        return QStringLiteral("Edit");
    case ShortcutCategory::view:
        return QStringLiteral("View");
    }
    return {};
}

std::optional<ShortcutCategory> shortcutCategoryFromRaw(const QString &raw)
{
    for (ShortcutCategory category : allShortcutCategories()) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

// A category left out here is never found by shortcutCategoryFromRaw.
std::array<ShortcutCategory, 3> allShortcutCategories()
{
    return { ShortcutCategory::file, ShortcutCategory::edit, ShortcutCategory::view };
}

} // namespace corvane
