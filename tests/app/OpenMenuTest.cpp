// The open-in menu of a chat's folder.

#include "AppTestSupport.h"

#include "app/OpenMenuController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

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

    // An editor found through its desktop entry brings the entry's icon.
    QDir().mkpath(tempPath("applications"));
    QFile entry(tempPath("applications/code.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    const QString iconPath = tempPath("code.png");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(iconPath));
    entry.write(("[Desktop Entry]\nName=Code\nIcon=" + iconPath + "\nExec=code %F\n").toUtf8());
    entry.close();
    IDE code { "code.desktop", "Visual Studio Code", "code.desktop", {}, QUrl::fromLocalFile(entry.fileName()) };
    IDE zed { "dev.zed.Zed.desktop", "Zed", "dev.zed.Zed.desktop", { "/usr/bin/zed" }, std::nullopt };
    OpenMenuController editors(QList<IDE> { code, zed }, nullptr);
    std::unique_ptr<QMenu> menu = editors.buildMenu(folder);
    EXPECT_EQ(rows(*menu), QStringList({ "Show in File Manager", "Open in Terminal", "-", "Open in Visual Studio Code",
                                         "Open in Zed" }));
    EXPECT_FALSE(menu->actions()[3]->icon().isNull());
    EXPECT_TRUE(menu->actions()[4]->icon().isNull());
    EXPECT_EQ(menu->actions()[4]->data().value<IDE>(), zed);
}

} // namespace
