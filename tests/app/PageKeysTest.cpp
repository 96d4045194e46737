// The keys each page and panel of the main window binds for itself, against the menu's keys: a
// page key that is also a menu key must reach the page alone (Qt fires neither of two live
// bindings of one key and only logs "Ambiguous shortcut overload").

#include "MenuTestSupport.h"

#include "platform/Coro.h"
#include "platform/Log.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/files/FilesView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QShortcut>

using namespace corvane;
using namespace corvane::test;

namespace {

// Visits the pages of one window and compares the keys live on each with the menu's. readMenu()
// first records the menu's actions and keys; checkPage() then asks livePageBindings() what the
// active window binds, presses the keys found in both, and counts which side fired. Keys are
// matched by their portable text, so both sides must be turned into text the same way. The second
// test covers the transcript's copy and select-all keys by their effect on the selection and the
// clipboard.
QList<QAction *> menuBarActions(QMenuBar *bar)
{
    QList<QAction *> all;
    // A std::function held by name lets the lambda call itself for submenus. An action that opens
    // a submenu is listed too, ahead of the submenu's own actions.
    const std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            all << action;
            if (action->menu())
                walk(action->menu()->actions());
        }
    };
    walk(bar->actions());
    return all;
}

// One key a page binds for itself: a QShortcut, or a key of a widget's own QAction.
struct PageBinding {
    QString owner;
    QKeySequence keys;
    // Either a QShortcut or a QAction; checkPage() casts it to find out which signal tells that it
    // fired.
    QObject *binding;
};

// Names a widget for failure messages: its class, then its object name in quotes if it has one, as
// in QLineEdit "search".
QString ownerName(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(widget->objectName());
    return name;
}

// The bindings that are live now: enabled, on a shown widget of the active window.
QList<PageBinding> livePageBindings(const QSet<QAction *> &menuActions)
{
    // With no active window nothing counts as live, and the list comes back empty.
    QWidget *active = QApplication::activeWindow();
    QList<PageBinding> found;
    if (!active)
        return found;
    QList<QWidget *> widgets = active->findChildren<QWidget *>();
    // findChildren() leaves out the widget it is called on, so the window is added for the actions
    // it holds itself.
    widgets.prepend(active);
    // The search also reaches widgets inside child windows such as dialogs; the window()
    // comparison drops those, as their keys belong to another window.
    for (QShortcut *shortcut : active->findChildren<QShortcut *>()) {
        QWidget *owner = shortcut->parentWidget();
        if (!shortcut->isEnabled() || !owner || !owner->isVisible() || owner->window() != active)
            continue;
        // A shortcut of this context works only while its parent widget has the focus, so without
        // the focus it is not live.
        if (shortcut->context() == Qt::WidgetShortcut && owner != QApplication::focusWidget())
            continue;
        found.append({ ownerName(owner), shortcut->key(), shortcut });
    }
    for (QWidget *widget : std::as_const(widgets)) {
        // Menus and the menu bar hold the other side of the comparison and must not count as part
        // of a page.
        if (!widget->isVisible() || widget->window() != active || qobject_cast<QMenu *>(widget)
            || qobject_cast<QMenuBar *>(widget))
            continue;
        // The menu's actions may also be attached to an ordinary widget, so they are left out by
        // identity. An action with two shortcuts gives two bindings, each pressed separately.
        for (QAction *action : widget->actions())
            if (!menuActions.contains(action) && action->isEnabled())
                for (const QKeySequence &keys : action->shortcuts())
                    found.append({ ownerName(widget), keys, action });
    }
    return found;
}

