/*
 * Computes a project's display values and its hygiene colours from stored fields. Disk usage
 * arrives as text, which diskUsageBytes() parses before diskUsageStatus() compares it with two
 * limits; four of the counts go through countStatus(), and the zombie count has its own rule.
 * hygieneStatus() then reduces the six colours to the worst one. Missing data reads as green
 * throughout, so green may also mean not yet measured.
 */
#include "model/Project.h"

#include "model/ArchiveStatus.h"
#include "model/HexColor.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

const QColor systemBlue(0x00, 0x7A, 0xFF);

// The bounds differ in kind: redAbove is exclusive and yellowFrom inclusive. With 3 and 1, a count
// of 3 is yellow, 4 is red and 0 is green.
HygieneColor countStatus(const std::optional<qint64> &count, qint64 redAbove, qint64 yellowFrom)
{
    if (!count)
        return HygieneColor::green;
    if (*count > redAbove)
        return HygieneColor::red;
    if (*count >= yellowFrom)
        return HygieneColor::yellow;
    return HygieneColor::green;
}

} // namespace

Project::Project(const QString &name, const QUrl &path, qint64 sortOrder,
                 const std::optional<QString> &runCommand, const std::optional<QString> &currentBranch,
                 const std::optional<QDateTime> &branchCheckedAt)
    : Record(schemaEntity())
{
    // The id and the creation time, in UTC, are made here, so constructing the same folder twice
    // gives two distinct projects.
    setId(QUuid::createUuid());
    setName(name);
    setPath(path);
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setSortOrder(sortOrder);
    setIsExpanded(true);
    setRunCommand(runCommand);
    setCurrentBranch(currentBranch);
    setBranchCheckedAt(branchCheckedAt);
}

QColor Project::color() const
{
    const auto hex = colorHex();
    if (!hex)
        return systemBlue;
    return colorFromHex(*hex).value_or(systemBlue);
}

std::vector<store::Ref<ProjectAction>> Project::sortedActions() const
{
    // A local list is sorted, so the relation keeps its own order. Stable sorting leaves actions
    // with equal sortOrder as the relation listed them.
    auto list = actions().toVector();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return list;
}

std::vector<store::Ref<Workspace>> Project::activeWorkspaces() const
{
    std::vector<store::Ref<Workspace>> list;
    for (const auto &workspace : workspaces()) {
        if (!isArchivedRaw(workspace->statusRaw()))
            list.push_back(workspace);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return list;
}

std::optional<qint64> Project::diskUsageBytes(const QString &text)
{
    // Spaces and tabs only; a line break is part of the text.
    int start = 0;
    int end = text.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(start, end - start);
    if (trimmed.isEmpty() || trimmed == QLatin1String("..."))
        return std::nullopt;

    // The unit is the last character, not the last UTF-16 unit, so a surrogate pair is cut off
    // whole and the number isn't left with half of one.
    int unitLength = 1;
    if (trimmed.size() >= 2 && trimmed.at(trimmed.size() - 1).isLowSurrogate()
        && trimmed.at(trimmed.size() - 2).isHighSurrogate())
        unitLength = 2;
    // "1.5G" splits into "1.5" and "G"; a lone "K" leaves an empty number, which fails to parse
    // below.
    const QString number = trimmed.left(trimmed.size() - unitLength);
    const QString unit = trimmed.right(unitLength);
    // The number must read in full: no blanks anywhere, no group separators.
    for (const QChar c : number) {
        if (c.isSpace())
            return std::nullopt;
    }
    // The C locale fixes the decimal point whatever the user's settings, and the option refuses
    // "1,024K".
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = c.toDouble(number, &ok);
    // The C locale also reads "inf" and "nan" as numbers, which have no byte count.
    if (!ok || !std::isfinite(value))
        return std::nullopt;

    int power = 0;
    if (unit == QLatin1String("K"))
        power = 1;
    else if (unit == QLatin1String("M"))
        power = 2;
    else if (unit == QLatin1String("G"))
        power = 3;
    else if (unit == QLatin1String("T"))
        power = 4;
    // Each step multiplies by 1024, so "1.5G" takes three and gives 1610612736. Other units take
    // none: "512B" stays 512.
    for (int i = 0; i < power; ++i)
        value *= 1024.0;

    // Sizes beyond the integer range count as the largest size.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // Both ends are cut off first because converting a double outside the qint64 range is
    // undefined. The fraction is dropped towards zero.
    return qint64(std::trunc(value));
}

HygieneColor Project::diskUsageStatus() const
{
    const auto text = hygieneDiskUsage();
    if (!text)
        return HygieneColor::green;
    const auto bytes = diskUsageBytes(*text);
    if (!bytes)
        return HygieneColor::green;
    // Both limits are exclusive: "1G" is exactly 1073741824 and stays yellow, "100M" is exactly
    // 104857600 and stays green.
    if (*bytes > 1073741824LL)
        return HygieneColor::red;
    if (*bytes > 104857600LL)
        return HygieneColor::yellow;
    return HygieneColor::green;
}

HygieneColor Project::stashStatus() const
{
    return countStatus(hygieneStashCount(), 3, 1);
}

HygieneColor Project::uncommittedStatus() const
{
    return countStatus(hygieneUncommittedCount(), 5, 1);
}

HygieneColor Project::staleBranchStatus() const
{
    return countStatus(hygieneStaleBranchCount(), 3, 1);
}

HygieneColor Project::zombieStatus() const
{
    // Any lingering process is red; there is no yellow.
    const auto count = hygieneZombieCount();
    return count && *count > 0 ? HygieneColor::red : HygieneColor::green;
}

HygieneColor Project::outdatedDepsStatus() const
{
    return countStatus(hygieneOutdatedDepsCount(), 5, 1);
}

HygieneColor Project::hygieneStatus() const
{
    const HygieneColor statuses[] = { diskUsageStatus(),   stashStatus(),  uncommittedStatus(),
                                      staleBranchStatus(), zombieStatus(), outdatedDepsStatus() };
    // Red ends the loop at once, but yellow is only remembered, since a later status may still be
    // red: one stash and one zombie process give red.
    bool anyYellow = false;
    for (const HygieneColor status : statuses) {
        if (status == HygieneColor::red)
            return HygieneColor::red;
        anyYellow = anyYellow || status == HygieneColor::yellow;
    }
    return anyYellow ? HygieneColor::yellow : HygieneColor::green;
}

} // namespace corvane
