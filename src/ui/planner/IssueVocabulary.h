#pragma once

#include "model/Issue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoPicker.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>

namespace corvane::planner {

// Titles, symbols and tints of the three issue enumerations, shown verbatim by every issue view.
inline constexpr std::array<IssueStatus, 4> allStatuses { IssueStatus::backlog, IssueStatus::planned,
                                                          IssueStatus::inProgress, IssueStatus::done };
inline constexpr std::array<IssueType, 3> allTypes { IssueType::feature, IssueType::bug, IssueType::task };
inline constexpr std::array<IssuePriority, 5> allPriorities { IssuePriority::none, IssuePriority::low,
                                                              IssuePriority::medium, IssuePriority::high,
                                                              IssuePriority::urgent };

QString title(IssueStatus status);
QString symbol(IssueStatus status);
QColor tint(IssueStatus status, const design::DesignColors &colors);
QString title(IssueType type);
QString symbol(IssueType type);
QColor tint(IssueType type, const design::DesignColors &colors);
QString title(IssuePriority priority);
// How much of the bars symbol is filled: 0, 0.25, 0.5, 0.75, 1.
double level(IssuePriority priority);
QColor tint(IssuePriority priority, const design::DesignColors &colors);
inline const QString prioritySymbol = QStringLiteral("cellularbars");

// Picker items in case order; the value is the enumeration's raw text.
QList<design::KestoPickerItem> statusItems();
QList<design::KestoPickerItem> typeItems();
QList<design::KestoPickerItem> priorityItems(const design::DesignColors &colors);

} // namespace corvane::planner
