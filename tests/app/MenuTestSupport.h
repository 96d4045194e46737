/*
 * Gives the menu tests store records, shared settings, a session registry and real windows, with
 * fakes that write down what they are asked. SetUp publishes the settings and sessions through
 * setShared before a window is built, and newWindow points each window at the one chat target, so
 * a test triggers a command and then reads the target's lists. TearDown takes this apart from the
 * windows down to the store.
 */
#pragma once

#include "AppTestSupport.h"

#include "agent/AgentAdapter.h"
#include "app/MainMenu.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/WindowPanels.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatCommandTarget.h"

#include <QMainWindow>
#include <QTest>

namespace corvane::test {

// The chat view's side of the commands, recording what it is asked.
class FakeChatTarget : public ui::ChatCommandTarget
{
public:
    bool composer = true;
    QStringList calls;
    QList<QUuid> scrolledTo;
    bool hasComposer() const override { return composer; }
    void focusComposer() override { calls << QStringLiteral("focus"); }
    void toggleDictation() override { calls << QStringLiteral("dictation"); }
    void stopAgent() override { calls << QStringLiteral("stop"); }
    void setTerminalShown(bool shown) override
    {
        // The flag is written as one of two names, so a test can compare calls with a plain list
        // and see both order and direction.
        calls << (shown ? QStringLiteral("showTerminal") : QStringLiteral("hideTerminal"));
    }
    bool isAgentRunning() const override { return false; }
    bool hasPendingRequest() const override { return false; }
    void scrollToMessage(const QUuid &id) override { scrolledTo << id; }
};

class FakePanels : public WindowPanels
{
public:
    QStringList calls;
    void toggleQuickSearch(MainSplitViewController &) override { calls << QStringLiteral("quickSearch"); }
};

// An agent tool that records the answers it is given.
class RecordingAdapter : public AgentAdapter
{
public:
    QList<QPair<QString, bool>> answers; // request id, allowed
    AgentType agentType() const override { return AgentType::claudeCode; }
    bool isLaunched() const override { return true; }
    PermissionMode permissionMode() const override { return PermissionMode::ask; }
    void setPermissionMode(PermissionMode) override { }
    void launch(const QString &, const std::optional<QString> &, const std::optional<QString> &,
                const std::optional<AgentProfile> &) override
    {
    }
    void send(const QString &, const QList<Attachment> &) override { }
    void respondToPermission(const QString &requestId, const PermissionDecision &decision,
                             const std::optional<QJsonObject> &) override
    {
        // Answering one request twice gives two entries; the optional JSON argument is dropped.
        answers.append({ requestId, decision.isAllow() });
    }
    void interrupt() override { }
    void stop() override { }
    void detach() override { }
};

// A project with a workspace holding one chat, a window with its menu, private settings and
// session registry.
class MenuTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        // An app started earlier in this program leaves its panels installed; each test starts
        // without any, as it leaves them.
        WindowPanels::install(nullptr);
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        sessions = std::make_unique<SessionManager>();
        // The container goes in before the registry is shared, so whoever reaches it through the
        // shared pointer finds it set.
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        project = addProject("alpha");
        workspace = addWorkspace("Feature", project);
        chat = addChat("Talk", project);
        chat->setWorkspace(workspace);
        context().save();
    }
    // Windows go first, while the sessions and settings still exist for their destructors. Events
    // left over from closing the sessions run before the registry is withdrawn, and each shared
    // pointer is cleared before its object is freed, so it never points at freed memory. The base
    // fixture comes last because the windows and sessions were given its container.
    void TearDown() override
    {
        WindowPanels::install(nullptr);
        windows.clear();
        sessions->closeAll();
        QCoreApplication::processEvents();
        SessionManager::setShared(nullptr);
        sessions.reset();
        AppSettings::setShared(nullptr);
        settings.reset();
        AppStoreTest::TearDown();
    }

    MainWindowController *newWindow()
    {
        // The number is worked out before the vector grows: the first window gets 0 + 1 = 1, the
        // next 2.
        windows.push_back(std::make_unique<MainWindowController>(m_container, int(windows.size()) + 1));
        MainWindowController *controller = windows.back().get();
        controller->splitViewController()->setAnimationDuration(0);
        controller->splitViewController()->setChatCommandTarget(&target);
        controller->showWindow();
        return controller;
    }
    // A shown, active window: shortcuts go to the active window only.
    MainWindowController *activeWindow()
    {
        MainWindowController *controller = newWindow();
        controller->bringToFront();
        // A failed wait is recorded but the controller is still returned, since the fatal ASSERT
        // form cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        return controller;
    }

    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SessionManager> sessions;
    FakeChatTarget target;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    store::Ref<Chat> chat;
    // Holds pointers, so a controller handed out by newWindow stays valid when the vector grows,
    // until TearDown clears it.
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

} // namespace corvane::test
