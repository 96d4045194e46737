/*
 * Turns project data, command output and elapsed times into the texts, tints and states an
 * overview page shows. These are free functions with no shared state: what they need, including
 * the current time, comes in as arguments. The two parsers answer unusable output with an empty
 * report or no value instead of an error. The card keys made by hygieneCards() come back as plain
 * strings in toggledCard() and emptyStateFor(), and the workspace functions ask about chats
 * through callbacks that may be unset.
 */
#include "ui/overview/OverviewRules.h"

#include "model/Project.h"
#include "platform/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvane::overview {

Tint tintOf(HygieneColor color)
{
    switch (color) {
    case HygieneColor::green:
        return Tint::green;
    case HygieneColor::yellow:
        return Tint::yellow;
    case HygieneColor::red:
        return Tint::red;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new colour is not handled.
    return Tint::green;
}

bool isHygieneFresh(const std::optional<QDateTime> &checkedAt, const QDateTime &now)
{
    // The isValid() test matters because secsTo() gives 0 for an invalid time, which would pass as
    // fresh. The limit is exclusive: 599 seconds is fresh, 600 is not.
    return checkedAt && checkedAt->isValid() && checkedAt->secsTo(now) < hygieneFreshSeconds;
}

namespace {

bool isNewline(QChar c)
{
    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators.
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString firstGraphemes(const QString &text, int count)
{
    // Cuts at grapheme boundaries, so an emoji or a letter with a combining accent is kept whole
    // although it spans several QChars.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text has fewer than `count` characters and is returned
        // whole.
        if (next < 0)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace

QString memoryPreview(const QString &content)
{
    QStringList parts;
    QString current;
    for (const QChar c : content) {
        // Stops after three finished parts, so the rest of a long file is not scanned.
        if (parts.size() == 3)
            break;
        if (isNewline(c)) {
            // A blank line counts as a part too: "Title", a blank line and "Text" are joined as
            // "Title  Text", with two spaces.
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last line may lack a newline, so what is left over is added here, unless it is empty:
    // "a\nb" gives "a b".
    if (parts.size() < 3 && !current.isEmpty())
        parts << current;
    return firstGraphemes(parts.join(QLatin1Char(' ')), memoryPreviewLength);
}

QString autoMemoryFolderName(const QString &projectPath)
{
    QString path = projectPath;
    // Trailing slashes go first, but a lone "/" stays: "/home/me/app/" becomes "-home-me-app" and
    // "/" becomes "-".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.replace(QLatin1Char('/'), QLatin1Char('-'));
}

bool isAutoMemoryNote(const QString &fileName)
{
    // The length test leaves out a file named just ".md". The comparisons are case-sensitive, so
    // "notes.MD" is not listed.
    return fileName.endsWith(QLatin1String(".md")) && fileName.size() > 3 && fileName != QLatin1String("MEMORY.md");
}

DependencyReport parseNpmOutdated(const QByteArray &output)
{
    DependencyReport report;
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject())
        return report;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue current = entry.value(QLatin1String("current"));
        const QJsonValue latest = entry.value(QLatin1String("latest"));
        // Both versions must be strings: a package with a latest but no current version is left
        // out of the rows and of the count.
        if (!current.isString() || !latest.isString())
            continue;
        // Each parse makes new ids, so the same package has a different id after the next check.
        report.details.append({ QUuid::createUuid(), it.key(), current.toString(), latest.toString() });
    }
    // Code-point order of the composed names: scoped names first, upper case before lower case.
    std::stable_sort(report.details.begin(), report.details.end(), [](const auto &a, const auto &b) {
        // Comparing QStrings goes by UTF-16 units, which puts characters above U+FFFF before some
        // lower ones; UCS-4 gives true code-point order. Thus "@types/node" precedes "React",
        // which precedes "lodash".
        const auto left = a.name.normalized(QString::NormalizationForm_C).toUcs4();
        const auto right = b.name.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    report.outdatedCount = report.details.size();
    return report;
}

std::optional<QString> parseDiskUsage(const QByteArray &output)
{
    const std::optional<QString> text = decodeUtf8(output);
    if (!text)
        return std::nullopt;
    // The size is the first non-empty piece, so a leading tab does not hide it.
    const QStringList pieces = text->split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QString size = pieces.first();
    qsizetype start = 0;
    qsizetype end = size.size();
    // Padding around the size is dropped: " 1.2G\t/src" splits into " 1.2G" and "/src", and yields
    // "1.2G". A piece made only of spaces gives no value.
    while (start < end && (size.at(start) == QLatin1Char(' ') || size.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (size.at(end - 1) == QLatin1Char(' ') || size.at(end - 1) == QLatin1Char('\t')))
        --end;
    size = size.mid(start, end - start);
    if (size.isEmpty())
        return std::nullopt;
    return size;
}

QList<HygieneCard> hygieneCards(const Project &project, bool isLoadingDiskUsage)
{
    // A count not known yet reads "0", the same as a real zero.
    const auto count = [](const std::optional<qint64> &value) { return QString::number(value.value_or(0)); };
    QString disk;
    // A running measurement takes precedence over a stored size; with neither, the card reads
    // "Check".
    if (isLoadingDiskUsage)
        disk = QStringLiteral("\u2026");
    else
        disk = project.hygieneDiskUsage().value_or(QStringLiteral("Check"));
    // emptyStateFor() compares against these same key strings, so a key has to change in both
    // places.
    return {
        { QStringLiteral("deps"), QStringLiteral("Outdated Deps"), count(project.hygieneOutdatedDepsCount()),
          project.outdatedDepsStatus() },
        { QString(), QStringLiteral("Disk Usage"), disk, project.diskUsageStatus() },
        { QStringLiteral("stashes"), QStringLiteral("Stashes"), count(project.hygieneStashCount()),
          project.stashStatus() },
        { QStringLiteral("uncommitted"), QStringLiteral("Uncommitted"), count(project.hygieneUncommittedCount()),
          project.uncommittedStatus() },
        { QStringLiteral("stale"), QStringLiteral("Stale Branches"), count(project.hygieneStaleBranchCount()),
          project.staleBranchStatus() },
        { QStringLiteral("zombies"), QStringLiteral("Lingering Processes"), count(project.hygieneZombieCount()),
          project.zombieStatus() },
    };
}

HealthFigure healthFigure(const Project &project)
{
    // Without a check time the status is not consulted, so a project that was not checked gets a
    // neutral figure instead of a verdict.
    if (!project.hygieneCheckedAt())
        return { QStringLiteral("..."), Tint::secondary };
    switch (project.hygieneStatus()) {
    case HygieneColor::green:
        return { QStringLiteral("Good"), Tint::green };
    case HygieneColor::yellow:
        return { QStringLiteral("Fair"), Tint::yellow };
    case HygieneColor::red:
        return { QStringLiteral("Poor"), Tint::red };
    }
    return { QStringLiteral("Good"), Tint::green };
}

HygieneArea hygieneArea(const Project &project, bool isLoading)
{
    // Stored results win over loading, so the grid stays up during a repeated check and progress
    // shows only before the first one.
    if (project.hygieneCheckedAt())
        return HygieneArea::grid;
    return isLoading ? HygieneArea::progress : HygieneArea::nothing;
}

std::optional<QString> toggledCard(const std::optional<QString> &expanded, const QString &key)
{
    // An empty optional equals no key, so with nothing open any tap opens its card.
    if (expanded == key)
        return std::nullopt;
    return key;
}

DepsPanel depsPanelState(const std::optional<HygieneDetails> &details, bool isCheckingDependencies)
{
    // A running check hides an earlier report. Otherwise a report without rows means up to date,
    // while a missing report means not checked.
    if (isCheckingDependencies)
        return DepsPanel::checking;
    if (details && details->dependencyReport)
        return details->dependencyReport->details.isEmpty() ? DepsPanel::upToDate : DepsPanel::rows;
    return DepsPanel::notChecked;
}

EmptyState emptyStateFor(const QString &key)
{
    if (key == QLatin1String("deps"))
        return { QStringLiteral("checkmark.seal"), QStringLiteral("All Dependencies Up to Date") };
    if (key == QLatin1String("stashes"))
        return { QStringLiteral("tray"), QStringLiteral("No Stashes") };
    if (key == QLatin1String("uncommitted"))
        return { QStringLiteral("checkmark.circle"), QStringLiteral("Working Tree Clean") };
    if (key == QLatin1String("stale"))
        return { QStringLiteral("leaf"), QStringLiteral("No Stale Branches") };
    if (key == QLatin1String("zombies"))
        return { QStringLiteral("heart.fill"), QStringLiteral("No Lingering Processes") };
    // Any other key, the disk-usage card's empty one included, gets an empty symbol and message.
    return {};
}

QString statusLetter(GitFileStatus::GitStatus status)
{
    return GitFileStatus::rawValue(status);
}

Tint statusTint(GitFileStatus::GitStatus status)
{
    using S = GitFileStatus::GitStatus;
    switch (status) {
    case S::added:
    case S::untracked:
        return Tint::green;
    case S::modified:
        return Tint::orange;
    case S::deleted:
        return Tint::red;
    case S::renamed:
    case S::copied:
        return Tint::blue;
    case S::ignored:
        return Tint::secondary;
    case S::unmerged:
        return Tint::purple;
    }
    return Tint::secondary;
}

QString stashLabel(int index)
{
    return QStringLiteral("stash@{%1}").arg(index);
}

QString daysAgoText(int days)
{
    return QStringLiteral("%1d ago").arg(days);
}

QString processIdText(qint64 pid)
{
    return QStringLiteral("PID:%1").arg(pid);
}

QString versionChangeText(const QString &current, const QString &latest)
{
    return current + QStringLiteral(" \u2192 ") + latest;
}

QList<GitBranch> filterBranches(const QList<GitBranch> &branches, const QString &searchText)
{
    if (searchText.isEmpty())
        return branches;
    QList<GitBranch> out;
    for (const GitBranch &branch : branches) {
        // Matches anywhere in the name whatever the case, so "FIX" finds "bugfix/login"; the
        // branches keep their order.
        if (branch.name.contains(searchText, Qt::CaseInsensitive))
            out.append(branch);
    }
    return out;
}

bool showsBranchFilter(int branchCount)
{
    // The threshold is inclusive: 8 branches show no filter, 9 do.
    return branchCount >= branchFilterThreshold;
}

BranchesContent branchesContent(bool isLoading, int branchCount)
{
    // Loading matters only while there are no branches, so a refresh does not take a filled list
    // away.
    if (branchCount == 0)
        return isLoading ? BranchesContent::loading : BranchesContent::empty;
    return BranchesContent::list;
}

QStringList branchMenuItems(bool isCurrent)
{
    // The current branch gets a single entry in place of the actions: it can't be switched to or
    // merged into itself, and git refuses to delete a branch that is checked out.
    if (isCurrent)
        return { QStringLiteral("Current branch") };
    return { QStringLiteral("Switch to Branch"), QStringLiteral("Merge into Current"), QString(),
             QStringLiteral("Delete Branch") };
}

QString deleteBranchTitle(const QString &name)
{
    return QStringLiteral("Delete \"%1\"?").arg(name);
}

QString deleteBranchMessage()
{
    return QStringLiteral(
        "This will delete the local branch. This cannot be undone if the branch has not been pushed.");
}

ChatActivityState workspaceActivity(const QList<QUuid> &chatIds, const ActivityQuery &query)
{
    // Calling an empty std::function throws, so an unset callback is answered with idle.
    if (!query.activityState)
        return ChatActivityState::idle;
    for (const QUuid &id : chatIds) {
        const ChatActivityState state = query.activityState(id);
        // The order of `chatIds` decides, not the kind of state: a processing chat listed before a
        // waiting one gives processing.
        if (state == ChatActivityState::processing || state == ChatActivityState::waitingForPermission)
            return state;
    }
    return ChatActivityState::idle;
}

bool workspaceHasLiveSession(const QList<QUuid> &chatIds, const ActivityQuery &query)
{
    if (!query.hasSession)
        return false;
    // Stops at the first chat with a session; an empty list gives false.
    return std::any_of(chatIds.begin(), chatIds.end(), [&](const QUuid &id) { return query.hasSession(id); });
}

QStringList workspaceDetailParts(const std::optional<QString> &gitBranch, int chatCount,
                                 const QDateTime &updatedAt, const QDateTime &now)
{
    QStringList parts;
    if (gitBranch)
        parts << *gitBranch;
    // A single chat is not mentioned: branch "main" with 3 chats gives "main", "3 chats" and the
    // time, while no branch and 1 chat gives the time alone.
    if (chatCount >= 2)
        parts << QStringLiteral("%1 chats").arg(chatCount);
    parts << relativeTimeText(updatedAt, now);
    return parts;
}

QString relativeTimeText(const QDateTime &from, const QDateTime &now)
{
    // A time later than `now` is raised to 0 seconds and reads "just now".
    const qint64 seconds = std::max<qint64>(0, from.secsTo(now));
    const auto unit = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    // The tests run from short to long, each relying on the ones before it having failed, and the
    // divisions round down: 90 seconds is "1 min ago", 13 days "1 week ago".
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return unit(seconds / 60, "min", "min");
    if (seconds < 86400)
        return unit(seconds / 3600, "hr", "hr");
    if (seconds < 7 * 86400)
        return unit(seconds / 86400, "day", "days");
    if (seconds < 30 * 86400)
        return unit(seconds / (7 * 86400), "week", "weeks");
    // Months are 30 days and years 365, so 364 days reads "12 months ago" and 365 days "1 year
    // ago".
    if (seconds < 365 * 86400)
        return unit(seconds / (30 * 86400), "month", "months");
    return unit(seconds / (365 * 86400), "year", "years");
}

} // namespace corvane::overview
