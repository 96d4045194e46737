/*
 * Finds known editors on this machine and starts them, or a terminal, as detached processes.
 * searchFolders() turns environment variables into ordered folder lists, and detect() checks each
 * row of the all() table against them, collecting launcher paths and at most one usable desktop
 * entry with its icon. open() then works from the resulting value alone: the first launcher if
 * there is one, otherwise the desktop entry. Order carries meaning throughout, since earlier
 * folders, launchers and desktop ids win over later ones. No result is kept between calls; only
 * the table is static.
 */
#include "git/IDE.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

namespace corvane {

namespace {

// Folders often carry the execute bit too, so the file test is needed; a symbolic link counts as
// what it points to.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The first folder holding an executable of that name wins, as in a shell's PATH lookup; a file
// there without execute permission is passed over and the search goes on. Empty when no folder has
// it.
QString findIn(const QStringList &folders, const QString &program)
{
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(program);
        if (isExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return {};
}

// What a usable desktop entry tells: an application that is there (Type=Application, not
// Hidden, its TryExec program found when named). Read through the regular-file guard, so a FIFO
// or device in an entry's place is refused, not waited on.
struct DesktopEntry {
    QString iconName;
    QImage iconImage;
};

// An icon file's picture, small enough for a menu; null when it cannot be read.
QImage readIconFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > IDE::maxIconFileBytes)
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    // Scaling is set before read(), so the returned image is already small: 512x256 becomes
    // 128x64. Smaller pictures are not enlarged, and a format that cannot tell its size beforehand
    // is read at full size.
    if (size.isValid() && (size.width() > IDE::maxIconSide || size.height() > IDE::maxIconSide))
        reader.setScaledSize(size.scaled(IDE::maxIconSide, IDE::maxIconSide, Qt::KeepAspectRatio));
    return reader.read();
}

// Scans the entry line by line and judges it only after the last line, since keys may come in any
// order. nullopt means the entry exists but must not be offered, which detect() treats differently
// from a missing file.
std::optional<DesktopEntry> readUsableDesktopEntry(const QString &path, const QStringList &launcherFolders)
{
    const RegularFileRead read = readRegularFile(path, IDE::maxDesktopEntryBytes);
    if (!read.ok())
        return std::nullopt;
    bool inMainGroup = false;
    QString type;
    QString hidden;
    QString tryExec;
    QString icon;
    for (const QByteArray &raw : read.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as "[Desktop Action new-window]", can have their own Icon or Name
            // keys; skipping them keeps those from overwriting the main ones.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        // Splits at the first '=', so a value may contain more of them. Lines without one, or with
        // nothing before it, are skipped. Translated keys such as "Icon[de]" do not equal "Icon"
        // and are ignored.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value;
        else if (key == QLatin1String("TryExec"))
            tryExec = value;
        else if (key == QLatin1String("Icon"))
            icon = value;
    }
    if (type != QLatin1String("Application") || hidden == QLatin1String("true"))
        return std::nullopt;
    if (!tryExec.isEmpty()) {
        // A bare name is looked up in the same folders as the launchers, which reach beyond PATH,
        // so a program that detect() can find there also satisfies TryExec.
        const bool found = tryExec.startsWith(QLatin1Char('/')) ? isExecutableFile(tryExec)
                                                                : !findIn(launcherFolders, tryExec).isEmpty();
        if (!found)
            return std::nullopt;
    }
    // A path that names no readable picture would show a blank icon.
    QImage image;
    // A theme icon name is passed on as it stands with a null image. An unreadable icon file only
    // clears the name; the entry itself stays usable.
    if (QFileInfo(icon).isAbsolute()) {
        image = readIconFile(icon);
        if (image.isNull())
            icon.clear();
    }
    return DesktopEntry { icon, image };
}

// Arguments go over as a list, so a path with spaces remains one argument without quoting. The
// program outlives the local QProcess, and the null device keeps it from reading this process's
// standard input.
void startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.startDetached(); // a failure to start is not reported
}

} // namespace

// Launcher order within a row decides which program open() runs. bundleId remains the editor's id
// even when detection succeeds through a later desktop id, so changing it changes the identity of
// an editor.
const QList<IDE::Row> &IDE::all()
{
    static const QList<Row> rows = {
        { QStringLiteral("Visual Studio Code"),
          QStringLiteral("code.desktop"),
          { QStringLiteral("code.desktop"), QStringLiteral("com.visualstudio.code.desktop") },
          { QStringLiteral("code") } },
        { QStringLiteral("Cursor"),
          QStringLiteral("cursor.desktop"),
          { QStringLiteral("cursor.desktop") },
          { QStringLiteral("cursor") } },
        { QStringLiteral("Zed"),
          QStringLiteral("dev.zed.Zed.desktop"),
          { QStringLiteral("dev.zed.Zed.desktop"), QStringLiteral("zed.desktop") },
          { QStringLiteral("zed"), QStringLiteral("zeditor") } },
        { QStringLiteral("WebStorm"),
          QStringLiteral("jetbrains-webstorm.desktop"),
          { QStringLiteral("jetbrains-webstorm.desktop") },
          { QStringLiteral("webstorm") } },
        { QStringLiteral("IntelliJ IDEA"),
          QStringLiteral("jetbrains-idea.desktop"),
          { QStringLiteral("jetbrains-idea.desktop"), QStringLiteral("jetbrains-idea-ce.desktop") },
          { QStringLiteral("idea"), QStringLiteral("intellij-idea-ultimate"),
            QStringLiteral("intellij-idea-community") } },
        { QStringLiteral("PyCharm"),
          QStringLiteral("jetbrains-pycharm.desktop"),
          { QStringLiteral("jetbrains-pycharm.desktop"), QStringLiteral("jetbrains-pycharm-ce.desktop") },
          { QStringLiteral("pycharm"), QStringLiteral("pycharm-professional"),
            QStringLiteral("pycharm-community") } },
        { QStringLiteral("Sublime Text"),
          QStringLiteral("sublime_text.desktop"),
          { QStringLiteral("sublime_text.desktop") },
          { QStringLiteral("subl") } },
        { QStringLiteral("Kate"),
          QStringLiteral("org.kde.kate.desktop"),
          { QStringLiteral("org.kde.kate.desktop") },
          { QStringLiteral("kate") } },
    };
    return rows;
}

