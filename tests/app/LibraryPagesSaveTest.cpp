// The agent, flow and skill pages in the real main window: Ctrl+S saves wherever the focus is on
// the page or in the skill's inspector, a save writes the typed bytes and no other (a byte-order
// mark included), and a file gone from disk is said to be gone and saved again by Ctrl+S.

#include "MainThreadWatch.h"
#include "MenuTestSupport.h"

#include "app/SplitItem.h"
#include "git/OpenFileService.h"
#include "platform/Coro.h"
#include "ui/foundation/IncrementalBlockStyler.h"
#include "ui/foundation/LongLineReveal.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>

#include <ctime>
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

// Types at the end of a plain-text field.
void typeAtTheEnd(QPlainTextEdit *field, const QString &text)
{
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, text);
}

// The first widget named `name` under `root`, whatever its class (the old bar had none such).
template<class T = QWidget> T *named(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

class LibraryPagesSaveTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        OpenFileService::setShared(&files);
        files.setUnsavedFilesPrompt([this](const QStringList &names) {
            asked << names;
            return OpenFileService::UnsavedAnswer::SaveAll;
        });
        files.setFailureAlert([](const QString &message, const QString &reason) {
            ADD_FAILURE() << message.toStdString() << ": " << reason.toStdString();
        });
        window = activeWindow();
        split = window->splitViewController();
        agentPath = homePath() + "/.claude/agents/helper.md";
        flowPath = homePath() + "/.claude/flows/Ship.md";
        skillPath = homePath() + "/.claude/skills/guide/SKILL.md";
    }
    void TearDown() override
    {
        OpenFileService::setShared(nullptr);
        MenuTest::TearDown();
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
        EXPECT_TRUE(page->model()->hasDetail());
        EXPECT_EQ(page->model()->detailFilePath(), path);
        return page;
    }
    AgentsOverviewToolView *openAgent(const QString &path)
    {
        return openLibraryFile<AgentsOverviewToolView>(QStringLiteral("agents"), path);
    }
    FlowsOverviewToolView *openFlow(const QString &path)
    {
        return openLibraryFile<FlowsOverviewToolView>(QStringLiteral("flows"), path);
    }
    // Opens the skill named `name` on the skills page, with its keys in the inspector.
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
    // The inspector's field of the open skill with that caption, once shown.
    design::InsetlessTextEditor *inspectorField(const QString &caption)
    {
        design::InsetlessTextEditor *field = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto *info = split->inspectorView()->findChild<SkillInfoInspectorView *>();
            field = info ? info->field(caption) : nullptr;
            return field && field->isVisible();
        }));
        return field;
    }
    // Opens the page `name` of the skill open on the skills page, as a click in its inspector does.
    PageEditorView *openSkillPage(const QString &name)
    {
        InspectorViewModel *inspector = split->inspectorModel();
        std::optional<SkillPage> page;
        EXPECT_TRUE(waitUntil([&] {
            for (const SkillPage &candidate : inspector->skillPages())
                if (candidate.name == name)
                    page = candidate;
            return page.has_value();
        }));
        if (!page)
            return nullptr;
        inspector->setSelectedSkillPage(*page);
        EXPECT_TRUE(waitUntil([&] { return skills->pageEditor()->isVisible(); }));
        return skills->pageEditor();
    }
    static QScrollArea *scrollAreaAround(QWidget *widget)
    {
        for (QWidget *up = widget; up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                return area;
        return nullptr;
    }

    // Ctrl+S pressed with the focus on `widget`, as a user presses it.
    void pressSaveOn(QWidget *widget)
    {
        widget->setFocus();
        ASSERT_TRUE(waitUntil([&] { return widget->hasFocus(); }));
        QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier);
    }
    bool sidebarCollapsed() const { return split->sidebarItem()->isCollapsed(); }

    // Chooses Quit from the menu inside an event loop that a quit ends (0); 1 when it went on.
    int chooseQuit()
    {
        QAction *quit = nullptr;
        for (QAction *item : window->mainMenu()->menu("Corvane")->actions())
            if (item->text() == "Quit Corvane")
                quit = item;
        EXPECT_TRUE(quit);
        if (!quit)
            return 1;
        QEventLoop loop;
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(1); });
        const int code = loop.exec();
        if (code == 0) {
            // The quit stays pending for every later loop; a turn of the application's own loop
            // takes it back so the next tests run.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        return code;
    }

    // Types at the end of the description on an agent's or flow's page; the field typed into.
    static QWidget *typeInDescription(QWidget *page, const QString &typed)
    {
        auto *description = page ? page->findChild<QPlainTextEdit *>() : nullptr;
        EXPECT_TRUE(description);
        if (description)
            typeAtTheEnd(description, typed);
        return description;
    }
    // The same in the description of the skill shown in the inspector.
    QWidget *typeInInspectorDescription(const QString &typed)
    {
        design::InsetlessTextEditor *description = inspectorField("Description");
        if (description)
            typeAtTheEnd(description, typed);
        return description;
    }

    OpenFileService files;
    QList<QStringList> asked;
    MainWindowController *window = nullptr;
    MainSplitViewController *split = nullptr;
    // The files of the helper agent, the Ship flow and the guide skill.
    QString agentPath;
    QString flowPath;
    QString skillPath;
    // The pages last opened.
    AgentsOverviewToolView *agents = nullptr;
    FlowsOverviewToolView *flows = nullptr;
    SkillsOverviewToolView *skills = nullptr;

    // The library reloads a save set off (writes, then the list published on the main thread)
    // are over.
    bool librariesSettled()
    {
        return waitUntil([&] {
            return (!agents || !agents->model()->isLoading()) && (!flows || !flows->model()->isLoading())
                && (!skills || !skills->model()->isLoading());
        });
    }
};

