/*
 * Drives the composer with keys, clicks and setText to pin how its slash-command list opens,
 * filters, moves and closes. The text and the selected model decide which commands are offered;
 * Tab, Return or a click then writes the highlighted one or sends it through the delegate. Focus
 * is checked to stay in the text view while the list is used. The last test lays out the list view
 * alone, without a composer.
 */
#include "ChatTestSupport.h"

#include "ui/chat/SlashCommandAutocompleteView.h"
#include "ui/design/KestoPickerView.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class SlashCommandsTest : public ComposerTest
{
protected:
    // Keeps the order of the commands, so comparing the result checks their sequence as well as
    // their names.
    static QStringList names(const QList<SlashCommandDefinition> &commands)
    {
        QStringList result;
        for (const auto &c : commands)
            result << c.name;
        return result;
    }
};

TEST_F(SlashCommandsTest, SuggestionsFollowTheTextAndTheModelsTool)
{
    struct Case {
        const char *model;
        const char *text;
        QStringList shown;
    };
    const QStringList all { "clear", "compact", "plan", "pr-comments", "security-review", "init" };
    // With a codex model "plan" is missing, so "/PL" finds nothing there but matches for claude,
    // whatever the letter case. A space after the command or a character before the slash gives an
    // empty list.
    const std::vector<Case> cases = {
        { "claude:claude-opus-4-8", "/", all },
        { "claude:claude-opus-4-8", "/c", { "clear", "compact" } },
        { "claude:claude-opus-4-8", "/PL", { "plan" } },
        { "codex:gpt-5.5", "/", { "clear", "compact", "pr-comments", "security-review", "init" } },
        { "codex:gpt-5.5", "/c", { "clear", "compact" } },
        { "codex:gpt-5.5", "/PL", {} },
        { "claude:claude-opus-4-8", "/compact ", {} },
        { "claude:claude-opus-4-8", "x/c", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.text);
        // A fresh composer for each case, so no text or model carries over.
        auto composer = makeComposer();
        composer->selectModel(QString::fromLatin1(c.model));
        type(*composer, QString::fromLatin1(c.text));
        EXPECT_EQ(composer->isSlashListVisible(), !c.shown.isEmpty());
        EXPECT_EQ(names(composer->slashFilteredCommands()), c.shown);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(names(composer->slashListView()->commands()), c.shown);
        }
        EXPECT_TRUE(composer->textView()->hasFocus());
    }
}

TEST_F(SlashCommandsTest, ListFloatsAboveTheEditorWithoutTakingFocus)
{
    auto composer = makeComposer();
    type(*composer, "/");
    QWidget *popup = composer->slashPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popup->width(), 320);
    const QPoint editorTop = composer->textView()->mapToGlobal(QPoint(0, 0));
    // QRect's bottom is the last row inside the rectangle, so the popup may reach the editor's top
    // but not run down into it.
    EXPECT_LE(popup->geometry().bottom(), editorTop.y());
    EXPECT_EQ(QApplication::focusWidget(), composer->textView());

    // A line break closes it; Escape closes it without touching the text.
    key(*composer, Qt::Key_Return, Qt::ShiftModifier); // applies? no: Shift+Return breaks the line
    EXPECT_FALSE(composer->isSlashListVisible());
    // Setting the text from code opens the list just as typing does.
    composer->setText(QStringLiteral("/c"));
    EXPECT_TRUE(composer->isSlashListVisible());
    key(*composer, Qt::Key_Escape);
    EXPECT_FALSE(composer->isSlashListVisible());
    EXPECT_EQ(composer->text(), QString("/c"));
}

TEST_F(SlashCommandsTest, ArrowsMoveTheHighlightWithinTheList)
{
    auto composer = makeComposer();
    type(*composer, "/c");
    EXPECT_EQ(composer->slashSelectedIndex(), 0);
    // Up on the first row stays at 0, and the second Down below stays at 1, the last of two rows:
    // the highlight doesn't wrap.
    key(*composer, Qt::Key_Up);
    EXPECT_EQ(composer->slashSelectedIndex(), 0);
    key(*composer, Qt::Key_Down);
    EXPECT_EQ(composer->slashSelectedIndex(), 1);
    EXPECT_EQ(composer->slashListView()->selectedIndex(), 1);
    key(*composer, Qt::Key_Down);
    EXPECT_EQ(composer->slashSelectedIndex(), 1);
    EXPECT_NE(composer->slashListView()->rowBackground(1).alpha(), 0);
    EXPECT_EQ(composer->slashListView()->rowBackground(0).alpha(), 0);
    EXPECT_EQ(composer->text(), QString("/c"));
    // The caret is still behind "/c", so the arrow keys moved the highlight and not the text
    // cursor.
    EXPECT_EQ(composer->textView()->textCursor().position(), 2);
}

TEST_F(SlashCommandsTest, ChoosingACommandWritesItAndSendsOnlyWithoutArgument)
{
    auto composer = makeComposer();
    type(*composer, "/co");
    // "/co" leaves only compact, which takes an argument: it is written with a trailing space,
    // eight characters plus one, so the caret lands at 9 and nothing is sent.
    key(*composer, Qt::Key_Tab);
    EXPECT_EQ(composer->text(), QString("/compact "));
    EXPECT_EQ(composer->textView()->textCursor().position(), 9);
    EXPECT_FALSE(composer->isSlashListVisible());
    EXPECT_TRUE(delegate.turns.isEmpty());
    EXPECT_TRUE(composer->textView()->hasFocus());

    // Starts over from an empty editor; "/cl" then leaves only clear, which is sent at once.
    composer->setText(QString());
    type(*composer, "/cl");
    key(*composer, Qt::Key_Return);
    ASSERT_EQ(delegate.turns.size(), 1);
    EXPECT_EQ(delegate.turns[0].text, QString("/clear"));
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_TRUE(composer->textView()->hasFocus());

    // A click on the blank right part of a row chooses it too.
    type(*composer, "/");
    SlashCommandAutocompleteView *list = composer->slashListView();
    // Row 2 of the unfiltered list is plan, after clear and compact.
    const QRect row = list->rowRect(2);
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(row.right() - 3, row.center().y()));
    ASSERT_EQ(delegate.turns.size(), 2);
    EXPECT_EQ(delegate.turns[1].text, QString("/plan"));
    EXPECT_TRUE(composer->textView()->hasFocus());
}

TEST_F(SlashCommandsTest, ListLayout)
{
    SlashCommandAutocompleteView list;
    SlashCommandDefinition longOne { "security-review",
                                     "Review diff for security vulnerabilities in every file of the change set", false };
    list.setCommands({ SlashCommandDefinition::all()[0], longOne }, 0);
    EXPECT_EQ(list.sizeHint().width(), 320);
    EXPECT_EQ(list.rowRect(0).left(), 4);
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).bottom() + 1);
    // A description too long for the fixed width is cut and ends in an ellipsis; the short one is
    // shown whole.
    EXPECT_TRUE(list.shownDescription(1).endsWith(QChar(0x2026)));
    EXPECT_EQ(list.shownDescription(0), QString("Clear conversation and restart session"));
    // Without commands the width stays at 320 and only a height of 8 remains.
    list.setCommands({}, 0);
    EXPECT_EQ(list.sizeHint(), QSize(320, 8));
}

} // namespace
