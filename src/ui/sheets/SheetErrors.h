#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The text a sheet shows for a failure: git's own message for a git failure, else the error's text.
QString userFacingDescription(const std::exception &error);

} // namespace corvane