// Where a page shows its Save button, Ctrl+S saves it with the focus on any of its widgets or in
// the skill's inspector, and the window's Ctrl+S (Toggle Sidebar) stays where nothing is edited.
TEST_F(LibraryPagesSaveTest, ControlSSavesWhereverTheFocusIsOnAnEditedPage)
{
    writeBytes(homePath() + "/.claude/agents/other.md", "---\nname: other\n---\nOther\n");

    struct Case {
        const char *title;
        QString path;
        QByteArray onDisk;
        QByteArray saved;
        // Opens the page, edits it and returns the widget holding the focus for Ctrl+S.
        std::function<QWidget *()> editAndFocus;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent: the description typed, then a click on the form around it", agentPath,
          "---\nname: helper\ndescription: Helps\n---\nPrompt\n",
          "---\nname: helper\ndescription: Helps more\n---\nPrompt\n",
          [&]() -> QWidget * {
              agents = openAgent(agentPath);
              typeAtTheEnd(agents->findChild<QPlainTextEdit *>(), " more");
              return scrollAreaAround(agents->nameField());
          },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "agent: the description field", agentPath, "---\nname: helper\ndescription: Helps\n---\nPrompt\n",
          "---\nname: helper\ndescription: Helps again\n---\nPrompt\n",
          [&] { return typeInDescription(agents = openAgent(agentPath), " again"); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow: a ticked checkbox", flowPath, "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Ships\nskip-review: true\n---\nCoordinate\n",
          [&]() -> QWidget * {
              flows = openFlow(flowPath);
              QCheckBox *box = nullptr;
              for (QCheckBox *candidate : flows->findChildren<QCheckBox *>())
                  if (candidate->text() == "Skip review phase")
                      box = candidate;
              box->setFocus();
              QTest::keyClick(box, Qt::Key_Space);
              return box;
          },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "flow: the description typed, then the checkbox in focus", flowPath,
          "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Ships often\n---\nCoordinate\n",
          [&]() -> QWidget * {
              flows = openFlow(flowPath);
              typeAtTheEnd(flows->findChild<QPlainTextEdit *>(), " often");
              return flows->gateFilterBox();
          },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill inspector: the description field", skillPath,
          "---\nname: guide\ndescription: Guides\n---\n\nBody\n",
          "---\nname: guide\ndescription: Guides well\n---\n\nBody\n",
          [&] {
              skills = openSkill("guide");
              return typeInInspectorDescription(" well");
          },
          [&] { return skills->model()->hasUnsavedChanges(); } },
        { "skill page: the inspector's description typed, then the version field", skillPath,
          "---\nname: guide\ndescription: Guides\n---\n\nBody\n",
          "---\nname: guide\ndescription: Guides fast\n---\n\nBody\n",
          [&]() -> QWidget * {
              skills = openSkill("guide");
              typeAtTheEnd(inspectorField("Description"), " fast");
              return inspectorField("Version");
          },
          [&] { return skills->model()->hasUnsavedChanges(); } },
    };
    const bool collapsed = sidebarCollapsed();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeBytes(c.path, c.onDisk);
        QWidget *focus = c.editAndFocus();
        ASSERT_TRUE(focus);
        ASSERT_TRUE(c.unsaved());
        pressSaveOn(focus);
        EXPECT_EQ(readBytes(c.path), c.saved);
        EXPECT_FALSE(c.unsaved());
        EXPECT_EQ(sidebarCollapsed(), collapsed) << "the sidebar did not toggle";
    }

    // On the grid, where nothing is edited, Ctrl+S is the window's again.
    split->showTool(QStringLiteral("agents"));
    agents->model()->showGrid();
    pressSaveOn(agents->grid());
    EXPECT_TRUE(waitUntil([&] { return sidebarCollapsed() != collapsed; }));
}

