#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace corvane {

// Parts of the application whose libraries are costly to load (and to start) live in shared
// modules of their own, opened on first use instead of at start-up. A module is looked for beside
// the program, then in the installed module folder. Loaded modules stay loaded. Any thread.
class LazyModule
{
public:
    // The function `symbol` of the module `name` ("corvane_webform" for libcorvane_webform.so);
    // null, with the reason logged, when the module or the function is missing.
    static QFunctionPointer resolve(const QString &name, const char *symbol);

    // The folders looked in, in order.
    static QStringList searchFolders();
    // Tests, whose programs lie elsewhere in the build tree: a folder looked in first (empty: none).
    static void setExtraFolder(const QString &folder);
};

} // namespace corvane
