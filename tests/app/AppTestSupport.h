#pragma once

#include "TestSupport.h"
#include "model/ModelTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"

#include <QUrl>

namespace corvane::test {

// A real store in the test's application-support folder, with record helpers.
class AppStoreTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        ModelStoreTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
    }
    void close() { m_container.reset(); }

    store::Ref<Project> addProject(const QString &name, std::optional<QString> runCommand = std::nullopt)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0, runCommand);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        return project;
    }

    store::Ref<Chat> addChat(const QString &name, const store::Ref<Project> &project,
                             const QDateTime &createdAt = QDateTime::currentDateTime())
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), name, createdAt, 0, std::nullopt, std::nullopt,
                                      false, std::nullopt, std::nullopt);
        context().insert(chat);
        chat->setProject(project);
        return chat;
    }

    store::Ref<Workspace> addWorkspace(const QString &name, const store::Ref<Project> &project)
    {
        auto workspace = store::make<Workspace>(
            QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0,
            WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(workspace);
        workspace->setProject(project);
        return workspace;
    }

    void addMessage(const store::Ref<Chat> &chat, const QDateTime &at)
    {
        auto message = store::make<Message>(QUuid::createUuid(), MessageRole::user, QStringLiteral("hello"),
                                            MessageContentType::text, std::nullopt, at, std::nullopt, true);
        context().insert(message);
        message->setChat(chat);
    }
};

} // namespace corvane::test
