/*
 * Finds a shared module by name, loads it on first request and resolves a function in it; later
 * requests take the library from a table shared by all threads.
 */
#include "platform/LazyModule.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <mutex>

namespace corvane {

namespace {
// Guards both the extra folder and the table of libraries.
std::mutex g_mutex;
QString g_extraFolder;
// One library object per module, never unloaded: the module's objects may outlive any caller.
QHash<QString, QLibrary *> g_loaded;
} // namespace

QStringList LazyModule::searchFolders()
{
    QStringList folders;
    {
        std::lock_guard lock(g_mutex);
        if (!g_extraFolder.isEmpty())
            folders << g_extraFolder;
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The module folder is given relative to the program's, and cleanPath folds any ".." in it.
    folders << programFolder << QDir::cleanPath(programFolder + QStringLiteral("/" CORVANE_MODULE_DIR));
    return folders;
}

void LazyModule::setExtraFolder(const QString &folder)
{
    std::lock_guard lock(g_mutex);
    g_extraFolder = folder;
}

QFunctionPointer LazyModule::resolve(const QString &name, const char *symbol)
{
    // Called before the lock is taken, because searchFolders() locks the same mutex, which is not
    // recursive.
    const QStringList folders = searchFolders();
    // Held across the load, so two threads asking for one module load it once.
    std::lock_guard lock(g_mutex);
    QLibrary *library = g_loaded.value(name);
    if (!library) {
        const QString fileName = QStringLiteral("lib%1.so").arg(name);
        for (const QString &folder : folders) {
            const QString path = QDir(folder).filePath(fileName);
            if (!QFileInfo(path).isFile())
                continue;
            auto *candidate = new QLibrary(path);
            if (candidate->load()) {
                library = candidate;
                break;
            }
            // A file that fails to load does not end the search; the next folder is still tried.
            clog("Modules") << "The module" << path << "could not be loaded:" << candidate->errorString();
            delete candidate;
        }
        // A miss is not remembered, so the next request searches again.
        if (!library) {
            clog("Modules") << "The module" << fileName << "is in none of" << folders;
            return nullptr;
        }
        g_loaded.insert(name, library);
    }
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        clog("Modules") << "The module" << name << "has no function" << symbol;
    return function;
}

} // namespace corvane
