#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

// How the desktop knows the application: the name of its desktop entry (without ".desktop") and
// its icon, the one installed in the icon theme when there is one, else the built-in picture.
inline constexpr char desktopEntryName[] = "corvane";
QIcon applicationIcon();
// Gives the application its desktop entry name and every window its icon.
void applyDesktopIdentity();

} // namespace corvane
