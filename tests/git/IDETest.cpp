/*
 * Checks how editors and terminals are found and started, on a made-up system. The fixture creates
 * empty folders for programs and desktop entries and an environment that points only there, so
 * editors installed on the machine stay out of the results. Tests fill the folders with small
 * scripts and entries and compare what detection returns. For launching, the scripts write their
 * arguments or working directory to a file; the launched program runs on its own, so the test
 * waits for that file to appear.
 */
#include "TestSupport.h"

#include "git/IDE.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace corvane;
using test::waitUntil;

namespace {

class IDETest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        bin = tempPath("bin");
        apps = tempPath("share/applications");
        QDir().mkpath(bin);
        QDir().mkpath(apps);
        // A default-constructed QProcessEnvironment is empty, so the search sees these four
        // variables and nothing of the real environment.
        environment.insert("PATH", bin);
        environment.insert("HOME", homePath());
        environment.insert("XDG_DATA_HOME", tempPath("user-share"));
        environment.insert("XDG_DATA_DIRS", tempPath("share"));
    }

    // Writes a script into the folder that PATH names and returns its full path. With executable
    // set to false the file exists but lacks the execute bit, which tests that presence alone is
    // not enough.
    QString launcher(const QString &name, const QByteArray &script = "#!/bin/sh\n", bool executable = true)
    {
        const QString path = bin + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return path;
    }

    // The extra bytes land after the Exec line, still inside the [Desktop Entry] group, so they
    // must be complete key=value lines.
    QString desktopEntry(const QString &id, const QByteArray &extra = {})
    {
        const QString path = apps + "/" + id;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n" + extra);
        return path;
    }

    QList<IDE> detect() const { return IDE::detect(IDE::searchFolders(environment)); }

    QString bin;
    QString apps;
    QProcessEnvironment environment;
};

QStringList namesOf(const QList<IDE> &ides)
{
    QStringList names;
    for (const IDE &ide : ides)
        names << ide.name;
    return names;
}

} // namespace

TEST_F(IDETest, NothingInstalledFindsNothing)
{
    EXPECT_TRUE(detect().isEmpty());
}

