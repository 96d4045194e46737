#include "app/DesktopIdentity.h"

#include <QGuiApplication>

// Resources of a static library are registered by hand, outside any namespace.
static void registerDesktopResources()
{
    Q_INIT_RESOURCE(desktop);
}

namespace corvane {

QIcon applicationIcon()
{
    registerDesktopResources();
    return QIcon::fromTheme(QString::fromLatin1(desktopEntryName),
                            QIcon(QStringLiteral(":/desktop/corvane.svg")));
}

void applyDesktopIdentity()
{
    // Lets the desktop match the windows to the installed entry (task bars, Wayland app id).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopEntryName));
    QGuiApplication::setWindowIcon(applicationIcon());
}

} // namespace corvane
