#pragma once

#include <QString>

namespace corvane {

// Where the application keeps its files. Tests point both at temporary folders.
class AppPaths
{
public:
    // ~/.local/share/Corvane (created on first use).
    static QString applicationSupport();
    static QString home();

    static void setApplicationSupportOverride(const QString &path); // empty: none
    static void setHomeOverride(const QString &path);               // empty: none
};

} // namespace corvane
