// A library file open in its page in the real main window, rewritten by another program in Latin-1
// (a key of its own, a body with a byte that is no UTF-8): the page says it cannot read it, and no
// save writes over it, whether typed after the change (Ctrl+S) or before it (Keep My Text). The
// typing stays in the page, unsaved.

#include "MenuTestSupport.h"

#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class UnreadableLibraryFileTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        window = activeWindow();
        split = window->splitViewController();
    }

    // Opens the grid's card of the file at `path` on the agents or flows page.
    template<class Page> Page *openLibraryFile(const QString &tool, const QString &path)
    {
        split->showTool(tool);
        auto *page = qobject_cast<Page *>(split->toolPage(tool));
        EXPECT_TRUE(page);
        if (!page)
            return nullptr;
        if (page->model()->hasDetail())
            page->model()->showGrid();
        page->model()->reloadAll();
        int row = -1;
        EXPECT_TRUE(waitUntil([&] {
            if (page->model()->isLoading())
                return false;
            const auto &items = page->model()->items();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i]->filePath() == path)
                    row = int(i);
            return row >= 0;
        }));
        QListView *grid = page->grid();
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        EXPECT_EQ(page->model()->detailFilePath(), path);
        return page;
    }
    // Opens the skill or command named `name` on the skills page.
    SkillsOverviewToolView *openSkill(const QString &name)
    {
        split->showTool(QStringLiteral("skills"));
        auto *page = qobject_cast<SkillsOverviewToolView *>(split->toolPage(QStringLiteral("skills")));
        EXPECT_TRUE(page);
        if (!page)
            return nullptr;
        if (!page->model()->navState().isGrid())
            page->model()->back();
        page->model()->reload();
        int row = -1;
        EXPECT_TRUE(waitUntil([&] {
            if (page->model()->isLoading())
                return false;
            const auto &cards = page->grid()->cardModel()->cards();
            for (std::size_t i = 0; i < cards.size(); ++i)
                if (cards[i].name == name)
                    row = int(i);
            return row >= 0;
        }));
        SkillsGridView *grid = page->grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->cardModel()->index(row)).center());
        EXPECT_FALSE(page->model()->navState().isGrid());
        return page;
    }
    // The description field of the skill shown in the inspector, once shown.
    QPlainTextEdit *inspectorDescription()
    {
        design::InsetlessTextEditor *field = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto *info = split->inspectorView()->findChild<SkillInfoInspectorView *>();
            field = info ? info->field(QStringLiteral("Description")) : nullptr;
            return field && field->isVisible();
        }));
        return field;
    }
    // "Another program" rewrites the file: cp over it, in place.
    void rewriteByAnotherProgram(const QString &path, const QByteArray &bytes)
    {
        const QString source = tempPath(QStringLiteral("latin1.md"));
        writeBytes(source, bytes);
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { source, path }), 0);
        ASSERT_EQ(readBytes(path), bytes);
    }

    MainWindowController *window = nullptr;
    MainSplitViewController *split = nullptr;
};

