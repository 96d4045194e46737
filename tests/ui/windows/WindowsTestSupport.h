/*
 * Gives the import-window tests a store with one project, session files written under the test's
 * home folder, and an ImportService of their own, installed as the shared one. A test writes
 * sessions with claudeSession(), which remembers each file's path by its id, and can then open the
 * import windows on them. The base class is set up first and taken down last, because the folders
 * and the store come from it.
 */
#pragma once

#include "ImportTestSupport.h"

#include "model/Project.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportService.h"
#include "ui/design/DesignTokens.h"
#include "ui/windows/ImportPreviewWindowController.h"
#include "ui/windows/ImportWindowController.h"

#include <QApplication>
#include <QUuid>

#include <memory>

namespace corvane::test {

// Session files of the agent tools under the test's home folder, read by a real import service.
class ImportWindowTestBase : public ImportStoreTest
{
protected:
    void SetUp() override
    {
        ImportStoreTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        m_service = std::make_unique<ImportService>();
        ImportService::setShared(m_service.get());
        m_project = addProject(QStringLiteral("App"), projectPath());
    }

    void TearDown() override
    {
        for (auto *controller : ImportPreviewWindowController::openControllers())
            controller->window()->close();
        for (auto *controller : ImportWindowController::openControllers())
            controller->window()->close();
        // The closed windows' controllers go on the next turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The windows are gone by now. The shared pointer is cleared before the reset, or it would
        // point at a destroyed service for a moment.
        ImportService::setShared(nullptr);
        m_service.reset();
        ImportStoreTest::TearDown();
    }

    QString projectPath() const { return tempPath(QStringLiteral("work/app")); }

    store::Ref<Project> addProject(const QString &name, const QString &path)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(path), 0);
        context().insert(project);
        context().save();
        return project;
    }

    // A claude session of the project: one prompt and one answer (by `model`, when given).
    QString claudeSession(const QString &prompt, const QDateTime &modified, const QString &model = {},
                          const QString &projectFolder = {})
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray answer = claudeAssistantText(QStringLiteral("answer to ") + prompt);
        const QString folder = projectFolder.isEmpty() ? projectPath() : projectFolder;
        // The file is named after the id and lies in the folder name derived from the project's
        // path, so sessions given another projectFolder land apart from those of the fixture's
        // project.
        const QString path = writeLines(
            QDir(homePath())
                .filePath(QStringLiteral(".claude/projects/")
                          + ClaudeSessionImporter::projectFolderName(folder) + "/" + id + ".jsonl"),
            { claudeUser(prompt), model.isEmpty() ? answer : withModel(answer, model) });
        // The time is set after the write, which would otherwise leave the current time on the
        // file.
        setModified(path, modified);
        m_paths.insert(id, path);
        return id;
    }
    // An id that claudeSession() did not make gives an empty string.
    QString pathOf(const QString &id) const { return m_paths.value(id); }

    std::unique_ptr<ImportService> m_service;
    store::Ref<Project> m_project;
    QHash<QString, QString> m_paths;
};

} // namespace corvane::test
