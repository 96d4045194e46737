#pragma once

#include "model/RawEnum.h"

namespace corvane {

// Where a library file lives. Only the exact text "project" reads as `project`.
enum class DefinitionScope { user, project };

template<> struct EnumTexts<DefinitionScope> {
    static constexpr std::array<const char *, 2> raw { "user", "project" };
};

} // namespace corvane