TEST_F(UnreadableLibraryFileTest, ASaveNeverWritesOverAFileItCouldNotRead)
{
    const QString home = homePath();
    struct Kind {
        const char *title;
        QString path;
        QByteArray text; // UTF-8, as the page opens it
        QByteArray latin1; // what the other program writes
        // Opens the page; the description field, the label of its save error and the notice of a
        // change on disk.
        std::function<void(QPlainTextEdit *&, QLabel *&, design::ChangedOnDiskBar *&)> open;
        std::function<bool()> unsaved;
    };
    AgentsOverviewToolView *agents = nullptr;
    FlowsOverviewToolView *flows = nullptr;
    SkillsOverviewToolView *skills = nullptr;
    const auto openSkillNamed = [&](const QString &name) {
        return [&, name](QPlainTextEdit *&description, QLabel *&error, design::ChangedOnDiskBar *&bar) {
            skills = openSkill(name);
            ASSERT_TRUE(skills);
            description = inspectorDescription();
            error = skills->detailView()->findChild<QLabel *>(QStringLiteral("skillSaveError"));
            bar = skills->detailView()->changedOnDiskBar();
        };
    };
    const Kind kinds[] = {
        { "agent", home + "/.claude/agents/helper.md", "---\nname: helper\ndescription: Helps\n---\nPrompt\n",
          "---\nname: helper\ndescription: Hilft\nowner: Jos\xE9\n---\nPrompt f\xFCr alle\n",
          [&](QPlainTextEdit *&description, QLabel *&error, design::ChangedOnDiskBar *&bar) {
              agents = openLibraryFile<AgentsOverviewToolView>("agents", home + "/.claude/agents/helper.md");
              ASSERT_TRUE(agents);
              description = agents->findChild<QPlainTextEdit *>();
              error = agents->findChild<QLabel *>(QStringLiteral("saveError"));
              bar = agents->changedOnDiskBar();
          },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", home + "/.claude/flows/Ship.md", "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Verschifft\nowner: Jos\xE9\n---\nKoordiniere f\xFCr alle\n",
          [&](QPlainTextEdit *&description, QLabel *&error, design::ChangedOnDiskBar *&bar) {
              flows = openLibraryFile<FlowsOverviewToolView>("flows", home + "/.claude/flows/Ship.md");
              ASSERT_TRUE(flows);
              description = flows->findChild<QPlainTextEdit *>();
              error = flows->findChild<QLabel *>(QStringLiteral("saveError"));
              bar = flows->changedOnDiskBar();
          },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill", home + "/.claude/skills/guide/SKILL.md",
          "---\nname: guide\ndescription: Guides\n---\n\nBody\n",
          "---\nname: guide\ndescription: Leitet\nowner: Jos\xE9\n---\n\nInhalt f\xFCr alle\n",
          openSkillNamed("guide"), [&] { return skills->model()->hasUnsavedChanges(); } },
        { "command", home + "/.claude/commands/deploy.md",
          "---\nargument-hint: <env>\ndescription: Deploys\n---\nDeploy it",
          "---\nargument-hint: <env>\ndescription: Liefert\nowner: Jos\xE9\n---\nLiefere f\xFCr alle",
          openSkillNamed("deploy"), [&] { return skills->model()->hasUnsavedChanges(); } },
    };
    // The page says it cannot read the file, and what to do.
    const auto saysUnreadable = [](QLabel *error) {
        return error && error->isVisible() && error->text().contains("not UTF-8")
            && error->text().contains("another editor");
    };

    for (const Kind &kind : kinds) {
        for (const bool typedFirst : { false, true }) {
            SCOPED_TRACE(
                std::string(kind.title)
                + (typedFirst ? ": typed, then rewritten, Keep My Text" : ": rewritten, then typed, Ctrl+S"));
            writeBytes(kind.path, kind.text);
            QPlainTextEdit *description = nullptr;
            QLabel *error = nullptr;
            design::ChangedOnDiskBar *bar = nullptr;
            kind.open(description, error, bar);
            ASSERT_TRUE(description && error && bar);
            const auto type = [&] {
                description->setFocus();
                ASSERT_TRUE(waitUntil([&] { return description->hasFocus(); }));
                description->moveCursor(QTextCursor::End);
                QTest::keyClicks(description, " more");
            };

            if (typedFirst) {
                type();
                rewriteByAnotherProgram(kind.path, kind.latin1);
                ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
                QAbstractButton *keep = bar->keepButton();
                ASSERT_TRUE(keep && keep->isVisible());
                QTest::mouseClick(keep, Qt::LeftButton);
            } else {
                rewriteByAnotherProgram(kind.path, kind.latin1);
                // Taken while untouched: the page says at once that it cannot read the file.
                ASSERT_TRUE(waitUntil([&] { return saysUnreadable(error); }));
                type();
                QTest::keyClick(description, Qt::Key_S, Qt::ControlModifier);
            }

            EXPECT_EQ(readBytes(kind.path), kind.latin1) << "the file was written over";
            EXPECT_TRUE(waitUntil([&] { return saysUnreadable(error); }))
                << "shown: " << error->text().toStdString();
            EXPECT_TRUE(description->toPlainText().endsWith(" more")) << "the typing stays";
            EXPECT_TRUE(kind.unsaved()) << "the typing is still unsaved";
            // Ctrl+S again changes nothing either.
            QTest::keyClick(description, Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(readBytes(kind.path), kind.latin1);
            EXPECT_TRUE(kind.unsaved());
        }
    }
}

} // namespace
