// The open-in menu of a chat's folder.

#include "AppTestSupport.h"

#include "app/OpenMenuController.h"
#include "git/InstalledEditors.h"
#include "platform/Clock.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSemaphore>

#include <atomic>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class OpenMenuTest : public AppStoreTest
{
protected:
    static QStringList rows(QMenu &menu)
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
};

TEST_F(OpenMenuTest, RowsFollowTheDetectedEditors)
{
    ASSERT_FALSE(IDE::isITermInstalled());
    OpenMenuController none(QList<IDE> {}, nullptr);
    const QUrl folder = QUrl::fromLocalFile(tempPath("project"));
    std::unique_ptr<QMenu> plain = none.buildMenu(folder);
    EXPECT_EQ(rows(*plain), QStringList({ "Show in File Manager", "Open in Terminal" }));
    EXPECT_EQ(none.currentPath(), folder);

    // An editor found through its desktop entry brings the entry's icon, read when it was found.
    QDir().mkpath(tempPath("applications"));
    QFile entry(tempPath("applications/code.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    const QString iconPath = tempPath("code.png");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(iconPath));
    entry.write(
        ("[Desktop Entry]\nType=Application\nName=Code\nIcon=" + iconPath + "\nExec=code %F\n").toUtf8());
    entry.close();
    const QList<IDE> found = IDE::detect(IDE::SearchFolders { {}, { tempPath("applications") } });
    ASSERT_EQ(found.size(), 1);
    const IDE code = found[0];
    EXPECT_EQ(code.appURL, QUrl::fromLocalFile(entry.fileName()));
    EXPECT_EQ(code.iconName, iconPath);
    IDE zed { "dev.zed.Zed.desktop", "Zed", "dev.zed.Zed.desktop", { "/usr/bin/zed" }, std::nullopt, {}, {} };
    OpenMenuController editors(QList<IDE> { code, zed }, nullptr);
    std::unique_ptr<QMenu> menu = editors.buildMenu(folder);
    EXPECT_EQ(rows(*menu),
              QStringList({ "Show in File Manager", "Open in Terminal", "-", "Open in Visual Studio Code",
                            "Open in Zed" }));
    EXPECT_FALSE(menu->actions()[3]->icon().isNull());
    EXPECT_TRUE(menu->actions()[4]->icon().isNull());
    // The picture came with the list: the menu shows it without reading the file again.
    ASSERT_TRUE(QFile::remove(iconPath));
    std::unique_ptr<QMenu> again = editors.buildMenu(folder);
    EXPECT_EQ(again->actions()[3]->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_EQ(menu->actions()[4]->data().value<IDE>(), zed);
}

TEST_F(OpenMenuTest, EditorsAreFoundOffTheMainThreadAndTheMenuNeverReadsTheirEntries)
{
    const QString apps = tempPath("applications");
    QDir().mkpath(apps);
    auto writeEntry = [&](const QString &id) {
        QFile entry(apps + "/" + id);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Editor\nIcon=accessories-text-editor\nExec=e %F\n");
    };
    writeEntry("code.desktop");
    const IDE::SearchFolders folders { {}, { apps } };
    std::atomic<int> detections { 0 };
    // Each detection waits until the test has looked at what shows before its answer.
    QSemaphore gate;
    ManualClock clock;
    InstalledEditors installed(
        [folders, &detections, &gate] {
            gate.acquire();
            ++detections;
            return IDE::detect(folders);
        },
        clock);

    // The controller starts looking at once; a menu opened before the answer shows what is known.
    OpenMenuController controller(&installed, nullptr);
    EXPECT_TRUE(installed.isDetecting());
    const QUrl folder = QUrl::fromLocalFile(tempPath("project"));
    std::unique_ptr<QMenu> early = controller.buildMenu(folder);
    EXPECT_EQ(rows(*early), QStringList({ "Show in File Manager", "Open in Terminal" }));
    gate.release();
    // The open menu gains the editor when the answer arrives.
    ASSERT_TRUE(waitUntil([&] { return installed.hasAnswer(); }));
    EXPECT_EQ(rows(*early),
              QStringList({ "Show in File Manager", "Open in Terminal", "-", "Open in Visual Studio Code" }));
    EXPECT_EQ(early->actions()[3]->data().value<IDE>().iconName, QString("accessories-text-editor"));

    // A FIFO in the entry's place: opening the menu reads nothing, so nothing waits on it.
    QFile::remove(apps + "/code.desktop");
    ASSERT_EQ(::mkfifo(QFile::encodeName(apps + "/code.desktop").constData(), 0600), 0);
    writeEntry("cursor.desktop");
    std::unique_ptr<QMenu> fresh = controller.buildMenu(folder);
    EXPECT_EQ(rows(*fresh),
              QStringList({ "Show in File Manager", "Open in Terminal", "-", "Open in Visual Studio Code" }));
    EXPECT_FALSE(installed.isDetecting());
    EXPECT_EQ(detections.load(), 1);

    // Once the answer is stale, the next showing looks again in the background.
    clock.advance(InstalledEditors::maxAgeMs);
    std::unique_ptr<QMenu> later = controller.buildMenu(folder);
    EXPECT_EQ(rows(*later), rows(*fresh));
    EXPECT_TRUE(installed.isDetecting());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !installed.isDetecting(); }));
    EXPECT_EQ(detections.load(), 2);
    EXPECT_EQ(rows(*later),
              QStringList({ "Show in File Manager", "Open in Terminal", "-", "Open in Cursor" }));
    EXPECT_EQ(controller.detectedIDEs().size(), 1);
}

} // namespace
