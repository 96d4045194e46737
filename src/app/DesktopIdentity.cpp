#include "app/DesktopIdentity.h"

#include "platform/AfterFirstFrame.h"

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
    // Looking the name up in the icon theme reads the themes' index files: the first frame has the
    // built-in picture, and an icon the theme has for the name follows that frame.
    registerDesktopResources();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/desktop/corvane.svg")));
    afterFirstFrame(QCoreApplication::instance(), [] {
        if (QIcon::hasThemeIcon(QString::fromLatin1(desktopEntryName)))
            QGuiApplication::setWindowIcon(applicationIcon());
    });
}

} // namespace corvane
