#pragma once

#include <QtGlobal>

#include <optional>

namespace corvane {

// The inspector's three tabs, by their stored raw values.
enum class InspectorTab { files = 0, plan = 1, modified = 2 };

inline std::optional<InspectorTab> inspectorTabFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return InspectorTab(raw);
}

inline qint64 rawValue(InspectorTab tab)
{
    return qint64(tab);
}

} // namespace corvane