// A file whose text has no final line break, or has CR LF breaks: a front-matter field edited and
// saved changes that field's bytes and no other, through Ctrl+S and through Save All at quit.
TEST_F(LibraryPagesSaveTest, AFrontMatterEditChangesOnlyThatFieldsBytes)
{
    // The text of each file with `br` for its line breaks, and the description's value.
    const auto agentText = [](const char *br, const char *description) {
        return QByteArray("---") + br + "name: helper" + br + "description: " + description + br + "---" + br
            + "Prompt line one" + br + "Prompt line two";
    };
    const auto flowText = [](const char *br, const char *description) {
        return QByteArray("---") + br + "name: Ship" + br + "description: " + description + br + "---" + br
            + br + "Coordinate";
    };
    const auto skillText = [](const char *br, const char *description) {
        return QByteArray("---") + br + "name: guide" + br + "description: " + description + br + "---" + br
            + br + "Skill body";
    };

    struct Case {
        const char *title;
        QString path;
        std::function<QByteArray(const char *, const char *)> text;
        // Opens the file and types at the end of its description; the field typed into.
        std::function<QWidget *(const QString &typed)> type;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, agentText,
          [&](const QString &typed) { return typeInDescription(agents = openAgent(agentPath), typed); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, flowText,
          [&](const QString &typed) { return typeInDescription(flows = openFlow(flowPath), typed); },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill", skillPath, skillText,
          [&](const QString &typed) {
              skills = openSkill("guide");
              return typeInInspectorDescription(typed);
          },
          [&] { return skills->model()->hasUnsavedChanges(); } },
    };
    const char *const breaks[] = { "\n", "\r\n" };

    // Ctrl+S in the description.
    for (const Case &c : cases) {
        for (const char *br : breaks) {
            SCOPED_TRACE(std::string(c.title) + (QByteArray(br) == "\n" ? " LF" : " CRLF"));
            writeBytes(c.path, c.text(br, "Helps"));
            QWidget *field = c.type(" more");
            ASSERT_TRUE(field);
            ASSERT_TRUE(c.unsaved());
            pressSaveOn(field);
            EXPECT_EQ(readBytes(c.path), c.text(br, "Helps more"));
            EXPECT_FALSE(c.unsaved());
        }
    }

    // Save All at quit, each page holding its typing, the flow's file with CR LF.
    const char *quitBreaks[] = { "\n", "\r\n", "\r\n" };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        writeBytes(cases[i].path, cases[i].text(quitBreaks[i], "Helps"));
        ASSERT_TRUE(cases[i].type(" at quit"));
        ASSERT_TRUE(cases[i].unsaved()) << cases[i].title;
    }
    EXPECT_EQ(chooseQuit(), 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({ "helper.md", "Ship.md", "guide/SKILL.md" }));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(readBytes(cases[i].path), cases[i].text(quitBreaks[i], "Helps at quit")) << cases[i].title;
}

// A file renamed or deleted by another program while its page is open: the page says the file was
// deleted, typed or not; Save Again writes the page's text where the file was, the text the page
// read with the typing and nothing else; Close leaves the file for the grid.
TEST_F(LibraryPagesSaveTest, AFileGoneFromDiskIsSaidToBeDeletedAndSavedAgainAsTyped)
{
    const QString commandPath = homePath() + "/.claude/commands/deploy.md";
    const QByteArray agentText = "---\nname: helper\ndescription: Helps\n---\n\nPrompt";
    const QByteArray flowText = "---\r\nname: Ship\r\ndescription: Ships\r\n---\r\nCoordinate\r\n";
    const QByteArray commandText = "---\nargument-hint: <env>\ndescription: Deploys\n---\nDeploy it";

    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        QByteArray typedText; // the file's text with " more" typed at the end of the description
        std::function<void()> open;
        // Types " more" at the end of the description; the field typed into.
        std::function<QWidget *()> type;
        std::function<QWidget *()> page;
        std::function<design::ChangedOnDiskBar *()> bar;
        std::function<bool()> showsFile; // the page still shows the file (not the grid)
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, agentText, QByteArray(agentText).replace("Helps", "Helps more"),
          [&] { agents = openAgent(agentPath); },
          [&] { return typeInDescription(agents, " more"); },
          [&] { return agents; }, [&] { return agents->changedOnDiskBar(); },
          [&] { return agents->model()->hasDetail(); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, flowText, QByteArray(flowText).replace("Ships", "Ships more"),
          [&] { flows = openFlow(flowPath); },
          [&] { return typeInDescription(flows, " more"); },
          [&] { return flows; }, [&] { return flows->changedOnDiskBar(); },
          [&] { return flows->model()->hasDetail(); }, [&] { return flows->model()->hasUnsavedChanges(); } },
        { "command", commandPath, commandText, QByteArray(commandText).replace("Deploys", "Deploys more"),
          [&] { skills = openSkill("deploy"); },
          [&] { return typeInInspectorDescription(" more"); },
          [&] { return skills; }, [&] { return skills->detailView()->changedOnDiskBar(); },
          [&] { return !skills->model()->navState().isGrid(); },
          [&] { return skills->model()->hasUnsavedChanges(); } },
    };
    const QString deleted = "The file was deleted on disk.";
    const auto barText = [](design::ChangedOnDiskBar *bar) {
        auto *label = named<QLabel>(bar, "changedOnDiskText");
        return label ? label->text() : QString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const QString renamed = c.path + ".moved";
        QFile::remove(renamed);

        // Typed, then renamed away: said to be deleted; Save Again writes the text read with the
        // typing, where the file was.
        writeBytes(c.path, c.text);
        c.open();
        ASSERT_TRUE(c.type());
        ASSERT_TRUE(c.unsaved());
        ASSERT_TRUE(QFile::rename(c.path, renamed));
        design::ChangedOnDiskBar *bar = c.bar();
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(c.page()); }));
        EXPECT_EQ(barText(bar), deleted);
        auto *saveAgain = named<QAbstractButton>(bar, "saveAgainButton");
        ASSERT_TRUE(saveAgain && saveAgain->isVisibleTo(c.page()));
        saveAgain->click();
        EXPECT_EQ(readBytes(c.path), c.typedText);
        EXPECT_EQ(readBytes(renamed), c.text) << "the renamed file stays as it was";
        EXPECT_FALSE(c.unsaved());
        EXPECT_TRUE(waitUntil([&] { return !bar->isVisibleTo(c.page()); }));

        // Untouched, then deleted: said to be deleted; Close leaves it for the grid.
        ASSERT_TRUE(QFile::remove(c.path));
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(c.page()); }));
        EXPECT_EQ(barText(bar), deleted);
        EXPECT_TRUE(c.showsFile());
        auto *close = named<QAbstractButton>(bar, "closeFileButton");
        ASSERT_TRUE(close && close->isVisibleTo(c.page()));
        auto *keep = named<QAbstractButton>(bar, "keepMyTextButton");
        EXPECT_FALSE(keep && keep->isVisibleTo(c.page())) << "nothing on disk to keep one's text over";
        close->click();
        EXPECT_TRUE(waitUntil([&] { return !c.showsFile(); }));
        EXPECT_FALSE(QFile::exists(c.path));
        QFile::remove(renamed);
    }
}

