/*
 * Works out checklist positions from the items' sortOrder values, for appending or inserting.
 */
#include "model/Issue.h"

#include "model/ChecklistItem.h"

#include <algorithm>

namespace corvane {

qint64 Issue::nextChecklistSortOrder() const
{
    std::optional<qint64> largest;
    // value_or() seeds the maximum with the first item's own position, so -5 and -3 give -2, not
    // 1.
    for (const auto &item : checklistItems())
        largest = std::max(largest.value_or(item->sortOrder()), item->sortOrder());
    return largest ? *largest + 1 : 0;
}

qint64 Issue::openChecklistPositionAfter(const ChecklistItem &item)
{
    const qint64 position = item.sortOrder() + 1;
    for (const auto &other : checklistItems()) {
        if (other->sortOrder() >= position)
            other->setSortOrder(other->sortOrder() + 1);
    }
    return position;
}

} // namespace corvane
