#pragma once

#include "app/LaunchGreetingView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

#include <QMainWindow>

namespace corvane {

class MainMenu;
class MainSplitViewController;
class OpenMenuController;
namespace store {
class ModelContainer;
}

// One main window, titled "Corvane": 1200×800 content, at least 900×600, holding its split view.
// Its frame is kept in the user defaults under "MainWindow-<index>" and restored onto the screen;
// without a usable saved frame the window is centred. Owns the window.
class MainWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize defaultSize { 1200, 800 };
    static constexpr QSize minimumSize { 900, 600 };

    MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                         QObject *parent = nullptr);
    // With `animateLaunch`, the start-up window: at its working frame from the first frame on, its
    // content hidden under the greeting until startLaunchAnimation() has revealed it; its frame is
    // saved only after that.
    MainWindowController(std::shared_ptr<store::ModelContainer> container, int index, bool animateLaunch,
                         QObject *parent = nullptr);
    // When the window's content (the split view and the menus) is built: with the window, or once
    // its first frame is on screen (the start-up window, whose first frame is only the greeting).
    // Asking for the split view or the menu builds them at once.
    enum class Content { withWindow, afterFirstFrame };
    MainWindowController(std::shared_ptr<store::ModelContainer> container, int index, bool animateLaunch,
                         Content content, QObject *parent = nullptr);
    ~MainWindowController() override;

    // Every live main window controller, in the order of creation.
    static QList<MainWindowController *> all();

    int index() const { return m_index; }
    QString frameName() const;
    QMainWindow *window() const { return m_window; }
    MainSplitViewController *splitViewController() const;
    MainMenu *mainMenu() const;
    bool hasContent() const { return m_split; }

    void showWindow();
    // Makes the window the active one, in front of the others.
    void bringToFront();
    void saveFrame() const;
    // The frame a new window takes: the saved one kept on screen, else the default centred.
    QRect initialFrame() const;
    // The frame saved under frameName(), kept on its screen; none without a usable one.
    std::optional<QRect> savedFrame() const;

    // The open-in menu for the shown chat's folder (its own, else its project's), at the view
    // that asked; nothing without a chat in a project.
    void showOpenMenu(QWidget *relativeTo);
    OpenMenuController *openMenuController();

    bool isAnimatingLaunch() const { return m_animatingLaunch; }
    LaunchGreetingView *greetingOverlay() const { return m_greetingOverlay; }
    // Durations of the reveal; zero when animations are off (tests, pictures).
    void setLaunchTimings(const LaunchTimings &timings);
    // The greeting, then the content fades in; about 4.6 s. Nothing unless this is a start-up window still waiting for it. A
    // window closed on the way ends the sequence quietly.
    void startLaunchAnimation();

Q_SIGNALS:
    void windowWillClose(MainWindowController *controller);
    void broughtToFront();
    void launchAnimationFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Before the last window closes: asks about every unsaved text, as a quit does; false when the
    // user cancelled. Another window closes without a question.
    bool resolveUnsavedFilesBeforeClosing() const;
    void buildContent();
    void prepareLaunch();
    bool launchGoesOn() const;
    void fadeContentIn();
    void finishLaunch();
    void holdRowFlashes(bool held);
    // Keys pressed from the moment the start-up window shows until its greeting is over are held,
    // wherever in the window they land (the window itself before its content exists, a widget of
    // the content under the greeting after), the content built at once, and the keys played again
    // in order once it is shown: what a key opens gets the keys typed after it, even those the
    // desktop still sent to this window while what they opened was not yet given the focus.
    bool holdEarlyKey(QObject *receiver, QEvent *event);
    bool holdsKeys() const;
    // Watches the application's keys while they are held; stops once the hold is over.
    void followKeyHold();
    void replayHeldKeys();

    std::shared_ptr<store::ModelContainer> m_container;
    int m_index;
    QPointer<QMainWindow> m_window;
    MainSplitViewController *m_split = nullptr;
    MainMenu *m_menu = nullptr;
    bool m_contentAfterFirstFrame = false;
    OpenMenuController *m_openMenu = nullptr;
    struct HeldKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    QList<HeldKey> m_heldKeys;
    bool m_replayQueued = false;
    bool m_replaying = false;
    QObject *m_keyWatch = nullptr;
    // The window the keys played so far opened; the later ones go to it while it shows.
    QPointer<QWidget> m_heldKeysWindow;

    bool m_animatingLaunch = false;
    QPointer<LaunchGreetingView> m_greetingOverlay;
    LaunchTimings m_launchTimings;
};

} // namespace corvane
