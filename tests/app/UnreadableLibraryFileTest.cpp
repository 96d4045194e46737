// A library file open in its page in the real main window, rewritten by another program in Latin-1
// (a key of its own, a body with a byte that is no UTF-8): the page says it cannot read it, and no
// save writes over it, whether typed after the change (Ctrl+S) or before it (Keep My Text). The
// typing stays in the page, unsaved. Agents, flows, skills, commands and a page of a skill alike.

#include "MenuTestSupport.h"

#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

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

// Checks that a library file rewritten with bytes the app cannot decode is left as it is,
// whichever way the user tries to save. A table holds one row for each kind of file, with its
// readable text, its Latin-1 replacement and functions that open its page and report unsaved
// typing; the test runs each row in both orders of typing and rewriting. The fixture's helpers
// reach the pages through the grids and the inspector of one window that all rows share. Files are
// written and read as raw bytes, so that no text conversion in the test can hide a change.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so a comparison that
// fails because the file is gone says so.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One window serves the whole table, so each helper that opens a file must first bring its page
// back from whatever the round before left open.
class UnreadableLibraryFileTest : public MenuTest
{
protected:
    // The window has to be the active one: the test types into fields and waits for them to have
    // the keyboard focus, which a widget has only while its window is active.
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
        // ASSERT_ macros return without a value and do not compile in a function that returns one,
        // hence EXPECT_ with an explicit null return.
        EXPECT_TRUE(page);
        if (!page)
            return nullptr;
        // The round before leaves its file open with unsaved typing; the cards can be clicked only
        // once the grid is shown again.
        if (page->model()->hasDetail())
            page->model()->showGrid();
        // The test has just written the file, so the list is read again before the card is looked
        // for.
        page->model()->reloadAll();
        int row = -1;
        // A list still loading is not searched, as its rows may yet change. The position found in
        // items() is then used as the grid's row, so the two must keep the same order.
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
        // A card below the visible part has a rectangle outside the viewport, and a click at its
        // centre would miss it.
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
            // Cards are matched by name here. The command deploy.md has no name in its front
            // matter, so its card is expected under the file's base name, "deploy".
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
        // The inspector may build its view some time after the skill opens, so the view and its
        // field are looked up afresh at each poll. The result is null if the field is not shown in
        // time.
        design::InsetlessTextEditor *field = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto *info = split->inspectorView()->findChild<SkillInfoInspectorView *>();
            field = info ? info->field(QStringLiteral("Description")) : nullptr;
            return field && field->isVisible();
        }));
        return field;
    }
    // Opens the page `name` of the skill open on the skills page, as a click in its inspector does.
    PageEditorView *openSkillPage(SkillsOverviewToolView *skills, const QString &name)
    {
        InspectorViewModel *inspector = split->inspectorModel();
        // Holds a copy of the page found, so it does not depend on the list the loop walked
        // through.
        std::optional<SkillPage> page;
        EXPECT_TRUE(waitUntil([&] {
            for (const SkillPage &candidate : inspector->skillPages())
                if (candidate.name == name)
                    page = candidate;
            return page.has_value();
        }));
        if (!page)
            return nullptr;
        // Selecting the page in the inspector's model is what opens the editor, which belongs to
        // the skills page; the two are joined by the window, hence the wait for the editor to
        // appear.
        inspector->setSelectedSkillPage(*page);
        EXPECT_TRUE(waitUntil([&] { return skills->pageEditor()->isVisible(); }));
        return skills->pageEditor();
    }
    // "Another program" rewrites the file: cp over it, in place.
    void rewriteByAnotherProgram(const QString &path, const QByteArray &bytes)
    {
        // The bytes go to a scratch file first and are then copied by a separate process, so the
        // app gets no notice of the change from its own code.
        const QString source = tempPath(QStringLiteral("latin1.md"));
        writeBytes(source, bytes);
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { source, path }), 0);
        // Makes sure the new bytes have arrived; without this, the later comparisons could not
        // tell a file the app wrote over from one that was not rewritten.
        ASSERT_EQ(readBytes(path), bytes);
    }

    MainWindowController *window = nullptr;
    MainSplitViewController *split = nullptr;
};

