#pragma once

#include "model/ModelTestSupport.h"

#include "library/SkillsService.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/skills/SkillsPageModel.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace corvane::test {

// Real skill files under the test's private home and project folders, a real store, the window's
// inspector model and the page model over them.
class SkillsPageTest : public ModelStoreTest
{
protected:
    void SetUp() override
    {
        ModelStoreTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        inspector = std::make_unique<InspectorViewModel>(m_clock);
    }
    void TearDown() override
    {
        inspector.reset();
        ModelStoreTest::TearDown();
    }

    QString skillsDir() const { return homePath() + "/.claude/skills"; }
    QString commandsDir() const { return homePath() + "/.claude/commands"; }
    static QString trashFiles()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    }

    static void write(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                              : QStringLiteral("<missing>");
    }

    store::Ref<Project> addProject(const QString &folder, const QString &name)
    {
        QDir().mkpath(folder);
        auto project = context().insert(store::make<Project>(name, QUrl::fromLocalFile(folder), 0));
        context().save();
        return project;
    }

    std::unique_ptr<SkillsPageModel> makePage(const QList<QUrl> &projects = {})
    {
        return std::make_unique<SkillsPageModel>(m_container, inspector.get(), projects);
    }
    static void scan(SkillsPageModel &page)
    {
        page.reload();
        ASSERT_TRUE(waitUntil([&] { return !page.service().isLoading(); }));
    }
    static store::Ref<Skill> named(SkillsPageModel &page, const QString &name)
    {
        for (const SkillCardData &card : page.cards())
            if (card.name == name)
                return card.skill;
        return nullptr;
    }
    static QStringList names(SkillsPageModel &page)
    {
        QStringList result;
        for (const SkillCardData &card : page.cards())
            result << card.name;
        return result;
    }

    std::unique_ptr<InspectorViewModel> inspector;
};

} // namespace corvane::test
