#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// Shows a folder in the desktop's file manager: through the freedesktop FileManager1 D-Bus
// service when one answers, else by opening the folder with its default handler. Never blocks.
class RevealInFileManager
{
public:
    static void showFolder(const QString &path);
    // The item selected in its folder (FileManager1 "ShowItems"), else its folder opened.
    static void showItem(const QString &path);
    // The same for a file: URL, which may hold a name's bytes that no QString path holds.
    static void showItemURL(const QUrl &item);
};

} // namespace corvane
