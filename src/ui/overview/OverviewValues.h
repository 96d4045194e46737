#pragma once

#include "git/GitFileStatus.h"
#include "git/GitStaleBranch.h"
#include "git/GitStash.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

// One memory file of the `claude` tool for a project, as the overview lists it.
struct MemoryFileInfo {
    enum class MemorySource { project, autoMemory, global };

    QUuid id; // new at every scan
    QString name;
    QUrl path;
    MemorySource source = MemorySource::project;
    QString preview;

    bool operator==(const MemoryFileInfo &) const = default;

    // "Project", "Auto", "Global".
    static QString rawValue(MemorySource source);
    static std::optional<MemorySource> sourceFromRawValue(const QString &raw);
};

// A process that holds the project folder open. `startTime` tells it from a later process that
// got the same pid, so stopping it never hits another program.
struct ZombieProcess {
    qint64 id = 0; // the pid
    QString name;
    QString command;
    quint64 startTime = 0;

    bool operator==(const ZombieProcess &) const = default;
};

struct DependencyReport {
    struct OutdatedDependency {
        QUuid id;
        QString name;
        QString current;
        QString latest;

        bool operator==(const OutdatedDependency &) const = default;
    };

    QString packageManager = QStringLiteral("npm");
    qint64 outdatedCount = 0;
    QList<OutdatedDependency> details; // ascending by name

    bool operator==(const DependencyReport &) const = default;
};

// The last hygiene report of the shown project; never stored.
struct HygieneDetails {
    QList<GitStash> stashes;
    QList<GitFileStatus> uncommittedFiles;
    QList<StaleBranch> staleBranches;
    QList<ZombieProcess> zombieProcesses;
    std::optional<DependencyReport> dependencyReport;

    bool operator==(const HygieneDetails &) const = default;
};

} // namespace corvane