// Creates the missing parent folders and replaces an existing file. A failed ASSERT leaves only
// this helper: the test is marked failed but its caller runs on.
void writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Holds a snapshot of the menu that checkPage() relies on. readMenu() must run before it: with
// empty tables no key would be found in the menu and none would be pressed.
class PageKeysTest : public MenuTest
{
protected:
    // Every live page key that is also a menu key is pressed: the page's binding fires, no menu
    // item does, and Qt reports no ambiguity. Returns the page's keys for the record.
    QStringList checkPage(const QString &page)
    {
        SCOPED_TRACE(page.toStdString());
        // Lets pending events run first, so that the bindings are read after the page has handled
        // them.
        QCoreApplication::processEvents();
        QStringList keys;
        for (const PageBinding &binding : livePageBindings(m_menuActions)) {
            const QString text = binding.keys.toString(QKeySequence::PortableText);
            keys << text;
            // value() gives an empty string for a key the menu lacks. Such a key is still returned
            // to the caller but not pressed.
            const QString menuItem = m_menuKeys.value(text);
            if (menuItem.isEmpty())
                continue;
            int fired = 0;
            QMetaObject::Connection own;
            if (auto *shortcut = qobject_cast<QShortcut *>(binding.binding))
                own = QObject::connect(shortcut, &QShortcut::activated, [&fired] { ++fired; });
            else if (auto *action = qobject_cast<QAction *>(binding.binding))
                own = QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
            QStringList menuFired;
            QList<QMetaObject::Connection> watches;
            // Watches every menu action, not just the one listed for this key, so that a wrong
            // item firing is caught as well.
            for (QAction *item : std::as_const(m_menuActions))
                watches << QObject::connect(item, &QAction::triggered,
                                            [&menuFired, item] { menuFired << item->text(); });
            // Starts just before the press, so an ambiguity found in it belongs to this key.
            LogCapture logs;
            // Keys go to the focused widget, as they would from a keyboard, and to the window when
            // nothing has the focus.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            QTest::keySequence(target, binding.keys);
            QCoreApplication::processEvents();
            // The connected lambdas hold references to locals of this pass through the loop. They
            // must be disconnected before it ends, or a later press would write to variables that
            // are gone.
            QObject::disconnect(own);
            for (const QMetaObject::Connection &watch : std::as_const(watches))
                QObject::disconnect(watch);
            // Zero would mean that the key went elsewhere or was ambiguous, two that the binding
            // ran twice for one press.
            EXPECT_EQ(fired, 1) << text.toStdString() << " of " << binding.owner.toStdString()
                                << " is also the menu's \"" << menuItem.toStdString() << "\"";
            EXPECT_TRUE(menuFired.isEmpty()) << text.toStdString() << " of " << binding.owner.toStdString()
                                             << " fired the menu's " << menuFired.join(", ").toStdString();
            EXPECT_FALSE(logs.contains("Ambiguous")) << logs.lines().join("\n").toStdString();
        }
        return keys;
    }

    void readMenu(MainWindowController *window)
    {
        for (QAction *action : menuBarActions(window->mainMenu()->menuBar())) {
            m_menuActions.insert(action);
            // When two items share a key the later one replaces the earlier. The stored text
            // serves to show that the key is taken and to name the item in messages.
            for (const QKeySequence &keys : action->shortcuts())
                m_menuKeys.insert(keys.toString(QKeySequence::PortableText), action->text());
        }
    }

    QSet<QAction *> m_menuActions;
    QHash<QString, QString> m_menuKeys;
};

