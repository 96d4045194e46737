#pragma once

#include <QUrl>

namespace corvane {

// Web pages open in the user's default browser; the application itself loads nothing. Only http
// and https addresses are opened: anything else (files, custom schemes) could run or reveal
// something on this machine.
bool isWebAddress(const QUrl &url);
// False, and logged, when the address is not a web address or the desktop could not open it.
bool openWebAddress(const QUrl &url);

} // namespace corvane