// A file that begins with a byte-order mark keeps it, and every byte not edited, through a save of
// each library page: the agent's, the flow's, the skill's and the command's front matter, a page of
// a skill, and the project's memory file.
TEST_F(LibraryPagesSaveTest, ASaveKeepsTheByteOrderMarkAndEveryByteNotEdited)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QString commandPath = homePath() + "/.claude/commands/deploy.md";
    const QString pagePath = homePath() + "/.claude/skills/guide/reference.md";
    // CR LF breaks, a no-break space and no final line break, around a description to edit.
    const auto frontMatter = [&](const char *name, const char *description) {
        return mark + "---\r\nname: " + name + "\r\ndescription: " + description
            + "\r\n---\r\n\r\nBody\xC2\xA0text\r\nlast line";
    };

    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        QByteArray saved;
        // Opens the file and types into it; the field typed into.
        std::function<QWidget *()> type;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, frontMatter("helper", "Helps"), frontMatter("helper", "Helps more"),
          [&] { return typeInDescription(agents = openAgent(agentPath), " more"); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, frontMatter("Ship", "Ships"), frontMatter("Ship", "Ships more"),
          [&] { return typeInDescription(flows = openFlow(flowPath), " more"); },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill", skillPath, frontMatter("guide", "Guides"), frontMatter("guide", "Guides more"),
          [&] {
              skills = openSkill("guide");
              return typeInInspectorDescription(" more");
          },
          [&] { return skills->model()->hasUnsavedChanges(); } },
        { "command", commandPath, frontMatter("deploy", "Deploys"), frontMatter("deploy", "Deploys more"),
          [&] {
              skills = openSkill("deploy");
              return typeInInspectorDescription(" more");
          },
          [&] { return skills->model()->hasUnsavedChanges(); } },
        { "page of a skill", pagePath, mark + "Ref\xC2\xA0one\r\nRef two",
          mark + "Ref\xC2\xA0one\r\nRef two more",
          [&]() -> QWidget * {
              skills = openSkill("guide");
              PageEditorView *editor = openSkillPage("reference.md");
              if (!editor)
                  return nullptr;
              transcript::MarkdownTextView *text = editor->editor()->textView();
              text->setFocus();
              text->moveCursor(QTextCursor::End);
              QTest::keyClicks(text, " more");
              return text;
          },
          [&] { return skills->model()->hasUnsavedPageChanges(); } },
    };
    writeBytes(skillPath, frontMatter("guide", "Guides"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeBytes(c.path, c.text);
        QWidget *field = c.type();
        ASSERT_TRUE(field);
        ASSERT_TRUE(c.unsaved());
        pressSaveOn(field);
        EXPECT_EQ(readBytes(c.path), c.saved);
        EXPECT_FALSE(c.unsaved());
    }

    // The memory file, saved as it is typed.
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    QProcess::execute("git", { "-C", repo, "init", "-q", "-b", "main" });
    const QString memoryPath = repo + "/CLAUDE.md";
    const QByteArray memoryText = mark + "# Notes\r\nkeep\xC2\xA0this";
    writeBytes(memoryPath, memoryText);
    split->showProjectInfo(project);
    ProjectOverviewViewModel *vm = split->overviewModel();
    auto *overview = split->projectOverview();
    MemoryFileInfo memory;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const MemoryFileInfo &candidate : vm->memoryFiles())
                if (candidate.path == QUrl::fromLocalFile(memoryPath))
                    memory = candidate;
            return !memory.path.isEmpty();
        },
        30000));
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(memory), 10000));
    transcript::LiveMarkdownEditor *editor = overview->memoryEditor()->editor();
    ASSERT_TRUE(
        waitUntil([&] { return editor->text() == QString::fromUtf8("# Notes\r\nkeep\xC2\xA0this"); }));
    transcript::MarkdownTextView *text = editor->textView();
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "!");
    ASSERT_TRUE(
        waitUntil([&] { return !vm->hasUnsavedMemoryChanges() && readBytes(memoryPath) != memoryText; }));
    EXPECT_EQ(readBytes(memoryPath), memoryText + "!");
}

