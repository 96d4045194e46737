#pragma once

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// An installed code editor that a folder or file can be handed to, and the desktop's terminal.
// Editors are found as command-line launchers (on PATH and the usual folders) or as desktop
// entries (".desktop" files in the XDG data folders). Detection reads files: run it on a worker
// (InstalledEditors keeps its answer for the window).
struct IDE {
    QString id; // always bundleId
    QString name; // shown in menus
    QString bundleId; // the editor's desktop-entry id, e.g. "code.desktop"
    QStringList cliPaths; // found launchers, in table order
    std::optional<QUrl> appURL; // the desktop entry found, if any
    // The entry's "Icon": a theme icon name, or an absolute path to an existing file; read with
    // the entry, so that showing the editor reads no file.
    QString iconName;
    // The picture of an icon given as a file, read with the entry (null otherwise).
    QImage iconImage;

    bool operator==(const IDE &) const = default;

    // One known editor: how it is named and where it may be found.
    struct Row {
        QString name;
        QString bundleId;
        QStringList desktopIds; // the first is bundleId
        QStringList launchers; // program names
    };

    // Where detection looks.
    struct SearchFolders {
        QStringList launcherFolders; // PATH, then the usual bin folders
        QStringList applicationFolders; // "<XDG data folder>/applications", user's first
    };

    // The known editors, in menu order; built once.
    static const QList<Row> &all();

    static SearchFolders searchFolders(const QProcessEnvironment &environment);
    // Detection against the given folders, uncached.
    static QList<IDE> detect(const SearchFolders &folders);
    // Detection against the process's own folders, uncached.
    static QList<IDE> detectInstalledNow();

    // Desktop entries larger than this are not ours to read.
    static constexpr qint64 maxDesktopEntryBytes = 1024 * 1024;
    // Icon files larger than this are left out; larger pictures are scaled down to this side.
    static constexpr qint64 maxIconFileBytes = 4 * 1024 * 1024;
    static constexpr int maxIconSide = 128;

    // Runs the editor's first launcher with the path as its only argument; else launches its
    // desktop entry with the path ("gio launch"); else nothing. Never through a shell, never waited for.
    static void open(const IDE &ide, const QUrl &url);
    // Starts the desktop's terminal ($TERMINAL, else x-terminal-emulator) in the folder; does
    // nothing when there is none.
    static void openInTerminal(const QUrl &folder);
    // iTerm2 exists only on macOS: never installed here.
    static bool openInITerm(const QUrl &folder);
    static bool isITermInstalled();

    // The terminal program and its fixed arguments; nullopt when none is found.
    static std::optional<QStringList> terminalCommand(const QProcessEnvironment &environment);
};

} // namespace corvane
