#pragma once

#include "AppTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ToolLocator.h"
#include "session/SessionManager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace corvane::test {

// An app store test whose chats' sessions run a fake `claude` that starts and then waits: a window
// shows and binds chats as with the real tool, which never answers.
class IdleToolTest : public AppStoreTest
{
protected:
    void startIdleTool()
    {
        fakeTool = std::make_unique<FakeAgentTool>(homePath(), tempPath());
        fakeTool->writeScenario(QJsonObject { { "steps", QJsonArray {} }, { "atEnd", "waitEof" } });
        ToolLocator::setShared(fakeTool->locator());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
    }
    // A project over a new git repository in the test's folder `repo`.
    store::Ref<Project> addRepoProject()
    {
        const QString repo = tempPath("repo");
        QDir().mkpath(repo);
        git(repo, { "init", "-q", "-b", "main" });
        return addProject(QStringLiteral("repo"));
    }
    // After the windows are gone.
    void stopIdleTool()
    {
        if (sessions)
            sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        ToolLocator::setShared(nullptr);
        fakeTool.reset();
    }

    std::unique_ptr<FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
};

} // namespace corvane::test