IDE::SearchFolders IDE::searchFolders(const QProcessEnvironment &environment)
{
    SearchFolders folders;
    const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    const QStringList usual = {
        home + QStringLiteral("/.local/bin"),
        home + QStringLiteral("/.local/share/JetBrains/Toolbox/scripts"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/snap/bin"),
    };
    // Duplicates keep their first position: with PATH=/opt/x:/usr/bin the list starts /opt/x,
    // /usr/bin, and the usual folders follow without a second /usr/bin. Those extra folders let
    // launchers be found when PATH is short.
    for (const QString &folder :
         environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts) + usual) {
        if (!folders.launcherFolders.contains(folder))
            folders.launcherFolders.append(folder);
    }

    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");
    QStringList dataDirs
        = environment.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An unset variable, an empty one and one holding only colons all end up here as an empty list
    // and get the default folders.
    if (dataDirs.isEmpty())
        dataDirs = QStringList { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    for (const QString &folder : QStringList { dataHome } + dataDirs) {
        // Cleaning comes before the duplicate check, so "/usr/share/" and "/usr/share" give one
        // entry.
        const QString applications = QDir::cleanPath(folder + QStringLiteral("/applications"));
        if (!folders.applicationFolders.contains(applications))
            folders.applicationFolders.append(applications);
    }
    return folders;
}

// Launchers and desktop entries are searched independently, and either is enough to list the
// editor. One found only by its launcher has no appURL, icon name or image.
QList<IDE> IDE::detect(const SearchFolders &folders)
{
    QList<IDE> installed;
    for (const Row &row : all()) {
        QStringList cliPaths;
        for (const QString &launcher : row.launchers) {
            const QString path = findIn(folders.launcherFolders, launcher);
            if (!path.isEmpty() && !cliPaths.contains(path))
                cliPaths.append(path);
        }
        std::optional<QUrl> appURL;
        QString iconName;
        QImage iconImage;
        for (const QString &desktopId : row.desktopIds) {
            for (const QString &folder : folders.applicationFolders) {
                const QString path = QDir(folder).filePath(desktopId);
                if (QFileInfo(path).isFile()) {
                    // The first entry of an id wins, as with XDG lookups; a hidden one hides the rest.
                    if (const auto entry = readUsableDesktopEntry(path, folders.launcherFolders)) {
                        appURL = QUrl::fromLocalFile(path);
                        iconName = entry->iconName;
                        iconImage = entry->iconImage;
                    }
                    // Leaves the folder loop whether or not the entry was usable. A user's file
                    // with Hidden=true therefore masks the system's file of the same id, yet the
                    // row's next desktop id is still tried.
                    break;
                }
            }
            if (appURL)
                break;
        }
        if (cliPaths.isEmpty() && !appURL)
            continue;
        installed.append(IDE { row.bundleId, row.name, row.bundleId, cliPaths, appURL, iconName, iconImage });
    }
    return installed;
}

QList<IDE> IDE::detectInstalledNow()
{
    return detect(searchFolders(QProcessEnvironment::systemEnvironment()));
}

void IDE::open(const IDE &ide, const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (!ide.cliPaths.isEmpty()) {
        startDetached(ide.cliPaths.first(), { path });
        return;
    }
    if (ide.appURL) {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty())
            startDetached(gio, { QStringLiteral("launch"), ide.appURL->toLocalFile(), path });
    }
}

// With TERMINAL set to 'term --title "a b"' the words are term, --title and a b; the result is the
// full path of term followed by the other two. A program containing '/' is tested as given, a bare
// name is searched in PATH. If it is not found, its options are dropped and the fallback runs
// without arguments.
std::optional<QStringList> IDE::terminalCommand(const QProcessEnvironment &environment)
{
    const QStringList path
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // $TERMINAL may carry fixed options ("kitty --single-instance"); split as words, never run by a shell.
    QStringList words = QProcess::splitCommand(environment.value(QStringLiteral("TERMINAL")));
    if (!words.isEmpty()) {
        const QString program = words.takeFirst();
        const QString found = program.contains(QLatin1Char('/'))
            ? (isExecutableFile(program) ? program : QString())
            : QStandardPaths::findExecutable(program, path);
        if (!found.isEmpty())
            return QStringList { found } + words;
    }
    const QString fallback = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"), path);
    if (!fallback.isEmpty())
        return QStringList { fallback };
    return std::nullopt;
}

void IDE::openInTerminal(const QUrl &folder)
{
    std::optional<QStringList> command = terminalCommand(QProcessEnvironment::systemEnvironment());
    if (!command)
        return;
    // Removing the program leaves only its fixed options in the list, which are then passed as the
    // arguments.
    const QString program = command->takeFirst();
    // The terminal's shell starts in its working directory.
    startDetached(program, *command, folder.toLocalFile());
}

bool IDE::openInITerm(const QUrl &)
{
    return false;
}

bool IDE::isITermInstalled()
{
    return false;
}

} // namespace corvane