TEST_F(UnreadableLibraryFileTest, ASaveNeverWritesOverAFileItCouldNotRead)
{
    const QString home = homePath();
    // What a row opens: the field typed into and its text, the label of the page's save error and
    // the notice of a change on disk.
    struct Opened {
        QWidget *field = nullptr;
        std::function<QString()> text;
        QLabel *error = nullptr;
        design::ChangedOnDiskBar *bar = nullptr;
    };
    // One row of the table. `open` runs at the start of each round and `unsaved` after it, because
    // `unsaved` reads the page pointer that `open` has set.
    struct Kind {
        const char *title;
        QString path;
        QByteArray text; // UTF-8, as the page opens it
        QByteArray latin1; // what the other program writes
        std::function<Opened()> open;
        std::function<bool()> unsaved;
    };
    // Set by the rows' open functions and read by their unsaved functions, both by reference, so
    // these must outlive the table.
    AgentsOverviewToolView *agents = nullptr;
    FlowsOverviewToolView *flows = nullptr;
    SkillsOverviewToolView *skills = nullptr;
    // Takes the first plain text editor in the page as its description field. The bar stays null
    // for the caller to fill in, and a missing page gives null members, which the test checks
    // before it calls text().
    const auto descriptionOf = [](QWidget *page) {
        auto *description = page ? page->findChild<QPlainTextEdit *>() : nullptr;
        return Opened { description, [description] { return description->toPlainText(); },
                        page ? page->findChild<QLabel *>(QStringLiteral("saveError")) : nullptr, nullptr };
    };
    const auto openSkillNamed = [&](const QString &name) {
        // The name is captured by value because the returned function is called long after
        // openSkillNamed has ended; the rest refers to the test's own locals.
        return [&, name] {
            skills = openSkill(name);
            // The typing goes into the inspector, while the error label and the notice belong to
            // the detail view, so this row also covers the way between the two.
            QPlainTextEdit *description = inspectorDescription();
            return Opened { description, [description] { return description->toPlainText(); },
                            skills->detailView()->findChild<QLabel *>(QStringLiteral("skillSaveError")),
                            skills->detailView()->changedOnDiskBar() };
        };
    };
    const QString skillPath = home + "/.claude/skills/guide/SKILL.md";
    const QByteArray skillText = "---\nname: guide\ndescription: Guides\n---\n\nBody\n";
    // In the Latin-1 texts \xE9 is followed by a line break and \xFC by an "r", neither of which
    // can continue a UTF-8 sequence, so decoding must fail. A hex escape runs on through further
    // hex digits: a letter from a to f right after one would become part of it.
    const Kind kinds[] = {
        { "agent", home + "/.claude/agents/helper.md", "---\nname: helper\ndescription: Helps\n---\nPrompt\n",
          "---\nname: helper\ndescription: Hilft\nowner: Jos\xE9\n---\nPrompt f\xFCr alle\n",
          [&] {
              agents = openLibraryFile<AgentsOverviewToolView>("agents", home + "/.claude/agents/helper.md");
              Opened opened = descriptionOf(agents);
              opened.bar = agents->changedOnDiskBar();
              return opened;
          },
          [&] { return agents->model()->hasUnsavedChanges(); } },
        { "flow", home + "/.claude/flows/Ship.md", "---\nname: Ship\ndescription: Ships\n---\nCoordinate\n",
          "---\nname: Ship\ndescription: Verschifft\nowner: Jos\xE9\n---\nKoordiniere f\xFCr alle\n",
          [&] {
              flows = openLibraryFile<FlowsOverviewToolView>("flows", home + "/.claude/flows/Ship.md");
              Opened opened = descriptionOf(flows);
              opened.bar = flows->changedOnDiskBar();
              return opened;
          },
          [&] { return flows->model()->hasUnsavedChanges(); } },
        { "skill", skillPath, skillText,
          "---\nname: guide\ndescription: Leitet\nowner: Jos\xE9\n---\n\nInhalt f\xFCr alle\n",
          openSkillNamed("guide"), [&] { return skills->model()->hasUnsavedChanges(); } },
        { "command", home + "/.claude/commands/deploy.md",
          "---\nargument-hint: <env>\ndescription: Deploys\n---\nDeploy it",
          "---\nargument-hint: <env>\ndescription: Liefert\nowner: Jos\xE9\n---\nLiefere f\xFCr alle",
          openSkillNamed("deploy"), [&] { return skills->model()->hasUnsavedChanges(); } },
        { "page of a skill", home + "/.claude/skills/guide/reference.md", "Ref one\nRef two\n",
          "owner: Jos\xE9\nRef f\xFCr alle\n",
          [&] {
              // The skill's own row ran earlier and left SKILL.md in Latin-1, so it is made
              // readable again before the skill is opened for its page.
              writeBytes(skillPath, skillText);
              skills = openSkill("guide");
              PageEditorView *editor = openSkillPage(skills, "reference.md");
              transcript::MarkdownTextView *text = editor->editor()->textView();
              return Opened { text, [text] { return text->rawText(); },
                              editor->findChild<QLabel *>(QStringLiteral("pageSaveError")),
                              editor->changedOnDiskBar() };
          },
          [&] { return skills->model()->hasUnsavedPageChanges(); } },
    };
    // The page says it cannot read the file, and what to do.
    const auto saysUnreadable = [](QLabel *error) {
        // Looks for two fragments instead of the whole message, and treats a missing or hidden
        // label as saying nothing.
        return error && error->isVisible() && error->text().contains("not UTF-8")
            && error->text().contains("another editor");
    };

    for (const Kind &kind : kinds) {
        for (const bool typedFirst : { false, true }) {
            SCOPED_TRACE(
                std::string(kind.title)
                + (typedFirst ? ": typed, then rewritten, Keep My Text" : ": rewritten, then typed, Ctrl+S"));
            // Puts readable text back, since the round before ended with the Latin-1 bytes on
            // disk.
            writeBytes(kind.path, kind.text);
            const Opened opened = kind.open();
            // Must come before the first use of text(), whose function dereferences the field.
            ASSERT_TRUE(opened.field && opened.error && opened.bar);
            QWidget *field = opened.field;
            const auto type = [&] {
                field->setFocus();
                ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
                // Ctrl+End puts the cursor behind the last character, so the typed " more" ends
                // the text; the check with endsWith depends on it.
                QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(field, " more");
            };

            if (typedFirst) {
                type();
                rewriteByAnotherProgram(kind.path, kind.latin1);
                // With typing in the page the change is not taken over silently: the notice
                // appears, and keeping the text is the user's choice to save it over the change.
                ASSERT_TRUE(waitUntil([&] { return opened.bar->isVisible(); }));
                QAbstractButton *keep = opened.bar->keepButton();
                ASSERT_TRUE(keep && keep->isVisible());
                QTest::mouseClick(keep, Qt::LeftButton);
            } else {
                rewriteByAnotherProgram(kind.path, kind.latin1);
                // Taken while untouched: the page says at once that it cannot read the file.
                ASSERT_TRUE(waitUntil([&] { return saysUnreadable(opened.error); }));
                type();
                QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
            }

            // Compares whole files byte by byte, so even a save that merely re-encoded the text
            // would show.
            EXPECT_EQ(readBytes(kind.path), kind.latin1) << "the file was written over";
            EXPECT_TRUE(waitUntil([&] { return saysUnreadable(opened.error); }))
                << "shown: " << opened.error->text().toStdString();
            EXPECT_TRUE(opened.text().endsWith(" more")) << "the typing stays";
            EXPECT_TRUE(kind.unsaved()) << "the typing is still unsaved";
            // Ctrl+S again changes nothing either.
            QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(readBytes(kind.path), kind.latin1);
            EXPECT_TRUE(kind.unsaved());
        }
    }
}

} // namespace
