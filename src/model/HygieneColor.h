#pragma once

namespace corvane {

// The three hygiene levels of a project's health checks.
enum class HygieneColor { green, yellow, red };

} // namespace corvane
