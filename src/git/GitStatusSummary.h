#pragma once

#include "git/GitFileStatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Everything the inspector shows about a checkout, from one status command.
struct GitStatusSummary {
    bool isRepository = false;
    std::optional<QString> branch; // none when detached
    std::optional<QString> upstream;
    // The upstream is set but its branch is gone (deleted on the remote and pruned): git gives no
    // counts against it.
    bool upstreamGone = false;
    int ahead = 0;
    int behind = 0;
    bool hasCommits = false;
    QList<GitFileStatus> files;
    // The bytes of the listed paths that are not valid UTF-8 (names from an archive or an old
    // system), by their `path`, which spells the other bytes "\xFF" for reading and names no file.
    QHash<QString, QByteArray> rawPaths;

    bool operator==(const GitStatusSummary &) const = default;
};

} // namespace corvane
