#pragma once

#include "TestSupport.h"

#include "model/ModelContainer.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace corvane::test {

// A private PATH holding only a folder for a fake `claude` and the system's tools, and a real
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
    }
    void TearDown() override
    {
        m_container.reset();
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
    QByteArray m_oldPath;
    QByteArray m_oldKey;
};

} // namespace corvane::test
