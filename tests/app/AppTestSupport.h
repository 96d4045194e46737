/*
 * Gives tests a fixture that fills a model store with linked records and can run git in a folder.
 * SetUp prepares the base fixture and then turns animations off. The add helpers insert a record
 * into the shared context and leave saving to the caller, whereas listUnderSignedInProfile saves,
 * which also writes whatever was pending before it. Projects come first, since chats and
 * workspaces are linked to one, and messages to a chat.
 */
#pragma once

#include "TestSupport.h"
#include "model/ModelTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"

#include <QProcess>
#include <QUrl>

namespace corvane::test {

// A real store in the test's application-support folder, with record helpers.
class AppStoreTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        ModelStoreTest::SetUp();
        // With animations off, a size or picture read after a change is not taken halfway through
        // a transition.
        design::Timing::setAnimationsEnabled(false);
    }
    void close() { m_container.reset(); }

    // Real git with no system or user configuration and a fixed identity.
    void git(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GIT_CONFIG_NOSYSTEM", "1");
        // Git reads the null device as an empty configuration, so a developer's own settings
        // cannot change a result.
        env.insert("GIT_CONFIG_GLOBAL", "/dev/null");
        for (const char *key : { "GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME" })
            env.insert(key, "Test");
        // Git records author and committer separately, and a commit needs both.
        for (const char *key : { "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL" })
            env.insert(key, "test@example.com");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        process.start("git", arguments);
        // False on a timeout and also when git could not be started. A failed assertion leaves
        // this helper, not the test that called it.
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    store::Ref<Project> addProject(const QString &name, std::optional<QString> runCommand = std::nullopt)
    {
        // The name also picks the folder, so two projects of one name point at the same path.
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0, runCommand);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        return project;
    }

    // The sidebar lists the projects of a signed-in profile: `project` goes under one, saved.
    void listUnderSignedInProfile(const store::Ref<Project> &project)
    {
        auto profile = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"), tempPath("profiles/work"),
                                            std::nullopt, std::nullopt, 0, QDateTime::currentDateTimeUtc(),
                                            std::nullopt, std::nullopt, true, std::nullopt);
        context().insert(profile);
        profile->setLastLoginAt(QDateTime::currentDateTimeUtc());
        project->setProfile(profile);
        context().save();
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
        // Inserted before it is linked, as the chat and workspace helpers do.
        context().insert(message);
        message->setChat(chat);
    }
};

} // namespace corvane::test
