/*
 * Maps each memory source to a fixed English text and back; the way back compares with the way
 * out, so the two cannot disagree.
 */
#include "ui/overview/OverviewValues.h"

namespace corvane {

QString MemoryFileInfo::rawValue(MemorySource source)
{
    switch (source) {
    case MemorySource::project:
        return QStringLiteral("Project");
    case MemorySource::autoMemory:
        return QStringLiteral("Auto");
    case MemorySource::global:
        return QStringLiteral("Global");
    }
    return QStringLiteral("Project");
}

std::optional<MemoryFileInfo::MemorySource> MemoryFileInfo::sourceFromRawValue(const QString &raw)
{
    // Matches exactly, so "project" gives nullopt; a source left out here would never be found.
    for (MemorySource source : { MemorySource::project, MemorySource::autoMemory, MemorySource::global }) {
        if (rawValue(source) == raw)
            return source;
    }
    return std::nullopt;
}

} // namespace corvane
