/*
 * Works out which source-control controls show, what they say and whether they can be pressed,
 * from plain flags, counts and strings. The overloads taking the view model read its fields and
 * hand them to the plain versions, so a condition is changed in one place. For the push button,
 * pushLabelState first reduces two flags to a state, from which the title and the count are then
 * chosen. Nothing is remembered between calls except one compiled pattern.
 */
#include "ui/sourcecontrol/SourceControlRules.h"

#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QObject>
#include <QRegularExpression>

namespace corvane::sourcecontrol {

bool pullRule(bool hasRemotes, bool hasUpstream, int behindCount, bool isPulling, bool pullSucceeded)
{
    // The running and succeeded flags keep the button in place once the count drops: after pulling
    // 3 commits behindCount is 0, yet pullSucceeded still shows the result.
    return hasRemotes && hasUpstream && (behindCount > 0 || isPulling || pullSucceeded);
}

bool pullRule(const InspectorViewModel &vm)
{
    return pullRule(!vm.remotes().isEmpty(), vm.hasUpstream(), vm.behindCount(), vm.isPulling(),
                    vm.pullSucceeded());
}

bool pushRule(bool hasRemotes, bool hasUpstream, int aheadCount, bool hasCommits)
{
    if (!hasRemotes)
        return false;
    // Without an upstream there is nothing to be ahead of, so aheadCount is ignored and one
    // existing commit is enough.
    return hasUpstream ? aheadCount > 0 : hasCommits;
}

bool pushRule(bool hasRemotes, bool hasUpstream, int aheadCount, bool hasCommits, bool onBranch)
{
    return onBranch && pushRule(hasRemotes, hasUpstream, aheadCount, hasCommits);
}

// The running and succeeded flags stand outside the rule, so they show the button even without a
// remote or a current branch.
bool pushRule(const InspectorViewModel &vm)
{
    // A push started from the menu with nothing counted to push still shows that it runs and
    // how it ended, as a pull does.
    return pushRule(!vm.remotes().isEmpty(), vm.hasUpstream(), vm.aheadCount(), vm.hasCommits(),
                    vm.currentBranch().has_value())
        || vm.isPushing() || vm.pushSucceeded();
}

bool pullRequestRule(bool hasRemotes, bool hasLinkedPullRequest, const std::optional<QString> &currentBranch)
{
    if (!hasRemotes)
        return false;
    // A linked pull request is tested before the branch name, so it shows on "main" too, and with
    // no current branch at all.
    if (hasLinkedPullRequest)
        return true;
    // The comparison is case-sensitive: "Main" still shows the section.
    return currentBranch && *currentBranch != QLatin1String("main")
        && *currentBranch != QLatin1String("master");
}

bool pullRequestRule(const InspectorViewModel &vm)
{
    const auto workspace = vm.currentWorkspace();
    // The workspace is tested first, so without one the section simply counts as having no linked
    // pull request.
    return pullRequestRule(!vm.remotes().isEmpty(), workspace && workspace->prURL().has_value(),
                           vm.currentBranch());
}

QString statusLetter(GitFileStatus::GitStatus status)
{
    using S = GitFileStatus::GitStatus;
    switch (status) {
    case S::added:
    case S::untracked:
        return QStringLiteral("A");
    case S::modified:
        return QStringLiteral("M");
    case S::deleted:
        return QStringLiteral("D");
    case S::renamed:
        return QStringLiteral("R");
    case S::copied:
        return QStringLiteral("C");
    case S::ignored:
        return QStringLiteral("!");
    case S::unmerged:
        return QStringLiteral("U");
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new status is left out.
    return QString();
}

StatusTone statusTone(GitFileStatus::GitStatus status)
{
    using S = GitFileStatus::GitStatus;
    switch (status) {
    case S::added:
    case S::untracked:
        return StatusTone::green;
    case S::modified:
        return StatusTone::orange;
    case S::deleted:
        return StatusTone::red;
    case S::renamed:
    case S::copied:
    case S::ignored:
    case S::unmerged:
        return StatusTone::secondary;
    }
    return StatusTone::secondary;
}

QColor statusColor(GitFileStatus::GitStatus status, const design::DesignColors &colors)
{
    // Goes through statusTone, so the grouping of statuses is decided there and only the palette
    // lookup happens here.
    switch (statusTone(status)) {
    case StatusTone::green:
        return colors.green;
    case StatusTone::orange:
        return colors.orange;
    case StatusTone::red:
        return colors.red;
    case StatusTone::secondary:
        return colors.secondary;
    }
    return colors.secondary;
}

QString addedText(const GitLineCounts &counts)
{
    return counts.added >= 1 ? QStringLiteral("+%1").arg(counts.added) : QString();
}

QString removedText(const GitLineCounts &counts)
{
    return counts.removed >= 1 ? QStringLiteral("-%1").arg(counts.removed) : QString();
}

QString fileName(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For "notes/a.md" the slash is at 5, so the text from 6 on, "a.md", is returned.
    return slash < 0 ? path : path.mid(slash + 1);
}

QString folderName(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Covers both no slash (-1) and a slash only at the start (0): "/a.md" has no folder to name.
    return slash <= 0 ? QString() : path.left(slash);
}

QString fetchTitle(bool isFetching)
{
    return isFetching ? QObject::tr("Fetching...") : QObject::tr("Fetch");
}

QString pullTitle(bool isPulling)
{
    return isPulling ? QObject::tr("Pulling...") : QObject::tr("Pull");
}

std::optional<QString> pullBadge(bool isPulling, int behindCount)
{
    if (isPulling || behindCount < 1)
        return std::nullopt;
    return QString::number(behindCount);
}

QString pullHelp(int behindCount)
{
    return QObject::tr("Pull %1 commit(s) from remote").arg(behindCount);
}

PushLabelState pushLabelState(bool pushSucceeded, bool isPushing)
{
    // Success is tested first, so if both flags are set the label reads "Pushed".
    if (pushSucceeded)
        return PushLabelState::pushed;
    if (isPushing)
        return PushLabelState::pushing;
    return PushLabelState::idle;
}

QString pushLabelTitle(PushLabelState state)
{
    switch (state) {
    case PushLabelState::pushed:
        return QObject::tr("Pushed");
    case PushLabelState::pushing:
        return QObject::tr("Pushing...");
    case PushLabelState::idle:
        return QObject::tr("Push");
    }
    return QString();
}

QString pushIdleSymbol(bool hasUpstream)
{
    return hasUpstream ? QStringLiteral("icloud.and.arrow.up") : QStringLiteral("arrow.up.to.line");
}

std::optional<QString> pushCountText(PushLabelState state, int aheadCount)
{
    if (state != PushLabelState::idle || aheadCount < 1)
        return std::nullopt;
    return QString::number(aheadCount);
}

QString pushHelp(bool hasUpstream)
{
    return hasUpstream ? QObject::tr("Push commits to remote") : QObject::tr("Push and set upstream");
}

bool pushButtonEnabled(bool isPushing, bool pushSucceeded)
{
    return !isPushing && !pushSucceeded;
}

QString errorBannerText(const QString &error)
{
    // Matches only at the start, with no colon or line break before " failed: ". "Push failed:
    // error: x" gives the prefix "Push failed: ", while "fatal: push failed: x" gives none and
    // stays whole.
    static const QRegularExpression lead(QStringLiteral("^([^\\n:]* failed: )"));
    QString prefix;
    QString body = error;
    const QRegularExpressionMatch match = lead.match(error);
    if (match.hasMatch()) {
        prefix = match.captured(1);
        body = error.mid(prefix.size());
    }
    QStringList reasons;
    QStringList rest;
    for (QString line : body.split(QLatin1Char('\n'))) {
        // Trailing carriage returns go first; otherwise the part after the last one would be empty
        // and the line lost. "50%\r100%\r" becomes "50%\r100%", then "100%".
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Progress redraws its line with carriage returns: what it showed last.
        line = line.section(QLatin1Char('\r'), -1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Reason lines are stored trimmed, while the others keep their indentation.
        if (trimmed.startsWith(QLatin1String("error:"), Qt::CaseInsensitive)
            || trimmed.startsWith(QLatin1String("fatal:"), Qt::CaseInsensitive))
            reasons.append(trimmed);
        else
            rest.append(line);
    }
    // Each group keeps its own order: "Push failed: hint: a", then "error: b" on the next line,
    // comes out as "Push failed: error: b", then "hint: a". If only blank lines follow the prefix,
    // the prefix stands alone.
    return prefix + (reasons + rest).join(QLatin1Char('\n'));
}

QString operationTitle(GitOperation operation, int conflictedFiles)
{
    QString title = operationName(operation);
    // Needs a non-empty operation name, as there must be a first character to capitalise.
    title[0] = title.at(0).toUpper();
    title += QObject::tr(" in progress");
    // One file has its own wording; a count of 0 adds nothing to the title.
    if (conflictedFiles == 1)
        title += QObject::tr(": 1 file has conflicts");
    else if (conflictedFiles > 1)
        title += QObject::tr(": %1 files have conflicts").arg(conflictedFiles);
    return title;
}

QString discardAllText(const std::optional<GitOperation> &operation)
{
    if (!operation)
        return QObject::tr("This will discard all uncommitted changes. This action cannot be undone.");
    return QObject::tr("This will discard all uncommitted changes and end the %1 in progress. This action "
                       "cannot be undone.")
        .arg(operationName(*operation));
}

bool commitEnabled(const QString &message, bool isCommitting)
{
    // Trimming serves only this test: a message of spaces or line breaks counts as empty, and the
    // caller's text is left as it is.
    return !message.trimmed().isEmpty() && !isCommitting;
}

QString generateHelp(bool isGeneratingTitle)
{
    return isGeneratingTitle ? QObject::tr("Stop generating")
                             : QObject::tr("Generate commit message with AI");
}

QString trimmedRemoteURL(const QString &text)
{
    return text.trimmed();
}

bool addRemoteEnabled(const QString &text)
{
    // Uses the same trimming as the address itself, so Add cannot be pressed for text that would
    // be added as an empty address.
    return !trimmedRemoteURL(text).isEmpty();
}

QList<GitBranch> filteredBranches(const QList<GitBranch> &branches, const QString &searchText)
{
    if (searchText.isEmpty())
        return branches;
    QList<GitBranch> kept;
    for (const GitBranch &branch : branches) {
        // Matches anywhere in the name: "FIX" keeps "bugfix/a".
        if (branch.name.contains(searchText, Qt::CaseInsensitive))
            kept.append(branch);
    }
    return kept;
}

} // namespace corvane::sourcecontrol
