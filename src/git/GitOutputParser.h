#pragma once

#include "git/GitBranch.h"
#include "git/GitFileStatus.h"
#include "git/GitLineCounts.h"
#include "git/GitRemote.h"
#include "git/GitStaleBranch.h"
#include "git/GitStash.h"
#include "git/GitStatusSummary.h"
#include "git/GitWorktree.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// Turns what git prints into values. Pure functions, so they can be checked against exact texts
// and timed apart from git itself. Lines a parser cannot use are skipped silently.
class GitOutputParser
{
public:
    // A path as git prints it: a C-quoted path ("a\"b", "\303\274") is decoded, any other text
    // is returned unchanged. A name whose bytes are not valid UTF-8 comes back readable, each
    // such byte spelled "\xFF" (unquotePathBytes has its bytes).
    static QString unquotePath(QStringView text);
    // The bytes of the name git printed, as it has them on disk.
    static QByteArray unquotePathBytes(QStringView text);

    // Optional sign and decimal digits, nothing else.
    static std::optional<int> parseInt(QStringView text);

    // "status --porcelain=v2 --branch" of a command that succeeded.
    static GitStatusSummary statusSummary(QStringView output);
    // "status --porcelain" (version 1).
    static QList<GitFileStatus> fileStatuses(QStringView output);
    // "remote -v": one entry per name, with the fetch URL, in order of first appearance.
    static QList<GitRemote> remotes(QStringView output);
    // "branch --format=%(refname:short)|%(HEAD)|%(upstream:short)".
    static QList<GitBranch> branches(QStringView output);
    // "branch -r --format=%(refname:short)".
    static QList<GitBranch> remoteBranches(QStringView output);
    // "stash list".
    static QList<GitStash> stashes(QStringView output);
    // "for-each-ref --sort=committerdate --format=%(refname:short)|%(committerdate:iso)": the
    // branches whose tip is older than `days` days before `now`.
    static QList<StaleBranch> staleBranches(QStringView output, int days, const QDateTime &now);
    // "worktree list --porcelain".
    static QList<GitWorktree> worktrees(QStringView output);
    // The outputs of "diff --numstat" and "diff --cached --numstat", joined.
    static QMap<QString, GitLineCounts> diffStats(QStringView output);

    // What a failed command has to say: its standard error, unless that is empty or only
    // progress and fetch lines (git writes merge and pull conflicts to standard output); then the
    // last lines of standard output. Progress rewritten in place with carriage returns counts as
    // its last text. Empty when git said nothing.
    static QString failureMessage(QStringView output, QStringView errors);

    // git's "iso" date: "2024-05-01 09:30:00 +0200".
    static std::optional<QDateTime> parseIsoDate(QStringView text);
};

} // namespace corvane
