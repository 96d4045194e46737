#pragma once

namespace corvane {

// Lines added and removed in one file.
struct GitLineCounts {
    int added = 0;
    int removed = 0;

    bool operator==(const GitLineCounts &) const = default;
};

} // namespace corvane
