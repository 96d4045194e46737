#pragma once

// The fixture shared by the Agents and Flows tool tests: a private home, a real store with one
// project, and the tool model over that project.

#include "TestSupport.h"

#include "model/ModelContainer.h"
#include "model/Project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace corvane::test {

inline QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

inline void writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

template<class Model> class LibraryToolTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        m_container = openModelContainer().container;
        QDir().mkpath(projectPath());
        m_container->mainContext().insert(
            store::make<Project>(QStringLiteral("Proj"), QUrl::fromLocalFile(projectPath()), 0));
        m_container->mainContext().save();
    }
    void TearDown() override
    {
        m_model.reset();
        m_container.reset();
        CorvaneTest::TearDown();
    }
    QString projectPath() const { return tempPath(QStringLiteral("proj")); }
    Model &model()
    {
        if (!m_model)
            m_model
                = std::make_unique<Model>(m_container, QList<QUrl> { QUrl::fromLocalFile(projectPath()) });
        return *m_model;
    }

    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<Model> m_model;
};

} // namespace corvane::test
