#pragma once

// The fixture shared by the Agents and Flows tool tests: a private home, a real store with one
// project, the tool model over that project, and the checks both tool pages pass alike.

#include "TestSupport.h"

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "ui/agents/AgentsMetricCard.h"
#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>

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

template<class Model, class Page> class LibraryToolTest : public CorvaneTest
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

    struct HeaderTexts {
        const char *newName;
        QString gridTitle;
        QString deleteTitle;
        QString recordTitle;
    };
    // The header's items in the grid, with a record open and with it edited; the counts, the card
    // menu and the titles. The user's folder holds the record "one".
    void checkHeaderFollowsTheState(const HeaderTexts &expected)
    {
        WindowStateModel windowState;
        Page page(&windowState, { QUrl::fromLocalFile(projectPath()) }, m_container);
        page.resize(900, 700);
        page.show();
        QWidget *header = page.header();
        ASSERT_TRUE(waitUntil([&] { return !page.model()->isLoading() && !page.model()->items().empty(); }));
        auto visible = [&](const char *name) {
            auto *widget = header->findChild<QWidget *>(name);
            return widget && widget->isVisibleTo(&page);
        };
        const struct {
            const char *name;
            bool grid, detail, dirty;
        } items[] = {
            { "sidebarButton", false, false, false }, { "backButton", false, true, true },
            { expected.newName, true, false, false }, { "reload", true, false, false },
            { "save", false, false, true },           { "restore", false, false, true },
            { "reveal", false, true, true },          { "more", false, true, true },
        };
        for (const auto &item : items)
            EXPECT_EQ(visible(item.name), item.grid) << "grid " << item.name;
        EXPECT_EQ(header->height(), 52);
        EXPECT_EQ(header->findChild<QLabel *>("title")->text(), expected.gridTitle);
        EXPECT_EQ(page.metricCards()[0]->value(), QString::number(page.model()->items().size()));
        windowState.setIsSidebarCollapsed(true);
        EXPECT_TRUE(visible("sidebarButton"));
        windowState.setIsSidebarCollapsed(false);

        QListView *grid = page.grid();
        const auto &records = page.model()->items();
        const auto one
            = std::find_if(records.begin(), records.end(), [](const auto &r) { return r->name() == "one"; });
        const QModelIndex index = grid->model()->index(int(one - records.begin()), 0);
        QMenu *menu = page.cardMenu(index, &page);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(texts, (QStringList { "Show in File Manager", "-", expected.deleteTitle }));
        delete menu;

        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        ASSERT_TRUE(page.model()->detail());
        EXPECT_EQ(header->findChild<QLabel *>("title")->text(), expected.recordTitle);
        for (const auto &item : items)
            EXPECT_EQ(visible(item.name), item.detail) << "detail " << item.name;
        QTest::keyClicks(page.nameField(), "x");
        for (const auto &item : items)
            EXPECT_EQ(visible(item.name), item.dirty) << "dirty " << item.name;
        EXPECT_EQ(header->findChild<QLabel *>("title")->text(), expected.recordTitle)
            << "the title shows the record";
        QTest::keyClick(page.nameField(), Qt::Key_Backspace);
        EXPECT_FALSE(visible("save")) << "back to the saved text: clean";
        header->findChild<design::KestoButton *>("backButton")->click();
        EXPECT_FALSE(page.model()->detail());
    }

    // Return and Escape in the create sheet opened by the header's `newName` button; the second
    // project's file lands at `createdFile` under it.
    void checkTheCreateSheetsKeys(const char *newName, const QString &userLocation,
                                  const QString &createdFile)
    {
        WindowStateModel windowState;
        Page page(&windowState,
                  { QUrl::fromLocalFile(projectPath()), QUrl::fromLocalFile(tempPath("b/proj")) },
                  m_container);
        page.show();
        QWidget *header = page.header();
        header->findChild<design::KestoButton *>(newName)->click();
        auto *sheet = page.createSheet();
        ASSERT_TRUE(sheet);
        QStringList items;
        for (int i = 0; i < sheet->locationPicker()->count(); ++i)
            items << sheet->locationPicker()->itemText(i);
        EXPECT_EQ(items, (QStringList { userLocation, "", "proj", "proj" }));
        EXPECT_FALSE(sheet->createButton()->isEnabled());
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        EXPECT_TRUE(page.createSheet()) << "Return with a blank name does nothing";
        QTest::keyClicks(sheet->nameField(), "keyed");
        EXPECT_TRUE(sheet->createButton()->isEnabled());
        sheet->locationPicker()->setCurrentIndex(3);
        sheet->locationPicker()->activated(3);
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        EXPECT_TRUE(QFileInfo::exists(tempPath("b/proj") + createdFile));
        EXPECT_TRUE(waitUntil([&] { return page.createSheet() == nullptr; }));

        header->findChild<design::KestoButton *>(newName)->click();
        sheet = page.createSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->nameField()->text(), "");
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(page.model()->showCreateSheet());
    }

    // As an agent tool writes a file: emptied first, then the new text appended a moment later.
    static void writeInTwoSteps(const QString &path, const QString &text)
    {
        {
            QFile emptied(path);
            ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        QThread::msleep(50);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(text.toUtf8());
    }

    // The file "helper" at `path` open in the page while another program writes it: untouched,
    // the page takes the new text; with typing, it asks and a save writes nothing until the user
    // chooses; a save changes only what was typed.
    void checkAnOpenFileFollowsItsFile(const QString &path)
    {
        const auto file = [](const QString &n) {
            return "---\nname: helper\ndescription: helps " + n + "\n---\nBody outside " + n + "\n";
        };
        writeFile(path, "---\nname: helper\ndescription: helps 3\n---\nBody 3\n");
        WindowStateModel windowState;
        Page page(&windowState, { QUrl::fromLocalFile(projectPath()) }, m_container);
        page.resize(900, 700);
        page.show();
        Model *tool = page.model();
        ASSERT_TRUE(waitUntil([&] {
            if (tool->isLoading())
                return false;
            for (const auto &item : tool->items())
                if (item->name() == "helper")
                    tool->openEditor(item);
            return tool->hasDetail();
        }));
        transcript::MarkdownTextView *body = page.promptEditor()->textView();
        ASSERT_EQ(page.promptEditor()->text(), "Body 3");
        design::ChangedOnDiskBar *bar = page.changedOnDiskBar();
        const auto typeAtTheEnd = [&](const QString &text) {
            body->moveCursor(QTextCursor::End);
            QTest::keyClicks(body, text);
        };
        const auto save = [&] { QTest::keyClick(body, Qt::Key_S, Qt::ControlModifier); };

        // Untouched, the page takes the file once its writes have settled.
        writeInTwoSteps(path, file("4"));
        ASSERT_TRUE(waitUntil([&] { return page.promptEditor()->text() == "Body outside 4"; }));
        EXPECT_EQ(tool->edit().description, "helps 4");
        EXPECT_FALSE(tool->hasUnsavedChanges());
        EXPECT_FALSE(bar->isVisibleTo(&page));

        // A save changes only what was typed: no line is added after the block.
        typeAtTheEnd(" typed");
        save();
        EXPECT_EQ(readFile(path), file("4").replace("outside 4", "outside 4 typed"));
        EXPECT_FALSE(tool->hasUnsavedChanges());

        // With typing, a change on disk is asked about; a save meanwhile writes nothing.
        typeAtTheEnd(" again");
        writeInTwoSteps(path, file("5"));
        save();
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(&page); }));
        EXPECT_EQ(readFile(path), file("5"));
        EXPECT_EQ(page.promptEditor()->text(), "Body outside 4 typed again");
        EXPECT_TRUE(tool->hasUnsavedChanges());

        // Use the File: the page shows the file, with nothing left to save.
        bar->useFileButton()->click();
        EXPECT_EQ(page.promptEditor()->text(), "Body outside 5");
        EXPECT_EQ(tool->edit().description, "helps 5");
        EXPECT_FALSE(tool->hasUnsavedChanges());
        EXPECT_FALSE(bar->isVisibleTo(&page));
        EXPECT_EQ(readFile(path), file("5"));

        // Keep My Text: the page's text is written over the file's.
        typeAtTheEnd(" mine");
        writeInTwoSteps(path, file("6"));
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(&page); }));
        bar->keepButton()->click();
        EXPECT_EQ(readFile(path), file("5").replace("outside 5", "outside 5 mine"));
        EXPECT_FALSE(tool->hasUnsavedChanges());
        EXPECT_FALSE(bar->isVisibleTo(&page));
    }

    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<Model> m_model;
};

} // namespace corvane::test