TEST_F(PageKeysTest, NoPageKeyIsTakenByTheMenu)
{
    // Lays out what the later pages need: a memory file to open, a file to rename, and a skill
    // with one extra page.
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    QProcess::execute("git", { "-C", repo, "init", "-q", "-b", "main" });
    writeText(repo + "/CLAUDE.md", "# Notes\n");
    writeText(repo + "/notes.txt", "text\n");
    writeText(homePath() + "/.claude/skills/helper/SKILL.md", "---\nname: helper\n---\n\nBody\n");
    writeText(homePath() + "/.claude/skills/helper/reference.md", "Ref\n");

    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    readMenu(window);
    // Guards against an empty pass: if the menu's keys were not read, the page checks would press
    // nothing and still succeed.
    ASSERT_TRUE(m_menuKeys.contains("Ctrl+S")) << "the menu's keys are read";
    checkPage("empty");

    split->showWorkspace(workspace);
    checkPage("workspace");
    // A rename in the Files tab binds Escape to its field.
    auto *files = window->window()->findChild<FilesView *>();
    ASSERT_TRUE(files);
    files->fileTreeVM()->setRootURL(project->path());
    files->fileTreeVM()->reload();
    const QUrl notes = QUrl::fromLocalFile(repo + "/notes.txt");
    // The tree may fill in after reload() returns, and the rename needs the row to exist.
    ASSERT_TRUE(waitUntil([&] { return files->itemModel()->indexOf(notes).isValid(); }, 10000));
    files->startRename(notes);
    ASSERT_TRUE(waitUntil([&] { return files->renameField() != nullptr; }));
    files->renameField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return files->renameField()->hasFocus(); }));
    // Compares the whole list, so any other key that comes alive during a rename fails here too.
    // "Esc" is the portable text of the Escape key.
    EXPECT_EQ(checkPage("renaming in the Files tab"), QStringList({ "Esc" }));

    split->showProjectInfo(project);
    ProjectOverviewViewModel *overview = split->overviewModel();
    checkPage("project overview");
    ASSERT_TRUE(waitUntil([&] { return !overview->memoryFiles().isEmpty(); }, 30000));
    // Opening is asynchronous; runBlocking() waits for its result, up to ten seconds, before the
    // mode is checked.
    ASSERT_TRUE(runBlocking(overview->openMemoryFile(overview->memoryFiles().first()), 10000));
    ASSERT_TRUE(waitUntil(
        [&] { return split->projectOverview()->mode() == ui::ProjectOverviewView::Mode::memoryFile; }));
    checkPage("memory file");

    for (const QString tool : { "ports", "terminals", "skills", "agents", "flows", "pulse", "planner" }) {
        split->showTool(tool);
        ASSERT_TRUE(split->toolPage(tool));
        checkPage(tool);
    }

    // One skill open, its body and then one of its pages.
    split->showTool("skills");
    auto *skills = qobject_cast<SkillsOverviewToolView *>(split->toolPage("skills"));
    ASSERT_TRUE(skills);
    // Exactly one card is expected, the helper skill written above, and index 0 is clicked below
    // on the strength of it.
    ASSERT_TRUE(waitUntil(
        [&] { return skills->grid()->cardModel()->cards().size() == 1 && !skills->model()->isLoading(); }));
    SkillsGridView *grid = skills->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->cardModel()->index(0)).center());
    // The editor shows the text after the front matter, without the file's final newline. Waiting
    // for it makes sure that the skill is open before its keys are read.
    ASSERT_TRUE(waitUntil([&] { return skills->model()->editText() == "Body"; }));
    checkPage("skill");
    InspectorViewModel *inspector = split->inspectorModel();
    ASSERT_TRUE(waitUntil([&] { return !inspector->skillPages().isEmpty(); }));
    for (const SkillPage &candidate : inspector->skillPages())
        if (candidate.name == "reference.md")
            inspector->setSelectedSkillPage(candidate);
    // Selecting a page loads its text, so the check waits until the text of reference.md has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return skills->model()->pageEditText() == "Ref\n"; }));
    checkPage("skill page");

    // The New Issue panel, opened from the menu, binds keys the menu binds too (Ctrl+T, Ctrl+D).
    split->showWorkspace(workspace);
    for (QAction *item : window->mainMenu()->menu("File")->actions())
        if (item->text() == "New Issue")
            item->trigger();
    ASSERT_TRUE(waitUntil([&] { return split->newIssueController() && split->newIssueController()->isVisible(); }));
    // livePageBindings() reads the active window. Until the panel is active, it would list the
    // main window's keys instead.
    ASSERT_TRUE(QTest::qWaitForWindowActive(split->newIssueController()));
    const QStringList panelKeys = checkPage("new issue");
    // Shows that the panel's own bindings were read and that both shared keys took part in the
    // check.
    EXPECT_TRUE(panelKeys.contains("Ctrl+T") && panelKeys.contains("Ctrl+D")) << panelKeys.join(" ").toStdString();
    split->newIssueController()->close();
}

// Text in the transcript takes its own Ctrl+C and Ctrl+A; the menu's Copy and Select All share
// those keys and reach it too.
TEST_F(PageKeysTest, CopyAndSelectAllInTheTranscriptActOnItsText)
{
    addMessage(chat, QDateTime::currentDateTimeUtc());
    context().save();
    MainWindowController *window = activeWindow();
    window->splitViewController()->showChat(chat);
    transcript::TextBlockWidget *text = nullptr;
    // Looks for the message by its text among the visible, selectable blocks, as the transcript
    // may take a while to build them.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *candidate : window->window()->findChildren<transcript::TextBlockWidget *>())
            if (candidate->isVisible() && candidate->isSelectable() && candidate->plainText() == "hello")
                text = candidate;
        return text != nullptr;
    }, 20000));
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(1, text->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    // A known value on the clipboard shows whether the copy took place, since a copy that does
    // nothing would leave "before" there.
    QApplication::clipboard()->setText("before");

    LogCapture logs;
    // Select all comes first because the copy that follows takes the selection it makes.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->selectedText(), "hello");
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");

    // The same through the Edit menu's items.
    text->select(1, 3);
    QApplication::clipboard()->setText("before");
    // Triggers the item directly, without a key press, to test the path from the menu action to
    // the focused text.
    for (QAction *item : window->mainMenu()->menu("Edit")->actions())
        if (item->text() == "Copy")
            item->trigger();
    // select(1, 3) covers the characters from position 1 up to but not including 3, which in
    // "hello" are "e" and "l".
    EXPECT_EQ(QApplication::clipboard()->text(), "el");
    for (QAction *item : window->mainMenu()->menu("Edit")->actions())
        if (item->text() == "Select All")
            item->trigger();
    // Only "el" was selected before, so the full word shows that the menu item widened the
    // selection.
    EXPECT_EQ(text->selectedText(), "hello");
    EXPECT_FALSE(logs.contains("Ambiguous")) << logs.lines().join("\n").toStdString();
}

} // namespace
