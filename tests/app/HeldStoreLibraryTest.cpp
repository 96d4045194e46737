// The library pages in the real main window while another program holds the store's write lock
// (`sqlite3` with `BEGIN IMMEDIATE`): the pages list their files and save edits while it is held,
// and once it lets go the store file holds one record per file, whichever pages reloaded meanwhile.
// A page that comes on screen takes the focus itself, so a stray key makes nothing new.

#include "MenuTestSupport.h"

#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/KestoButton.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListView>
#include <QMap>
#include <QPlainTextEdit>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::test;

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The files of a folder matching `pattern`, in its subfolders too where asked (a skill is a folder).
QStringList filesIn(const QString &folder, const QString &pattern, bool inSubfolders = false)
{
    QStringList files;
    QDirIterator it(folder, { pattern }, QDir::Files,
                    inSubfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList cardNames(SkillsOverviewToolView *page)
{
    QStringList names;
    for (const SkillCardData &card : page->grid()->cardModel()->cards())
        names << card.name;
    return names;
}

template<class Page> QStringList listedPaths(Page *page)
{
    QStringList paths;
    if (page)
        for (const auto &item : page->model()->items())
            paths << item->filePath();
    return paths;
}

class HeldStoreLibraryTest : public MenuTest
{
protected:
    // A save waits this long for the lock before the store's writer takes it over.
    HeldStoreLibraryTest() { m_storeBusyTimeoutMs = 300; }

    void SetUp() override
    {
        MenuTest::SetUp();
        window = activeWindow();
        split = window->splitViewController();
    }

    // Holds the store's write lock as another program does, until release().
    void hold()
    {
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_container->storePath()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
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
        if (sqlite3_open_v2(QFile::encodeName(m_container->storePath()).constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr)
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
    QString storedDescription(const QString &path)
    {
        QString description = QStringLiteral("<none>");
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(m_container->storePath()).constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(
                    db, "SELECT \"descriptionText\" FROM \"AgentDefinition\" WHERE \"filePath\" = ?", -1,
                    &stmt, nullptr)
                == SQLITE_OK) {
                const QByteArray bytes = path.toUtf8();
                sqlite3_bind_text(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    description
                        = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return description;
    }
    // "path ×count" per stored path, for messages.
    std::string describeRows(const char *table)
    {
        QStringList lines;
        const QMap<QString, int> rows = storedRows(table);
        for (auto it = rows.begin(); it != rows.end(); ++it)
            lines << QStringLiteral("%1 x%2").arg(QFileInfo(it.key()).fileName()).arg(it.value());
        return (QString::fromLatin1(table) + ": " + lines.join(", ")).toStdString();
    }
    static QMap<QString, int> oncePerFile(const QStringList &files)
    {
        QMap<QString, int> rows;
        for (const QString &file : files)
            rows.insert(file, 1);
        return rows;
    }

    template<class Page> Page *showPage(const QString &tool)
    {
        split->showTool(tool);
        auto *page = qobject_cast<Page *>(split->toolPage(tool));
        EXPECT_TRUE(page);
        return page;
    }
    // Whether the page lists exactly these files, its scan over.
    template<class Page> bool lists(Page *page, const QStringList &files)
    {
        QStringList listed = listedPaths(page);
        listed.sort();
        QStringList expected = files;
        expected.sort();
        return page && !page->model()->isLoading() && listed == expected;
    }

    MainWindowController *window = nullptr;
    MainSplitViewController *split = nullptr;
    sqlite3 *other = nullptr;
};

// Library pages opened and refreshed while the store is held list their files at once and save an
// edit; once it is let go the store holds one record per file of every kind: pages opened for the
// first time on an empty store, and again with new files beside stored ones.
TEST_F(HeldStoreLibraryTest, PagesOpenedWhileTheStoreIsHeldListAndSaveAndLeaveOneRecordPerFile)
{
    const QString agentsFolder = homePath() + "/.claude/agents";
    const QString helper = agentsFolder + "/helper.md";
    writeText(helper, "---\nname: helper\ndescription: Helps\n---\nPrompt\n");
    const QString projectAgent = project->path().toLocalFile() + "/.claude/agents/reviewer.md";
    writeText(projectAgent, "---\nname: reviewer\n---\nReview\n");
    writeText(homePath() + "/.claude/flows/Ship.md", "---\nname: Ship\n---\nCoordinate\n");
    writeText(homePath() + "/.claude/skills/guide/SKILL.md", "---\nname: guide\n---\n\nBody\n");
    writeText(homePath() + "/.claude/commands/deploy.md", "---\nargument-hint: <env>\n---\nDeploy it");

    // The built-in agents and default flows are written by the first scan.
    const auto agentFiles = [&] {
        QStringList files = filesIn(agentsFolder, "*.md");
        files << projectAgent;
        return files;
    };
    const auto flowFiles = [&] { return filesIn(homePath() + "/.claude/flows", "*.md"); };
    const auto skillFiles = [&] {
        return filesIn(homePath() + "/.claude/skills", "SKILL.md", true)
            + filesIn(homePath() + "/.claude/commands", "*.md");
    };

    // Agents, its refresh, Flows (with its own agents list), Agents again, Skills, Flows and Skills
    // again (each time a new page): each lists the files as they are on disk.
    AgentsOverviewToolView *agents = nullptr;
    const auto visitPages = [&](const QStringList &skillNames) {
        agents = showPage<AgentsOverviewToolView>(QStringLiteral("agents"));
        ASSERT_TRUE(agents);
        auto *refresh = agents->header()->findChild<design::KestoButton *>(QStringLiteral("reload"));
        ASSERT_TRUE(refresh);
        // Refreshed once its scan is over, as the button shows then.
        if (waitUntil([&] { return refresh->isVisible(); }, 10000))
            QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
        else
            ADD_FAILURE() << "the agents page could not be refreshed while the store was held";
        EXPECT_TRUE(waitUntil([&] { return lists(agents, agentFiles()); }, 10000))
            << "the agents page lists " << listedPaths(agents).join(", ").toStdString();

        const auto visitFlows = [&] {
            auto *flows = showPage<FlowsOverviewToolView>(QStringLiteral("flows"));
            ASSERT_TRUE(flows);
            EXPECT_TRUE(waitUntil(
                [&] {
                    QStringList agentsListed;
                    for (const auto &agent : flows->model()->agents())
                        agentsListed << agent->filePath();
                    agentsListed.sort();
                    QStringList expected = agentFiles();
                    expected.sort();
                    return lists(flows, flowFiles()) && agentsListed == expected;
                },
                10000))
                << "the flows page lists " << listedPaths(flows).join(", ").toStdString();
        };
        const auto visitSkills = [&] {
            auto *skills = showPage<SkillsOverviewToolView>(QStringLiteral("skills"));
            ASSERT_TRUE(skills);
            EXPECT_TRUE(waitUntil(
                [&] {
                    QStringList names = cardNames(skills);
                    names.sort();
                    return !skills->model()->isLoading() && names == skillNames;
                },
                10000))
                << "the skills page lists " << cardNames(skills).join(", ").toStdString();
        };
        visitFlows();
        agents = showPage<AgentsOverviewToolView>(QStringLiteral("agents"));
        ASSERT_TRUE(agents);
        EXPECT_TRUE(waitUntil([&] { return lists(agents, agentFiles()); }, 10000));
        visitSkills();
        visitFlows();
        visitSkills();
    };
    // The other program lets go; nothing more is done than time passing. Then the store file
    // holds one record per file.
    const auto releaseAndCheck = [&] {
        release();
        ASSERT_TRUE(waitUntil(
            [&] {
                m_clock.advance(500);
                return storedRows("AgentDefinition").size() == agentFiles().size()
                    && storedRows("AutomationFlow").size() == flowFiles().size()
                    && storedRows("Skill").size() == skillFiles().size();
            },
            20000))
            << describeRows("AgentDefinition") << "; " << describeRows("AutomationFlow") << "; "
            << describeRows("Skill");
        m_container->waitForWrites();
        EXPECT_EQ(storedRows("AgentDefinition"), oncePerFile(agentFiles()))
            << describeRows("AgentDefinition");
        EXPECT_EQ(storedRows("AutomationFlow"), oncePerFile(flowFiles())) << describeRows("AutomationFlow");
        EXPECT_EQ(storedRows("Skill"), oncePerFile(skillFiles())) << describeRows("Skill");
        EXPECT_EQ(agents->model()->items().size(), std::size_t(agentFiles().size()));
    };

    hold();
    ASSERT_TRUE(other);
    visitPages({ "deploy", "guide" });
    if (HasFatalFailure())
        return;

    // An agent edited on its page and saved with Ctrl+S: its file has it now.
    agents = showPage<AgentsOverviewToolView>(QStringLiteral("agents"));
    ASSERT_TRUE(agents);
    int row = -1;
    EXPECT_TRUE(waitUntil([&] {
        row = int(listedPaths(agents).indexOf(helper));
        return !agents->model()->isLoading() && row >= 0;
    }));
    if (row >= 0) {
        QListView *grid = agents->grid();
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        ASSERT_EQ(agents->model()->detailFilePath(), helper);
        auto *description = agents->findChild<QPlainTextEdit *>();
        ASSERT_TRUE(description);
        description->setFocus();
        description->moveCursor(QTextCursor::End);
        QTest::keyClicks(description, " more");
        QTest::keyClick(description, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(readBytes(helper), "---\nname: helper\ndescription: Helps more\n---\nPrompt\n");
        EXPECT_EQ(agents->model()->saveError(), std::nullopt);
        EXPECT_FALSE(agents->model()->hasUnsavedChanges());
        agents->model()->showGrid();
    } else {
        ADD_FAILURE() << "the helper agent could not be opened while the store was held";
    }
    // Nothing reached the store file yet: it is held.
    EXPECT_TRUE(storedRows("AgentDefinition").isEmpty());

    releaseAndCheck();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(storedDescription(helper), "Helps more");

    // New files of every kind beside the stored ones, and the store held again.
    const QString fresh = agentsFolder + "/fresh.md";
    writeText(fresh, "---\nname: fresh\n---\nNew\n");
    writeText(homePath() + "/.claude/flows/Deploy.md", "---\nname: Deploy\n---\nCoordinate\n");
    writeText(homePath() + "/.claude/skills/tidy/SKILL.md", "---\nname: tidy\n---\n\nBody\n");
    writeText(homePath() + "/.claude/commands/lint.md", "---\nargument-hint: <path>\n---\nLint it");
    hold();
    visitPages({ "deploy", "guide", "lint", "tidy" });
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(storedRows("AgentDefinition").contains(fresh));
    releaseAndCheck();
}

// A page comes on screen with the focus on itself, not on its "+" or another button or picker: a
// stray Space or Return makes no new file and presses nothing, whichever page had the focus before.
TEST_F(HeldStoreLibraryTest, AStrayKeyOnAPageJustShownOpensNoCreateSheet)
{
    struct Case {
        const char *from;
        const char *to;
    };
    const Case cases[] = { { "agents", "skills" }, { "skills", "agents" },    { "agents", "flows" },
                           { "flows", "skills" },  { "skills", "pulse" },     { "pulse", "planner" },
                           { "planner", "ports" }, { "ports", "terminals" }, { "terminals", "pulse" },
                           { "pulse", "agents" },  { "planner", "flows" } };
    const auto sheetShown = [&](const QString &tool) {
        QWidget *page = split->toolPage(tool);
        if (auto *agents = qobject_cast<AgentsOverviewToolView *>(page))
            return agents->model()->showCreateSheet();
        if (auto *flows = qobject_cast<FlowsOverviewToolView *>(page))
            return flows->model()->showCreateSheet();
        if (auto *skills = qobject_cast<SkillsOverviewToolView *>(page))
            return skills->model()->showCreateSkillSheet();
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        split->showTool(QString::fromLatin1(c.from));
        QWidget *from = split->toolPage(QString::fromLatin1(c.from));
        ASSERT_TRUE(from);
        // The focus somewhere on the page shown, as a click there leaves it.
        from->setFocus();
        ASSERT_TRUE(waitUntil([&] { return from->isAncestorOf(QApplication::focusWidget()); }));

        split->showTool(QString::fromLatin1(c.to));
        QWidget *to = split->toolPage(QString::fromLatin1(c.to));
        ASSERT_TRUE(to);
        ASSERT_TRUE(
            waitUntil([&] { return to->isVisible() && to->isAncestorOf(QApplication::focusWidget()); }));
        EXPECT_EQ(QApplication::focusWidget(), to)
            << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->objectName().toStdString();
        for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return })
            QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheetShown(QString::fromLatin1(c.to)));
    }
}

} // namespace
