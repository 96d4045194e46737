#pragma once

#include "TestSupport.h"

#include "agent/ToolLocator.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace corvane::test {

// A tool search that looks only in a folder for a fake `claude` (then the private home's usual
// install folders), a private PATH for the children, and a real
// store in the test's application-support folder (a manual clock, so nothing autosaves).
class ServicesTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        m_oldPath = qgetenv("PATH");
        m_oldKey = qgetenv("ANTHROPIC_API_KEY");
        QDir().mkpath(binPath());
        qputenv("PATH", (binPath() + ":/usr/bin:/bin").toLocal8Bit());
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { binPath() };
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        m_locator = std::make_unique<ToolLocator>(std::move(configuration));
        ToolLocator::setShared(m_locator.get());
    }
    void TearDown() override
    {
        m_container.reset();
        ToolLocator::setShared(nullptr);
        m_locator.reset();
        qputenv("PATH", m_oldPath);
        if (m_oldKey.isNull())
            qunsetenv("ANTHROPIC_API_KEY");
        else
            qputenv("ANTHROPIC_API_KEY", m_oldKey);
        CorvaneTest::TearDown();
    }

    QString binPath() const { return tempPath("bin"); }

    void installClaude(const QByteArray &body)
    {
        QFile f(binPath() + "/claude");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    store::ModelContainer &container()
    {
        if (!m_container) {
            store::ContainerOptions options;
            options.clock = &m_clock;
            m_container = openModelContainer(options).container;
        }
        return *m_container;
    }
    store::ModelContext &context() { return container().mainContext(); }

    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;

private:
    std::unique_ptr<ToolLocator> m_locator;
    QByteArray m_oldPath;
    QByteArray m_oldKey;
};

} // namespace corvane::test