// Ctrl+S on a page whose file was deleted on disk does what the notice's Save Again does, typed or
// not: the text read, with any typing, is written where the file was, its byte-order mark too.
TEST_F(LibraryPagesSaveTest, ControlSOnAFileGoneFromDiskSavesItAgain)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QString commandPath = homePath() + "/.claude/commands/deploy.md";
    const QString pagePath = homePath() + "/.claude/skills/guide/reference.md";
    writeBytes(skillPath, "---\nname: guide\ndescription: Guides\n---\n\nBody\n");
    const QByteArray agentText = mark + "---\r\nname: helper\r\ndescription: Helps\r\n---\r\nPrompt";
    const QByteArray flowText = mark + "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n";
    const QByteArray commandText
        = mark + "---\nargument-hint: <env>\ndescription: Deploys\n---\nDeploy\xC2\xA0it";
    const QByteArray pageText = mark + "Ref\r\nmore";

    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        // Opens the file; the widget that has the focus for Ctrl+S.
        std::function<QWidget *()> open;
        // Types " more" at the end of the description (of the page's text).
        std::function<void()> type;
        QByteArray typedText;
        std::function<QWidget *()> page;
        std::function<design::ChangedOnDiskBar *()> bar;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, agentText,
          [&]() -> QWidget * { return scrollAreaAround((agents = openAgent(agentPath))->nameField()); },
          [&] { typeInDescription(agents, " more"); }, QByteArray(agentText).replace("Helps", "Helps more"),
          [&] { return agents; }, [&] { return agents->changedOnDiskBar(); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, flowText,
          [&]() -> QWidget * { return (flows = openFlow(flowPath))->gateFilterBox(); },
          [&] { typeInDescription(flows, " more"); }, QByteArray(flowText).replace("Ships", "Ships more"),
          [&] { return flows; }, [&] { return flows->changedOnDiskBar(); },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "command", commandPath, commandText,
          [&]() -> QWidget * {
              skills = openSkill("deploy");
              return inspectorField("Version");
          },
          [&] { typeInInspectorDescription(" more"); },
          QByteArray(commandText).replace("Deploys", "Deploys more"), [&] { return skills; },
          [&] { return skills->detailView()->changedOnDiskBar(); },
          [&] { return skills->model()->hasUnsavedChanges(); } },
        { "page of a skill", pagePath, pageText,
          [&]() -> QWidget * {
              skills = openSkill("guide");
              PageEditorView *editor = openSkillPage("reference.md");
              return editor ? editor->editor()->textView() : nullptr;
          },
          [&] {
              transcript::MarkdownTextView *text = skills->pageEditor()->editor()->textView();
              text->setFocus();
              text->moveCursor(QTextCursor::End);
              QTest::keyClicks(text, " more");
          },
          pageText + " more", [&] { return skills->pageEditor(); },
          [&] { return skills->pageEditor()->changedOnDiskBar(); },
          [&] { return skills->model()->hasUnsavedPageChanges(); } },
    };
    for (const Case &c : cases) {
        for (const bool typed : { false, true }) {
            SCOPED_TRACE(std::string(c.title) + (typed ? ", typed" : ", untouched"));
            writeBytes(c.path, c.text);
            QWidget *focus = c.open();
            ASSERT_TRUE(focus);
            if (typed) {
                c.type();
                ASSERT_TRUE(c.unsaved());
            }
            ASSERT_TRUE(QFile::remove(c.path));
            design::ChangedOnDiskBar *bar = c.bar();
            ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(c.page()); }));
            ASSERT_TRUE(bar->isDeleted());
            pressSaveOn(focus);
            EXPECT_EQ(readBytes(c.path), typed ? c.typedText : c.text);
            EXPECT_FALSE(c.unsaved());
            EXPECT_TRUE(waitUntil([&] { return !bar->isVisibleTo(c.page()); }));
        }
    }
}

// The calling thread's CPU time so far, in milliseconds.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// True once the editor's long-line reveal and styling have nothing left to do, and the main
// thread then turns its loop twenty times in a row with next to no work, the widget painted each
// time: what was queued has run. The reveal and styling rest between their slices, so quiet turns
// alone can fall inside a rest.
bool waitUntilIdle(QWidget *painted)
{
    QWidget *editor = painted->parentWidget() ? painted->parentWidget() : painted;
    const auto editorBusy = [editor] {
        for (const ui::LongLineReveal *reveal : editor->findChildren<ui::LongLineReveal *>())
            if (reveal->isRevealing())
                return true;
        for (const ui::IncrementalBlockStyler *styler : editor->findChildren<ui::IncrementalBlockStyler *>())
            if (styler->isStylingPending())
                return true;
        return false;
    };
    int quietRounds = 0;
    return waitUntil([&] {
        const double start = threadCpuMs();
        QCoreApplication::processEvents();
        painted->repaint();
        quietRounds = threadCpuMs() - start < 2 && !editorBusy() ? quietRounds + 1 : 0;
        return quietRounds >= 20;
    });
}

