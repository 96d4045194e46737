/*
 * Checks window placement, per-window state and text-driven sizes, from pure geometry functions up
 * to real widgets on a screen. The window tests go through a full cycle: a controller is built for
 * an index, its frame passes through UserDefaults as text, and a later controller with the same
 * index reads it back. UserDefaults::standard() and DesignScale::shared() are shared state, so
 * what one object writes is seen by the next one built. The dialog test instead watches native
 * windows as they first appear, because the width at that moment is what counts.
 */
#include "AppTestSupport.h"

#include "app/EmptyStateView.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/WindowGeometry.h"
#include "platform/UserDefaults.h"
#include "ui/chat/EmptyMessageBlock.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/chat/RenameChatDialog.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <optional>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(FitWindowToScreen, KeepsAFrameOnTheVisibleArea)
{
    // A screen of 1280×800 whose bottom 25 points are taken (y grows downwards).
    const QRect visible(0, 0, 1280, 775);
    // Each frame is x, y, width, height. In the first case the height is cut from 1000 to 775, so
    // y has to go from 40 to 0 to fit, while x stays 70 even though the right edge then ends at
    // 1350, past 1280. In the second, y is 185 and the bottom edge 785, which is 10 past 775, so y
    // becomes 175.
    struct Case {
        const char *what;
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        { "too large: shrinks to the visible area, x kept", { 70, 40, 1400, 1000 }, { 70, 0, 1280, 775 } },
        { "bottom edge 10 below: moves up, same size",
          { 100, 10 + 775 - 600, 900, 600 },
          { 100, 175, 900, 600 } },
        { "top edge above: moves down", { 100, -30, 900, 600 }, { 100, 0, 900, 600 } },
        { "exactly the visible area: unchanged", visible, visible },
        { "inside: unchanged", { 10, 20, 900, 600 }, { 10, 20, 900, 600 } },
        { "off to the side: x is never changed", { -5000, 20, 900, 600 }, { -5000, 20, 900, 600 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitWindowToScreen(c.frame, visible), c.expected) << c.what;
    // The same with the visible area lower down (a panel at the top).
    EXPECT_EQ(fitWindowToScreen({ 0, 0, 900, 600 }, { 0, 30, 1280, 770 }), QRect(0, 30, 900, 600));
}

// The text form has to survive a round trip, including a negative x, since a window may hang over
// the left edge. Too few or too many numbers, words, a zero width and a negative height all give
// no frame instead of a partly filled one.
TEST(FrameText, ReadsOnlyFourIntegersWithAPositiveSize)
{
    EXPECT_EQ(parseFrameText(frameText({ -5, 7, 900, 600 })), QRect(-5, 7, 900, 600));
    for (const char *bad : { "", "garbage", "1 2 3", "1 2 3 4 5", "1 2 0 4", "1 2 3 -4", "a b c d" })
        EXPECT_FALSE(parseFrameText(bad)) << bad;
}

class WindowTest : public AppStoreTest
{
protected:
    void SetUp() override { AppStoreTest::SetUp(); }
    QRect visible() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Expected frame of a window with nothing usable saved: 1200 by 800, centred in the available
    // area. An area of 1920 by 1080 at the origin gives x 360 and y 140. The area's own origin is
    // added so that a panel at the top or left shifts the result too.
    QRect centredDefault() const
    {
        const QRect area = visible();
        return QRect(area.x() + (area.width() - 1200) / 2, area.y() + (area.height() - 800) / 2, 1200, 800);
    }
};

TEST_F(WindowTest, AWindowSavesItsFrameUnderItsIndexAndGetsItBack)
{
    {
        // The inner scope closes and destroys this window before the saved text is read and before
        // another window takes the same index.
        MainWindowController window(m_container, 3);
        EXPECT_EQ(window.frameName(), "MainWindow-3");
        EXPECT_EQ(window.window()->windowTitle(), "Corvane");
        EXPECT_EQ(window.window()->geometry(), centredDefault());
        EXPECT_EQ(window.window()->minimumSize(), QSize(900, 600));
        window.showWindow();
        window.window()->setGeometry(-50, 0, 1000, 650);
        window.window()->close();
    }
    const auto saved = parseFrameText(UserDefaults::standard().stringValue("MainWindow-3"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->topLeft(), QPoint(-50, 0));
    // The next window 3 opens there, brought back onto the screen.
    MainWindowController again(m_container, 3);
    // x is expected back as exactly -50 because fitting never changes it, whereas y goes through
    // fitWindowToScreen, as the screen running the test may be too low for the saved height.
    EXPECT_EQ(again.window()->geometry().topLeft(), QPoint(-50, fitWindowToScreen(*saved, visible()).y()));
    EXPECT_NE(again.window()->geometry(), centredDefault());
    // Window 4 has no saved frame.
    MainWindowController other(m_container, 4);
    EXPECT_EQ(other.window()->geometry(), centredDefault());
}

TEST_F(WindowTest, AGarbageOrOffScreenSavedFrameGivesTheDefault)
{
    // The first two texts do not parse. The last two parse well but lie wholly beside any ordinary
    // screen, and as fitting leaves x alone it could not bring them back, so the default frame has
    // to replace them.
    for (const char *text : { "garbage", "1 2 3", "50000 50000 1200 800", "-90000 10 1200 800" }) {
        UserDefaults::standard().set("MainWindow-1", QString::fromLatin1(text));
        MainWindowController window(m_container, 1);
        EXPECT_EQ(window.window()->geometry(), centredDefault()) << text;
    }
}

TEST_F(WindowTest, WindowStateKeepsOnlyTheActiveProfile)
{
    const QString key = WindowStateModel::activeProfileIdKey;
    {
        WindowStateModel fresh;
        EXPECT_FALSE(fresh.isSidebarCollapsed());
        EXPECT_TRUE(fresh.isInspectorCollapsed());
        EXPECT_FALSE(fresh.selectedWorkspaceId());
        EXPECT_FALSE(fresh.selectedChatIdInWorkspace());
        EXPECT_FALSE(fresh.activeProfileId());
        // Building a model must only read: the key stays absent until a profile is set.
        EXPECT_FALSE(UserDefaults::standard().contains(key));
    }
    UserDefaults::standard().set(key, "not-a-profile");
    {
        WindowStateModel model;
        EXPECT_FALSE(model.activeProfileId());
        // An unreadable value counts as no profile, yet it is left in place instead of being
        // erased or overwritten on load.
        EXPECT_EQ(UserDefaults::standard().stringValue(key), "not-a-profile");
    }
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Both models exist before either profile is set, so the stored key ends up with b, the last
    // one written, while first still holds a. Only a model built afterwards picks up b.
    WindowStateModel first;
    WindowStateModel second;
    first.setActiveProfileId(a);
    EXPECT_EQ(UserDefaults::standard().stringValue(key), a.toString(QUuid::WithoutBraces).toUpper());
    second.setActiveProfileId(b);
    WindowStateModel third;
    EXPECT_EQ(third.activeProfileId(), b);
    EXPECT_EQ(first.activeProfileId(), a) << "open windows keep their own";

    // The same value again: nobody is told, but the key is written.
    QSignalSpy spy(&third, &WindowStateModel::activeProfileIdChanged);
    // Removing the key behind the model's back makes the write visible: the key can only return if
    // setting an equal value still stores it.
    UserDefaults::standard().remove(key);
    third.setActiveProfileId(b);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(UserDefaults::standard().contains(key));
    third.setActiveProfileId(std::nullopt);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(UserDefaults::standard().contains(key));
}

TEST_F(WindowTest, EmptyStatesFollowTheTextSize)
{
    WindowStateModel state;
    EmptyStateView empty(&state);
    empty.setAnimationDuration(0);
    ui::EmptyWorkspaceView workspace { QString() };
    EXPECT_EQ(empty.block()->title(), "Select a Chat");
    EXPECT_EQ(empty.block()->subtitle(),
              "Choose a chat from the sidebar\nor create a new one to get started");
    EXPECT_EQ(workspace.block()->title(), "No Chats in ");
    EXPECT_EQ(workspace.newChatButton()->title(), "New Chat");
    struct Case {
        double scale;
        qreal symbol, title, subtitle;
    };
    // Sizes scale linearly from the 1.0 row: at 1.5, 48 becomes 72, 20 becomes 30 and 13 becomes
    // 19.5. The point sizes keep the fraction, but the title font is compared in whole pixels. The
    // symbol's pixmap is measured in device pixels, so 48 on a display with ratio 2 means a width
    // of 96.
    for (const Case &c : { Case { 1.0, 48, 20, 13 }, Case { 1.5, 72, 30, 19.5 } }) {
        design::DesignScale::shared().setTextSizeScale(c.scale);
        processEvents(10);
        for (ui::EmptyMessageBlock *block : { empty.block(), workspace.block() }) {
            EXPECT_DOUBLE_EQ(block->symbolPointSize(), c.symbol) << c.scale;
            EXPECT_DOUBLE_EQ(block->titlePointSize(), c.title) << c.scale;
            EXPECT_DOUBLE_EQ(block->subtitlePointSize(), c.subtitle) << c.scale;
            EXPECT_EQ(block->titleLabel()->font().pixelSize(), qRound(c.title));
            EXPECT_EQ(block->symbolLabel()->pixmap(Qt::ReturnByValue).width(),
                      qRound(c.symbol * block->devicePixelRatioF()));
        }
    }
    // The scale is shared by the whole process, so it is put back for later tests. The checks
    // above are EXPECT, not ASSERT, so a failure there still reaches this line.
    design::DesignScale::shared().setTextSizeScale(1.0);

    // The sidebar button shows only while the sidebar is collapsed, and asks for it back.
    empty.show();
    // isVisible() is false for any child of a hidden parent, so this check means something only
    // after empty has been shown.
    EXPECT_FALSE(empty.sidebarButton()->isVisible());
    state.setIsSidebarCollapsed(true);
    processEvents(10);
    EXPECT_TRUE(empty.sidebarButton()->isVisible());
    QSignalSpy toggles(&empty, &EmptyStateView::toggleSidebar);
    empty.sidebarButton()->click();
    EXPECT_EQ(toggles.count(), 1);
    state.setIsSidebarCollapsed(false);
    processEvents(10);
    EXPECT_FALSE(empty.sidebarButton()->isVisible());
}

// Dialogs of a main window, message boxes and others, are as wide as their window titles when they
// first show, so a title bar shows each title whole.
TEST_F(WindowTest, DialogsAreAsWideAsTheirTitles)
{
    MainWindowController controller(m_container, 1);
    QMainWindow *window = controller.window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    const auto alert = [window](const QString &title) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, QStringLiteral("?"), QMessageBox::Ok, window);
        box->setWindowModality(Qt::WindowModal);
        return static_cast<QDialog *>(box);
    };
    // title only labels the failure trace. The width check reads windowTitle() from the dialog,
    // which is longer than the label in the last two cases.
    struct Case {
        QString title;
        QDialog *dialog;
    };
    const Case cases[] = {
        { "Remove Worktree", alert(QStringLiteral("Remove Worktree")) },
        { "The branch has diverged", alert(QStringLiteral("The branch has diverged")) },
        { "Rename Chat (a long name)", [&] {
             auto *dialog = new ui::RenameChatDialog(QStringLiteral("Notes"), window);
             dialog->setWindowTitle(QStringLiteral("Rename Chat: Notes on the migration of the store"));
             return static_cast<QDialog *>(dialog);
         }() },
        { "Add Ignored Pattern", [&] {
             auto *dialog = new QInputDialog(window);
             dialog->setWindowTitle(QStringLiteral("Add Ignored Pattern to the Repository"));
             dialog->setLabelText(QStringLiteral("Pattern:"));
             return static_cast<QDialog *>(dialog);
         }() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        std::optional<int> widthAtShow;
        // Records the width once, at the first Expose event, so later resizing cannot hide a
        // dialog that opened too narrow. It returns false so that the window still handles the
        // event itself.
        struct ShowProbe : QObject {
            std::optional<int> *width;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // The width the window is first mapped at.
                if (event->type() == QEvent::Expose && !*width)
                    *width = static_cast<QWindow *>(watched)->width();
                return false;
            }
        } probe;
        probe.width = &widthAtShow;
        // windowHandle() is null until a native window exists. Asking for winId() creates it, so
        // the probe is in place before open() can cause the first Expose.
        c.dialog->winId();
        c.dialog->windowHandle()->installEventFilter(&probe);
        c.dialog->open();
        // The width needed is the title's advance plus 150, capped at two thirds of the available
        // screen width. A 300 pixel title needs 450, but on a 600 pixel wide area 400 is enough.
        ASSERT_TRUE(waitUntil([&] { return widthAtShow.has_value(); }));
        // Beside the title, a title bar holds its buttons and margins; no wider than most of the screen.
        EXPECT_GE(*widthAtShow, std::min(titleFont.horizontalAdvance(c.dialog->windowTitle()) + 150,
                                         window->screen()->availableGeometry().width() * 2 / 3));
        c.dialog->windowHandle()->removeEventFilter(&probe);
        c.dialog->reject();
        delete c.dialog;
    }
}

} // namespace
