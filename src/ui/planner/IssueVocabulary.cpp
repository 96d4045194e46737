/*
 * Maps issue statuses, types and priorities to the titles, symbols and colours shown to the user,
 * and builds the picker lists from these maps. Each list walks the matching array in the header,
 * so the array decides the order and the functions here supply the look. A new enumerator
 * therefore needs a case in each switch of its type and an entry in its array.
 */
#include "ui/planner/IssueVocabulary.h"

namespace corvane::planner {

QString title(IssueStatus status)
{
    switch (status) {
    case IssueStatus::backlog:
        return QStringLiteral("Backlog");
    case IssueStatus::planned:
        return QStringLiteral("Planned");
    case IssueStatus::inProgress:
        return QStringLiteral("In Progress");
    case IssueStatus::done:
        return QStringLiteral("Done");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can warn when a case is missing.
    return {};
}

QString symbol(IssueStatus status)
{
    switch (status) {
    case IssueStatus::backlog:
        return QStringLiteral("tray");
    case IssueStatus::planned:
        return QStringLiteral("calendar");
    case IssueStatus::inProgress:
        return QStringLiteral("circle.dotted.circle");
    case IssueStatus::done:
        return QStringLiteral("checkmark.circle");
    }
    return {};
}

QColor tint(IssueStatus status, const design::DesignColors &colors)
{
    switch (status) {
    case IssueStatus::backlog:
        return colors.secondary;
    case IssueStatus::planned:
        return colors.blue;
    case IssueStatus::inProgress:
        return colors.orange;
    case IssueStatus::done:
        return colors.green;
    }
    // The fallback is the same colour as backlog, so the result is a usable colour for any value.
    return colors.secondary;
}

QString title(IssueType type)
{
    switch (type) {
    case IssueType::feature:
        return QStringLiteral("Feature");
    case IssueType::bug:
        return QStringLiteral("Bug");
    case IssueType::task:
        return QStringLiteral("Task");
    }
    return {};
}

QString symbol(IssueType type)
{
    switch (type) {
    case IssueType::feature:
        return QStringLiteral("star");
    case IssueType::bug:
        return QStringLiteral("ladybug");
    case IssueType::task:
        return QStringLiteral("checklist");
    }
    return {};
}

QColor tint(IssueType type, const design::DesignColors &colors)
{
    switch (type) {
    case IssueType::feature:
        return colors.purple;
    case IssueType::bug:
        return colors.red;
    case IssueType::task:
        return colors.blue;
    }
    // Falls back to the colour of a task.
    return colors.blue;
}

QString title(IssuePriority priority)
{
    switch (priority) {
    case IssuePriority::none:
        return QStringLiteral("None");
    case IssuePriority::low:
        return QStringLiteral("Low");
    case IssuePriority::medium:
        return QStringLiteral("Medium");
    case IssuePriority::high:
        return QStringLiteral("High");
    case IssuePriority::urgent:
        return QStringLiteral("Urgent");
    }
    return {};
}

// Relies on the enumerators being numbered from 0 without gaps, in rising order: medium is 2 and
// gives 0.5, urgent is 4 and gives 1. Adding or reordering priorities changes the fill, and a
// sixth would exceed 1.
double level(IssuePriority priority)
{
    return int(priority) * 0.25;
}

QColor tint(IssuePriority priority, const design::DesignColors &colors)
{
    switch (priority) {
    case IssuePriority::none:
        return colors.secondary;
    case IssuePriority::low:
        return colors.green;
    case IssuePriority::medium:
        return colors.yellow;
    case IssuePriority::high:
        return colors.orange;
    case IssuePriority::urgent:
        return colors.red;
    }
    return colors.secondary;
}

// The raw value is what the picker reports on a selection and what setSelection() is given, while
// title and symbol are only for display. Both sides must use rawValue() for a selection to match.
QList<design::KestoPickerItem> statusItems()
{
    QList<design::KestoPickerItem> items;
    for (IssueStatus status : allStatuses)
        items << design::KestoPickerItem::option(rawValue(status), title(status), symbol(status));
    return items;
}

QList<design::KestoPickerItem> typeItems()
{
    QList<design::KestoPickerItem> items;
    for (IssueType type : allTypes)
        items << design::KestoPickerItem::option(rawValue(type), title(type), symbol(type));
    return items;
}

// Every entry has the same bars symbol, so level and tint tell them apart: low is a quarter filled
// and green, urgent full and red. The tints are why this list needs the colours when the other two
// don't.
QList<design::KestoPickerItem> priorityItems(const design::DesignColors &colors)
{
    QList<design::KestoPickerItem> items;
    for (IssuePriority priority : allPriorities)
        items << design::KestoPickerItem::leveled(rawValue(priority), title(priority), prioritySymbol,
                                                  level(priority), tint(priority, colors));
    return items;
}

} // namespace corvane::planner
