#pragma once

#include "LibraryTestSupport.h"

#include "library/LibraryService.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/Clock.h"

#include <QSignalSpy>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

namespace corvane::test {

// A real store in the test's folder; the main context does not autosave (manual clock).
class MirrorTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        store::StoreConfiguration configuration;
        configuration.name = QStringLiteral("Library");
        configuration.folder = tempPath();
        store::ContainerOptions options;
        options.clock = &m_clock;
        if (m_busyTimeoutMs > 0)
            options.busyTimeoutMs = m_busyTimeoutMs;
        m_container = store::ModelContainer::open(modelSchema(), configuration, options);
    }
    void TearDown() override
    {
        m_container.reset();
        CorvaneTest::TearDown();
    }

    store::ModelContext &mainContext() { return m_container->mainContext(); }
    QString storePath() const { return m_container->storePath(); }

    store::Ref<Project> addProject(const QString &path)
    {
        QDir().mkpath(path);
        auto project
            = mainContext().insert(store::make<Project>(QStringLiteral("p"), QUrl::fromLocalFile(path), 0));
        mainContext().save();
        return project;
    }

    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    void reloadAndWait(LibraryService &service, const QList<QUrl> &projects = {})
    {
        service.reload(mainContext(), projects);
        ASSERT_TRUE(service.isLoading());
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }, 30000));
    }

    // New rows of `table` are refused, as a full disk would, until the guard goes. (Another
    // program holding the store's write lock makes no save fail: it is written once it lets go.)
    struct Refusal {
        std::unique_ptr<SQLite::Database> db;
        ~Refusal() { db->exec("DROP TRIGGER refuse"); }
    };
    std::unique_ptr<Refusal> refuseNewRows(const QString &table)
    {
        auto refusal = std::make_unique<Refusal>();
        refusal->db = std::make_unique<SQLite::Database>(storePath().toStdString(), SQLite::OPEN_READWRITE);
        refusal->db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"%1\" BEGIN SELECT "
                                         "RAISE(ABORT, 'refused by the test'); END")
                              .arg(table)
                              .toStdString());
        return refusal;
    }

    store::ModelContainer &container() { return *m_container; }

    ManualClock m_clock;
    // How long a save waits for another program's write lock; set before SetUp (0: the store's own).
    int m_busyTimeoutMs = 0;

private:
    std::shared_ptr<store::ModelContainer> m_container;
};

} // namespace corvane::test