TEST_F(IDETest, FindsLaunchersAndDesktopEntriesInTableOrder)
{
    const QString subl = launcher("subl");
    const QString code = launcher("code");
    launcher("zed", "#!/bin/sh\n", false); // not executable: not a launcher
    const QString cursorEntry = desktopEntry("cursor.desktop");
    // Hidden=true marks an entry as deleted. As the zed script above is not executable either, Zed
    // has no valid trace left and must be missing from the result.
    desktopEntry("dev.zed.Zed.desktop", "Hidden=true\n");
    // TryExec names a program that must exist for the entry to count. Kate's is not on PATH, so it
    // drops out; PyCharm's is the full path of the code script, so it stays.
    desktopEntry("org.kde.kate.desktop", "TryExec=kate-not-here\n");
    desktopEntry("jetbrains-pycharm-ce.desktop", "TryExec=" + code.toUtf8() + "\n");
    // The user's own entry comes first.
    QDir().mkpath(tempPath("user-share/applications"));
    QFile user(tempPath("user-share/applications/code.desktop"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("[Desktop Entry]\nType=Application\nExec=code\n");
    user.close();

    const QList<IDE> found = detect();
    // The order does not follow creation: subl was written first, yet Sublime Text comes last.
    ASSERT_EQ(namesOf(found), (QStringList { "Visual Studio Code", "Cursor", "PyCharm", "Sublime Text" }));

    const IDE &vscode = found[0];
    EXPECT_EQ(vscode.id, "code.desktop");
    EXPECT_EQ(vscode.bundleId, vscode.id);
    EXPECT_EQ(vscode.cliPaths, QStringList { code });
    EXPECT_EQ(vscode.appURL, QUrl::fromLocalFile(tempPath("user-share/applications/code.desktop")));

    // Either trace is enough alone: Cursor has a desktop entry and no launcher, Sublime Text a
    // launcher and no entry.
    EXPECT_TRUE(found[1].cliPaths.isEmpty());
    EXPECT_EQ(found[1].appURL, QUrl::fromLocalFile(cursorEntry));
    // Found through the -ce entry, yet reported under the editor's main id.
    EXPECT_EQ(found[2].bundleId, "jetbrains-pycharm.desktop");
    EXPECT_EQ(found[3].cliPaths, QStringList { subl });
    EXPECT_FALSE(found[3].appURL.has_value());
}

TEST_F(IDETest, OpenRunsTheLauncherWithThePathAsItsOnlyArgument)
{
    const QString out = tempPath("args.txt");
    // The script prints one argument per line into a .tmp file and then renames it. The rename
    // makes the final name appear with its content complete, so the wait below cannot catch a
    // half-written file.
    const QString code
        = launcher("code",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.toUtf8()
                       + ".tmp'\nmv '" + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n");
    const QList<IDE> found = detect();
    ASSERT_EQ(namesOf(found), QStringList { "Visual Studio Code" });

    // Spaces and shell syntax in the name show whether the path passes through a shell: it would
    // be split into several lines or trigger the touch. Exactly one line with the literal name is
    // expected.
    const QString folder = tempPath("my project $(touch pwned); `id`");
    QDir().mkpath(folder);
    IDE::open(found[0], QUrl::fromLocalFile(folder));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), folder + "\n");
    // The touch would use a relative path, so both the temporary folder and the current directory
    // are checked.
    EXPECT_FALSE(QFileInfo::exists(tempPath("pwned")));
    EXPECT_FALSE(QFileInfo::exists("pwned"));
}

TEST_F(IDETest, AnEditorWithoutLauncherOpensThroughItsDesktopEntry)
{
    const QString entry = desktopEntry("jetbrains-idea.desktop");
    const QString out = tempPath("gio.txt");
    launcher("gio",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.toUtf8() + ".tmp'\nmv '"
                 + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n");
    const QList<IDE> found = detect();
    ASSERT_EQ(namesOf(found), QStringList { "IntelliJ IDEA" });
    EXPECT_TRUE(found[0].cliPaths.isEmpty());

    const QByteArray oldPath = qgetenv("PATH");
    // The script folder goes first so that this gio is found before an installed one. The old PATH
    // stays behind it because the script itself needs mv.
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    const QString file = tempPath("Main.kt");
    IDE::open(found[0], QUrl::fromLocalFile(file));
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }));
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "launch\n" + entry + "\n" + file + "\n");
}

TEST_F(IDETest, TerminalOpensInTheFolder)
{
    const QString out = tempPath("pwd.txt");
    const QString terminal = launcher("my-terminal",
                                      "#!/bin/sh\npwd > '" + out.toUtf8() + ".tmp'\nmv '" + out.toUtf8()
                                          + ".tmp' '" + out.toUtf8() + "'\n");
    launcher("x-terminal-emulator");

    // The value is split into program and arguments, and the program is resolved through PATH to
    // its full path. A name that cannot be found falls back to x-terminal-emulator, and if that is
    // missing too there is no command.
    environment.insert("TERMINAL", "my-terminal --flag");
    EXPECT_EQ(IDE::terminalCommand(environment), (QStringList { terminal, "--flag" }));
    environment.insert("TERMINAL", "missing-terminal");
    EXPECT_EQ(IDE::terminalCommand(environment), QStringList { bin + "/x-terminal-emulator" });
    environment.insert("PATH", tempPath("empty"));
    EXPECT_FALSE(IDE::terminalCommand(environment).has_value());

    const QByteArray oldTerminal = qgetenv("TERMINAL");
    // openInTerminal takes no environment argument, so the variable is set for the whole process.
    // It holds the full path because the script folder is not on the real PATH here.
    qputenv("TERMINAL", terminal.toUtf8());
    const QString folder = tempPath("work dir");
    QDir().mkpath(folder);
    IDE::openInTerminal(QUrl::fromLocalFile(folder));
    qputenv("TERMINAL", oldTerminal);
    // qgetenv returns an empty array for an unset variable, so qputenv alone would leave TERMINAL
    // set to an empty string.
    if (oldTerminal.isEmpty())
        qunsetenv("TERMINAL");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), folder);

    EXPECT_FALSE(IDE::isITermInstalled());
    EXPECT_FALSE(IDE::openInITerm(QUrl::fromLocalFile(folder)));
}
