#pragma once

#include "model/RawEnum.h"

namespace corvane {

// Whether a chat or workspace is archived; absent or unrecognised text reads as active.
enum class ArchiveStatus { active, archived };

template<> struct EnumTexts<ArchiveStatus> {
    static constexpr std::array<const char *, 2> raw { "active", "archived" };
};

// Readers that only ask "archived?" compare the stored text exactly.
inline bool isArchivedRaw(const std::optional<QString> &statusRaw)
{
    return statusRaw && *statusRaw == QLatin1String("archived");
}

} // namespace corvane
