#include "platform/AppPaths.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace corvane {

namespace {
QMutex g_mutex;
QString g_supportOverride;
QString g_homeOverride;
QString g_made; // the data folder last made private, so later calls skip the file system
} // namespace

QString AppPaths::applicationSupport()
{
    QString path;
    {
        QMutexLocker lock(&g_mutex);
        path = g_supportOverride;
    }
    if (path.isEmpty()) {
        // GenericDataLocation + our name, so the folder is "Corvane" whatever the binary is called.
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane");
    }
    QMutexLocker lock(&g_mutex);
    if (path != g_made && PrivateFiles::makeFolder(path))
        g_made = path;
    return path;
}

QString AppPaths::home()
{
    QMutexLocker lock(&g_mutex);
    return g_homeOverride.isEmpty() ? QDir::homePath() : g_homeOverride;
}

void AppPaths::setApplicationSupportOverride(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_supportOverride = path;
}

void AppPaths::setHomeOverride(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_homeOverride = path;
}

} // namespace corvane
