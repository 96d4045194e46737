// The library services reloading while another program holds the store's write lock (`sqlite3`
// with `BEGIN IMMEDIATE`): their lists follow the files at once, the store file gets one record
// per file once it is let go, however many services reloaded meanwhile, and a save the store then
// refuses is the reload's error and is written once the store takes it.

#include "MirrorTestSupport.h"

#include "library/AgentDefinitionsService.h"
#include "library/AutomationFlowsService.h"
#include "library/SkillsService.h"

#include <QMap>

#include <sqlite3.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// One kind of library file, its service and the table of its records.
struct LibraryKind {
    const char *name;
    const char *table;
    QString file; // under the home folder
    QByteArray text;
    std::function<std::unique_ptr<LibraryService>()> make;
    std::function<QStringList(LibraryService &)> listed; // the service's list, as file paths
};

template<class Service, class List>
std::function<QStringList(LibraryService &)> listedPathsOf(List (Service::*list)() const)
{
    return [list](LibraryService &service) {
        QStringList paths;
        for (const auto &record : (static_cast<Service &>(service).*list)())
            paths << record->filePath();
        return paths;
    };
}

const std::vector<LibraryKind> &libraryKinds()
{
    static const std::vector<LibraryKind> all {
        { "agents", "AgentDefinition", "/.claude/agents/helper.md", "---\nname: helper\n---\nHelp\n",
          [] { return std::make_unique<AgentDefinitionsService>(); },
          listedPathsOf(&AgentDefinitionsService::agents) },
        { "flows", "AutomationFlow", "/.claude/flows/Ship.md", "---\nname: Ship\n---\nCoordinate\n",
          [] { return std::make_unique<AutomationFlowsService>(); },
          listedPathsOf(&AutomationFlowsService::flows) },
        { "skills", "Skill", "/.claude/skills/guide/SKILL.md", "---\nname: guide\n---\n\nBody\n",
          [] { return std::make_unique<SkillsService>(); }, listedPathsOf(&SkillsService::skills) },
        { "commands", "Skill", "/.claude/commands/deploy.md", "---\nargument-hint: <env>\n---\nDeploy it",
          [] { return std::make_unique<SkillsService>(); }, listedPathsOf(&SkillsService::skills) },
    };
    return all;
}

class HeldStoreMirrorTest : public MirrorTest
{
protected:
    // A save waits this long for the lock before the store's writer takes it over.
    HeldStoreMirrorTest() { m_busyTimeoutMs = 300; }
    void TearDown() override
    {
        if (other)
            sqlite3_close(other);
        MirrorTest::TearDown();
    }

    // Holds the store's write lock as another program does; `sql` runs inside its transaction.
    void hold(const char *sql = nullptr)
    {
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        if (sql) {
            ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    void release()
    {
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        other = nullptr;
    }

    // The rows of `table` per file path, read from the store file by a connection of the test's own.
    QMap<QString, int> storedRows(const char *table)
    {
        QMap<QString, int> rows;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(storePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            const QByteArray sql
                = QByteArray("SELECT \"filePath\", count(*) FROM \"") + table + "\" GROUP BY \"filePath\"";
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    rows.insert(
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                        sqlite3_column_int(stmt, 1));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }
    // Time passes until the store holds a record of `path`; then every write has landed.
    bool storedOnceWritten(const char *table, const QString &path)
    {
        const bool stored = waitUntil([&] {
            m_clock.advance(500);
            return storedRows(table).contains(path);
        });
        container().waitForWrites();
        return stored;
    }

    sqlite3 *other = nullptr;
};

TEST_F(HeldStoreMirrorTest, ServicesReloadingWhileTheStoreIsHeldListAtOnceAndStoreOneRecordPerFile)
{
    for (const LibraryKind &kind : libraryKinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = homePath() + kind.file;
        writeText(path, kind.text);
        hold();
        // Two pages' services, the first reloading again after the second.
        const std::unique_ptr<LibraryService> first = kind.make();
        const std::unique_ptr<LibraryService> second = kind.make();
        for (LibraryService *service : { first.get(), second.get(), first.get() }) {
            reloadAndWait(*service);
            EXPECT_EQ(service->lastError(), std::nullopt);
            EXPECT_EQ(kind.listed(*service).count(path), 1);
        }
        EXPECT_FALSE(storedRows(kind.table).contains(path)) << "the store is held";

        release();
        EXPECT_TRUE(storedOnceWritten(kind.table, path));
        const QMap<QString, int> rows = storedRows(kind.table);
        for (auto it = rows.begin(); it != rows.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        EXPECT_EQ(rows.size(), kind.listed(*first).size());
    }
}

TEST_F(HeldStoreMirrorTest, ASaveRefusedOnceTheStoreIsLetGoIsTheReloadsErrorAndIsWrittenLater)
{
    const QString path = homePath() + "/.claude/commands/deploy.md";
    writeText(path, "---\nargument-hint: <env>\n---\nDeploy it");
    SkillsService service;
    // The other program leaves the store refusing new skills, as a full disk would.
    hold("CREATE TRIGGER refuse BEFORE INSERT ON \"Skill\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    reloadAndWait(service);
    EXPECT_EQ(service.lastError(), std::nullopt);
    ASSERT_EQ(service.skills().size(), 1u);

    release();
    ASSERT_TRUE(waitUntil([&] {
        m_clock.advance(500);
        return service.lastError().has_value();
    }));
    EXPECT_FALSE(service.lastError()->isEmpty());
    EXPECT_EQ(service.skills().size(), 1u);

    // Once the store takes it, the record pending since is written, once; a reload clears the error.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    reloadAndWait(service);
    EXPECT_EQ(service.lastError(), std::nullopt);
    EXPECT_TRUE(storedOnceWritten("Skill", path));
    EXPECT_EQ(storedRows("Skill"), (QMap<QString, int> { { path, 1 } }));
}

} // namespace