// The main thread's CPU time for "xyzxyz" typed into `target`, each key's work run, `laidOut`
// asked of it, and `target` painted.
double cpuOfSixKeys(QWidget *target, QWidget *painted, const std::function<void()> &laidOut = {})
{
    const double before = threadCpuMs();
    for (const char key : { 'x', 'y', 'z', 'x', 'y', 'z' }) {
        QTest::keyClick(target, key);
        QCoreApplication::processEvents();
        if (laidOut)
            laidOut();
        painted->repaint();
    }
    return threadCpuMs() - before;
}

// A line of 500,000 characters pasted with Ctrl+V into the prompt of an agent, a flow (its file
// written with CRLF), a skill and a page of a skill, typed after and saved with Ctrl+S: the keys
// cost the main thread little, and the file holds the pasted line and the keys in one line, every
// other byte as it was.
TEST_F(LibraryPagesSaveTest, ALongLinePastedIntoAPromptIsSavedAsOneLine)
{
    QString line;
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("word%1 ").arg(i % 97);
    line.truncate(500'000);
    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        QByteArray body; // the prompt's text in the file, the pasted line going after it
        std::function<transcript::LiveMarkdownEditor *()> open;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, "---\nname: helper\ndescription: Helps\n---\nPrompt\nEnd\n", "Prompt",
          [&] { return (agents = openAgent(agentPath))->promptEditor(); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, "---\r\nname: Ship\r\ndescription: Ships\r\n---\r\nCoordinate\r\nEnd\r\n",
          "Coordinate", [&] { return (flows = openFlow(flowPath))->promptEditor(); },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill", skillPath, "---\nname: guide\ndescription: Guides\n---\n\nSkill body\nEnd\n", "Skill body",
          [&] { return (skills = openSkill("guide"))->detailView()->editor(); },
          [&] { return skills->model()->hasUnsavedChanges(); } },
        { "page of a skill", homePath() + "/.claude/skills/guide/reference.md", "# Reference\n\nA page.\nEnd\n",
          "A page.",
          [&]() -> transcript::LiveMarkdownEditor * {
              // The skill as it was, not with the line the case before pasted into it.
              writeBytes(skillPath, "---\nname: guide\ndescription: Guides\n---\n\nSkill body\n");
              skills = openSkill("guide");
              PageEditorView *page = openSkillPage("reference.md");
              return page ? page->editor() : nullptr;
          },
          [&] { return skills->model()->hasUnsavedPageChanges(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeBytes(c.path, c.text);
        transcript::LiveMarkdownEditor *editor = c.open();
        ASSERT_TRUE(editor);
        transcript::MarkdownTextView *text = editor->textView();
        ASSERT_TRUE(waitUntil([&] { return text->rawText().contains(QString::fromLatin1(c.body)); }));
        text->setFocus();
        ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
        QTextCursor caret = text->document()->find(QString::fromLatin1(c.body));
        caret.clearSelection();
        text->setTextCursor(caret);

        QApplication::clipboard()->setText(line);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(c.unsaved());
        QCoreApplication::processEvents();
        // What the page still had to do after opening or the paste is done first: the count below
        // is the keys' alone, however late a loaded machine runs it.
        ASSERT_TRUE(librariesSettled());
        ASSERT_TRUE(waitUntilIdle(text->viewport()));
        const double spentMs = cpuOfSixKeys(text, text->viewport(), [&] {
            text->document()->documentLayout()->blockBoundingRect(text->textCursor().block());
        });
        // Laid out whole, the line costs the main thread about a hundred milliseconds a key.
        EXPECT_LT(spentMs, MainThreadWatch::allowed(200)) << "six keys took " << spentMs << " ms";

        pressSaveOn(text);
        EXPECT_FALSE(c.unsaved());
        const QByteArray body(c.body);
        QByteArray expected = c.text;
        expected.replace(body, body + line.toUtf8() + "xyzxyz");
        EXPECT_TRUE(readBytes(c.path) == expected) << "the file holds other bytes than were typed";
    }
}

// A line of 500,000 characters pasted with Ctrl+V into the description of an agent and of a flow,
// typed after and saved: the keys cost the main thread little, and the file holds the description
// as pasted and typed, one line, every other byte as it was.
TEST_F(LibraryPagesSaveTest, ALongLinePastedIntoADescriptionIsSavedAsOneLine)
{
    QString line;
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("word%1 ").arg(i % 97);
    line.truncate(500'000);
    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        QByteArray description;
        std::function<QWidget *()> open;
        std::function<bool()> unsaved;
    };
    const Case cases[] = {
        { "agent", agentPath, "---\nname: helper\ndescription: Helps\n---\nPrompt\n", "Helps",
          [&] { return agents = openAgent(agentPath); },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", flowPath, "---\r\nname: Ship\r\ndescription: Ships\r\n---\r\nCoordinate\r\n", "Ships",
          [&] { return flows = openFlow(flowPath); }, [&] { return flows->model()->hasUnsavedChanges(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeBytes(c.path, c.text);
        QWidget *page = c.open();
        ASSERT_TRUE(page);
        auto *field = page->findChild<QPlainTextEdit *>();
        ASSERT_TRUE(field);
        ASSERT_TRUE(waitUntil([&] { return field->toPlainText() == QString::fromLatin1(c.description); }));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        field->moveCursor(QTextCursor::End);

        QApplication::clipboard()->setText(line);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(c.unsaved());
        QCoreApplication::processEvents();
        // What the page still had to do after opening or the paste is done first: the count below
        // is the keys' alone, however late a loaded machine runs it.
        ASSERT_TRUE(librariesSettled());
        ASSERT_TRUE(waitUntilIdle(field->viewport()));
        const double spentMs = cpuOfSixKeys(field, field->viewport());
        // Laid out whole, the line costs the main thread tens of milliseconds a key.
        EXPECT_LT(spentMs, MainThreadWatch::allowed(200)) << "six keys took " << spentMs << " ms";

        pressSaveOn(field);
        EXPECT_FALSE(c.unsaved());
        const QByteArray description(c.description);
        QByteArray expected = c.text;
        expected.replace("description: " + description,
                         "description: " + description + line.toUtf8() + "xyzxyz");
        const QByteArray written = readBytes(c.path);
        EXPECT_TRUE(written == expected)
            << "the file holds other bytes than were typed: " << written.left(80).toStdString() << " ... "
            << written.right(80).toStdString();
    }
}

// Each library page over a file holding values its controls cannot show: permission modes, names,
// colours and models it does not know, quoted values, comments, lists in other forms, keys of its
// own, keys in another order, CR LF and a byte-order mark. One control is changed with the keys
// and the file saved with Ctrl+S: the file is the one it was, with that control's line(s) changed
// and no other byte, and its record still says what the file says.
TEST_F(LibraryPagesSaveTest, ASaveWritesOnlyTheControlTheUserChanged)
{
    const QString commandPath = homePath() + "/.claude/commands/deploy.md";
    const QString renamedAgentPath = homePath() + "/.claude/agents/aide.md";
    // Types " more" at the end of the description on a page.
    const auto typeMore = [](QWidget *page) { return typeInDescription(page, " more"); };
    struct Case {
        const char *title;
        QString path;
        QByteArray text;
        QByteArray saved;
        // Opens the file and changes one control with the keys; the widget then in focus.
        std::function<QWidget *()> change;
        std::function<bool()> unsaved;
        QString savedPath; // where the save writes, when not `path`
        std::function<void()> check;
    };
    const Case cases[] = {
        { "flow: a permission mode it does not know", flowPath,
          "---\nname: Ship\ndescription: Ships\npermission-mode: default\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Ships more\npermission-mode: default\n---\nCoordinate\n",
          [&] { return typeMore(flows = openFlow(flowPath)); },
          [&] { return flows->model()->hasUnsavedChanges(); },
          {},
          [&] {
              EXPECT_EQ(flows->model()->detail()->permissionModeRaw(), "default");
              EXPECT_EQ(flows->permissionPicker()->currentText(), "default") << "shown as itself";
          } },
        { "flow: a quoted name, keys of its own and in another order, a byte-order mark and CR LF", flowPath,
          "\xEF\xBB\xBF---\r\ncolor: teal\r\nicon: 'hammer'\r\nname: \"Ship\"\r\n"
          "owner: ops   # who to ask\r\ndescription: Ships\r\npermission-mode: Ask\r\n"
          "agents: planner,reviewer\r\nskip-review: yes\r\n"
          "requires-diff: maybe\r\n---\r\n\r\nCoordinate",
          "\xEF\xBB\xBF---\r\ncolor: teal\r\nicon: 'hammer'\r\nname: \"Ship\"\r\n"
          "owner: ops   # who to ask\r\ndescription: Ships more\r\npermission-mode: Ask\r\n"
          "agents: planner,reviewer\r\nskip-review: yes\r\n"
          "requires-diff: maybe\r\n---\r\n\r\nCoordinate",
          [&] { return typeMore(flows = openFlow(flowPath)); },
          [&] { return flows->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "flow: a comment under the description", flowPath,
          "---\nname: Ship\ndescription: Ships\n# reviewed by ops\ngates:\n  - lint\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Ships more\n# reviewed by ops\ngates:\n  - lint\n---\nCoordinate\n",
          [&] { return typeMore(flows = openFlow(flowPath)); },
          [&] { return flows->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "flow: the gate filter turned off, its list written without indent", flowPath,
          "---\nname: Ship\ngates:\n- lint\n- unit\n# the gates above\npermission-mode: plan\n---\n"
          "Coordinate\n",
          "---\nname: Ship\n# the gates above\npermission-mode: plan\n---\nCoordinate\n",
          [&]() -> QWidget * {
              flows = openFlow(flowPath);
              QCheckBox *filter = flows->gateFilterBox();
              EXPECT_TRUE(filter->isChecked());
              filter->setFocus();
              QTest::keyClick(filter, Qt::Key_Space);
              return filter;
          },
          [&] { return flows->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "flow: a permission mode picked over one it did not know", flowPath,
          "---\nname: 'Ship'\ndescription: Ships\npermission-mode: default # for now\nicon: sparkles\n---\n"
          "Coordinate\n",
          "---\nname: 'Ship'\ndescription: Ships\npermission-mode: ask\nicon: sparkles\n---\nCoordinate\n",
          [&]() -> QWidget * {
              flows = openFlow(flowPath);
              QComboBox *picker = flows->permissionPicker();
              EXPECT_EQ(picker->currentText(), "default # for now");
              picker->setFocus();
              QTest::keyClick(picker, Qt::Key_Home);
              EXPECT_EQ(picker->currentText(), "Ask Permissions");
              return picker;
          },
          [&] { return flows->model()->hasUnsavedChanges(); }, {},
          [&] { EXPECT_EQ(flows->model()->detail()->permissionModeRaw(), "ask"); } },
        { "agent: a quoted name, a model and colour it does not know, tools in brackets and quotes",
          agentPath,
          "---\nname: \"helper\"\ndescription: Helps\nmodel: sonnet[1m]\ncolor: purple\n"
          "tools: [Read, \"Bash(git diff:*)\"]\nmemory: project\n---\nPrompt\n",
          "---\nname: \"helper\"\ndescription: Helps more\nmodel: sonnet[1m]\ncolor: purple\n"
          "tools: [Read, \"Bash(git diff:*)\"]\nmemory: project\n---\nPrompt\n",
          [&] { return typeMore(agents = openAgent(agentPath)); },
          [&] { return agents->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "agent: a comment under the description, nested settings, a tool list without indent", agentPath,
          "---\nname: helper\ndescription: Helps\n# keep it short\nhooks:\n  PreToolUse:\n"
          "    - matcher: Bash\ntools:\n- Read\n- Grep\n---\n\nPrompt",
          "---\nname: helper\ndescription: Helps more\n# keep it short\nhooks:\n  PreToolUse:\n"
          "    - matcher: Bash\ntools:\n- Read\n- Grep\n---\n\nPrompt",
          [&] { return typeMore(agents = openAgent(agentPath)); },
          [&] { return agents->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "agent: renamed, with no display name of its own", agentPath,
          "---\nname: helper\ndescription: Helps\ncolor: '#7B61FF'\n---\nPrompt\n",
          "---\nname: aide\ndescription: Helps\ncolor: '#7B61FF'\n---\nPrompt\n",
          [&]() -> QWidget * {
              agents = openAgent(agentPath);
              QLineEdit *name = agents->nameField();
              name->setFocus();
              name->selectAll();
              QTest::keyClicks(name, "aide");
              return name;
          },
          [&] { return agents->model()->hasUnsavedChanges(); }, renamedAgentPath,
          [&] { EXPECT_EQ(agents->model()->detail()->displayName(), "aide"); } },
        { "skill: a comment under the description, a tool list without indent, a quoted version",
          skillPath,
          "---\nname: guide\ndescription: Guides\n# reviewed by the docs team\nallowed-tools:\n- Read\n"
          "- Grep\nversion: \"1.0\"\ncontext: fork\n---\n\nBody\n",
          "---\nname: guide\ndescription: Guides more\n# reviewed by the docs team\nallowed-tools:\n- Read\n"
          "- Grep\nversion: \"1.0\"\ncontext: fork\n---\n\nBody\n",
          [&] {
              skills = openSkill("guide");
              return typeInInspectorDescription(" more");
          },
          [&] { return skills->model()->hasUnsavedChanges(); }, {}, [] {} },
        { "command: an empty argument hint, a comment under the description, a model", commandPath,
          "---\nargument-hint:\ndescription: Deploys\n# ask before prod\nmodel: haiku\n"
          "allowed-tools: Bash(git push:*), Read\n---\nDeploy it",
          "---\nargument-hint:\ndescription: Deploys more\n# ask before prod\nmodel: haiku\n"
          "allowed-tools: Bash(git push:*), Read\n---\nDeploy it",
          [&] {
              skills = openSkill("deploy");
              return typeInInspectorDescription(" more");
          },
          [&] { return skills->model()->hasUnsavedChanges(); }, {},
          [&] {
              EXPECT_EQ(skills->model()->navState().skill->type(), SkillType::userInvoked)
                  << "an empty argument hint still makes a command";
          } },
    };
    writeBytes(skillPath, "---\nname: guide\ndescription: Guides\n---\n\nBody\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeBytes(c.path, c.text);
        QWidget *focus = c.change();
        ASSERT_TRUE(focus);
        ASSERT_TRUE(c.unsaved());
        pressSaveOn(focus);
        EXPECT_FALSE(c.unsaved());
        const QString savedPath = c.savedPath.isEmpty() ? c.path : c.savedPath;
        EXPECT_EQ(readBytes(savedPath), c.saved);
        if (savedPath != c.path) {
            EXPECT_FALSE(QFile::exists(c.path));
        }
        c.check();
        ASSERT_TRUE(librariesSettled());
    }
}

} // namespace
