/*
 * Asks the desktop's file manager over the session bus to show a folder or select an item, and
 * opens a folder through QDesktopServices when that fails. The three entry points differ only in
 * the method they name and the fallback folder they work out; callFileManager() does the rest. It
 * returns without waiting for the reply, so the fallback may open later, from the event loop.
 */
#include "platform/RevealInFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace corvane {

namespace {
// Asks the file manager to show `item`; without one answering, `fallback` opens instead.
void callFileManager(const QString &method, const QUrl &item, const QUrl &fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallback);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The FileManager1 methods take a list of URIs and a startup id, in this order.
    call << QStringList { item.toString() } << QString();
    // Has no parent, so the handler below must delete it once the reply or error is in.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback] {
        // Any error ends up here, a call that timed out as well as an absent service.
        if (watcher->isError()) {
            qInfo().noquote() << QStringLiteral(
                                     "[FileManager] no FileManager1 service, opening the folder: %1")
                                     .arg(watcher->error().name());
            QDesktopServices::openUrl(fallback);
        }
        watcher->deleteLater();
    });
}
} // namespace

void RevealInFileManager::showFolder(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(path);
    callFileManager(QStringLiteral("ShowFolders"), folder, folder);
}

void RevealInFileManager::showItem(const QString &path)
{
    // Drops a trailing slash, which would make the item its own parent: "/home/a/docs/" becomes
    // "/home/a/docs", whose folder is "/home/a".
    const QString cleaned = QDir::cleanPath(path);
    callFileManager(QStringLiteral("ShowItems"), QUrl::fromLocalFile(cleaned),
                    QUrl::fromLocalFile(QFileInfo(cleaned).absolutePath()));
}

void RevealInFileManager::showItemURL(const QUrl &item)
{
    const QUrl folder = item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    callFileManager(QStringLiteral("ShowItems"), item, folder);
}

} // namespace corvane
