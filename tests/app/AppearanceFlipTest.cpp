// The main window's pages while the appearance flips light and dark, both ways, and while the text
// size changes: what they show stays readable without a restart.

#include "MenuTestSupport.h"

#include "InkPixels.h"
#include "ui/design/Appearance.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

using namespace corvane;
using namespace corvane::test;

namespace {

class AppearanceFlipTest : public MenuTest
{
protected:
    void TearDown() override
    {
        design::applyAppearance(AppSettings::AppearanceMode::light);
        MenuTest::TearDown();
    }
};

// Each page of a window opened in one appearance, shown in the other and back: every text and
// symbol keeps its ink against what is behind it.
TEST_F(AppearanceFlipTest, EveryPageStaysReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    struct Page {
        QString name;
        std::function<void(MainSplitViewController &)> show;
    };
    QList<Page> pages = {
        { "chat", [this](MainSplitViewController &split) { split.showChat(chat); } },
        { "workspace", [this](MainSplitViewController &split) { split.showWorkspace(workspace); } },
        { "project overview", [this](MainSplitViewController &split) { split.showProjectInfo(project); } },
    };
    for (const char *tool : { "ports", "terminals", "skills", "agents", "flows", "pulse", "planner" })
        pages.append({ QStringLiteral("tool %1").arg(tool),
                       [tool](MainSplitViewController &split) { split.showTool(QString::fromLatin1(tool)); } });

    for (const Mode opened : { Mode::light, Mode::dark }) {
        design::applyAppearance(opened);
        MainWindowController *controller = newWindow();
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        MainSplitViewController *split = controller->splitViewController();
        for (const Mode shown : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
            design::applyAppearance(shown);
            for (const Page &page : pages) {
                SCOPED_TRACE(QStringLiteral("opened %1, shown %2, %3")
                                 .arg(opened == Mode::light ? "light" : "dark",
                                      shown == Mode::light ? "light" : "dark", page.name)
                                 .toStdString());
                page.show(*split);
                processEvents(20);
                EXPECT_EQ(inklessParts(window), QStringList());
            }
        }
        windows.clear();
        QCoreApplication::processEvents();
    }
}

} // namespace

namespace {

// The texts a page shows with the size each is drawn at.
QStringList textSizes(QWidget *window)
{
    QStringList sizes;
    for (QWidget *part : window->findChildren<QWidget *>()) {
        if (!part->isVisibleTo(window))
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(part))
            text = label->text();
        else if (auto *edit = qobject_cast<QTextEdit *>(part))
            text = QStringLiteral("[editor] ") + edit->toPlainText();
        else if (auto *field = qobject_cast<QLineEdit *>(part))
            text = QStringLiteral("[field] ") + field->text();
        else
            continue;
        if (text.trimmed().isEmpty())
            continue;
        sizes << QStringLiteral("%1: %2").arg(text.left(30).simplified()).arg(QFontInfo(part->font()).pixelSize());
    }
    return sizes;
}

// The chat and the overview, open while the text size changes, show each text at the size a
// window opened at that text size shows it.
TEST_F(AppearanceFlipTest, ATextSizeChangeReachesTheChatAndTheOverviewWithoutARestart)
{
    struct Page {
        QString name;
        std::function<void(MainSplitViewController &)> show;
    };
    const Page pages[] = {
        { "chat", [this](MainSplitViewController &split) { split.showChat(chat); } },
        { "project overview", [this](MainSplitViewController &split) { split.showProjectInfo(project); } },
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.name.toStdString());
        settings->setTextSizeScale(1.0);
        MainWindowController *live = newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(live->window()));
        page.show(*live->splitViewController());
        processEvents(20);
        const QStringList before = textSizes(live->window());
        settings->setTextSizeScale(1.5);
        processEvents(20);
        const QStringList changed = textSizes(live->window());
        windows.clear(); // a chat shows in one window at a time
        QCoreApplication::processEvents();

        MainWindowController *opened = newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(opened->window()));
        page.show(*opened->splitViewController());
        processEvents(20);
        const QStringList fresh = textSizes(opened->window());
        EXPECT_NE(fresh, before) << "the larger text size shows";
        EXPECT_EQ(changed, fresh);
        settings->setTextSizeScale(1.0);
        windows.clear();
        QCoreApplication::processEvents();
    }
}

} // namespace
