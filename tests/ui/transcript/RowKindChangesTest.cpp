// A shown transcript whose rows change kind under the same key: one tool call becoming a group, a
// group falling back to one call when a permission card takes its last call, a message turning
// into another kind. Each row must get a widget of its own kind, whichever reload path runs.

#include "RowsTestSupport.h"

#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/SubagentCardView.h"
#include "ui/transcript/ToolGroupView.h"
#include "ui/transcript/TranscriptView.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::transcript;

namespace {

// Fixture with a shown TranscriptView fed by a ChatTranscriptSource. The tests change the message
// list or a message, reload, and let expectWidgetsOfTheirKind compare what is on screen with what
// the source asks for.
class RowKindChangesTest : public test::RowsTest
{
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        MessageHeightCalculator::clearCache();
        view = std::make_unique<TranscriptView>();
        // Size and source are set before show, so the first layout already has its real width. The
        // height leaves room for the few rows these tests use, and the checks need each of them on
        // screen.
        view->resize(700, 600);
        source.attach(view.get());
        view->show();
    }
    void TearDown() override
    {
        // The view goes first, while the source it is attached to is still alive, and before the
        // cache is cleared, so no row can measure itself into the emptied cache.
        view.reset();
        MessageHeightCalculator::clearCache();
        RowsTest::TearDown();
    }

    void show(const std::vector<store::Ref<Message>> &messages)
    {
        // Groups the whole list again on each call, so adding or removing one message can change
        // the kind of a row that stays where it was.
        source.setItems(groupMessagesIntoDisplayItems(messages));
        test::processEvents();
    }
    store::Ref<Message> user(const QString &text)
    {
        return live(message(MessageRole::user, MessageContentType::text, text));
    }
    store::Ref<Message> tool(const QString &name)
    {
        return live(toolCall(name, name + QStringLiteral(": a.cpp")));
    }
    store::Ref<Message> permissionCard()
    {
        // The role is tool, as for a tool call, but the content type makes it a permission card,
        // which must stand alone and not join the group before it.
        auto m = live(message(MessageRole::tool, MessageContentType::permissionRequest,
                              QStringLiteral("Run command: ls"), QStringLiteral("Bash"),
                              json({ { QStringLiteral("command"), QStringLiteral("ls") },
                                     { QStringLiteral("request_id"), QStringLiteral("r1") } })));
        m->setIsComplete(false);
        return m;
    }

    // Every row on screen has a widget of the kind its item wants, as tall as the row.
    void expectWidgetsOfTheirKind(const char *what)
    {
        // Without equal row counts the loop would compare the wrong rows. An ASSERT in a helper
        // leaves the helper only, so the calling test goes on after it.
        ASSERT_EQ(view->rowCount(), source.rowCount()) << what;
        for (int row = 0; row < view->rowCount(); ++row) {
            QWidget *widget = view->rowWidget(row);
            ASSERT_NE(widget, nullptr) << what << " row " << row;
            // The expected kind comes from the source and the class from the widget on screen, so
            // a widget kept from the row's former kind is caught here.
            const QString wanted = source.reuseId(row);
            const char *type = widget->metaObject()->className();
            if (wanted == QStringLiteral("ToolGroupCell")) {
                EXPECT_TRUE(qobject_cast<ToolGroupView *>(widget))
                    << what << " row " << row << " is " << type;
            } else if (wanted == QStringLiteral("PermissionCell")) {
                EXPECT_TRUE(qobject_cast<PermissionCardView *>(widget))
                    << what << " row " << row << " is " << type;
            } else if (wanted == QStringLiteral("SubagentCell")) {
                EXPECT_TRUE(qobject_cast<SubagentCardView *>(widget))
                    << what << " row " << row << " is " << type;
            } else if (wanted == QStringLiteral("AssistantCell")) {
                EXPECT_TRUE(qobject_cast<AssistantMessageRowView *>(widget))
                    << what << " row " << row << " is " << type;
            } else {
                EXPECT_TRUE(qobject_cast<MessageView *>(widget)) << what << " row " << row << " is " << type;
            }
            // The height must be the final one and not a provisional value; otherwise the
            // comparison below could pass or fail by chance.
            EXPECT_TRUE(view->isRowExact(row)) << what << " row " << row;
            // The view never makes a row lower than the minimum, so the expected height is raised
            // the same way. The width is the viewport's, which can be less than the 700 given to
            // the view.
            EXPECT_EQ(view->rowHeight(row),
                      std::max(MessageHeightCalculator::rowMinimum,
                               source.heightForRow(row, view->viewport()->width())))
                << what << " row " << row;
        }
    }

    ChatTranscriptSource source;
    std::unique_ptr<TranscriptView> view;
};

TEST_F(RowKindChangesTest, ASecondToolCallTurnsTheRowIntoAGroupAndACardTurnsItBack)
{
    auto question = user(QStringLiteral("Look at the login code"));
    auto read = tool(QStringLiteral("Read"));
    std::vector<store::Ref<Message>> messages { question, read };
    show(messages);
    // Fixes the starting point: one call alone is a MessageView, so the group found later is a
    // real change of class.
    ASSERT_TRUE(qobject_cast<MessageView *>(view->rowWidget(1)));

    // The second call a few seconds later: the row keeps the first call's key.
    auto grep = tool(QStringLiteral("Grep"));
    messages.push_back(grep);
    show(messages);
    expectWidgetsOfTheirKind("second call");
    // The widget is looked up again, because the one from before the reload may have been
    // replaced.
    auto *group = qobject_cast<ToolGroupView *>(view->rowWidget(1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->group().messages.size(), 2u);

    // A permission card takes the place of the last call: the group is one call again, then the card.
    messages.pop_back();
    messages.push_back(permissionCard());
    show(messages);
    expectWidgetsOfTheirKind("permission card");
    // Row 0 is the question, row 1 the single Read call, and the card follows as row 2.
    EXPECT_TRUE(qobject_cast<PermissionCardView *>(view->rowWidget(2)));
}

TEST_F(RowKindChangesTest, EveryReloadPathGivesAChangedRowAWidgetOfItsKind)
{
    // A starting list, a change to it and the way the change reaches the view.
    struct Case {
        const char *what;
        // A function and not a ready list, so that each case gets new messages with keys of their
        // own when its turn comes in the loop.
        std::function<std::vector<store::Ref<Message>>()> before;
        // The change, applied to the messages shown (which it may edit in place).
        std::function<void(std::vector<store::Ref<Message>> &)> change;
        bool reloadRowOnly; // the row is reloaded by itself, as a streamed update does
    };
    const Case cases[] = {
        { "single to group, rows appended",
          [&] {
              return std::vector { user("a"), tool("Read") };
          },
          [&](auto &m) { m.push_back(tool("Bash")); }, false },
        { "single to group, rows moved",
          [&] {
              return std::vector { user("a"), tool("Read") };
          },
          [&](auto &m) {
              // The new first message pushes the tool row from 1 to 2 while the second call turns
              // it into a group, so move and change of kind arrive in the same reload.
              m.insert(m.begin(), user("earlier"));
              m.push_back(tool("Bash"));
          },
          false },
        { "group to single, a row appended",
          [&] {
              return std::vector { user("a"), tool("Read"), tool("Bash") };
          },
          [&](auto &m) {
              // Row 1 falls back from a group to the Read call, and the new user message follows
              // as row 2.
              m.pop_back();
              m.push_back(user("b"));
          },
          false },
        { "group to single, rows moved",
          [&] {
              return std::vector { user("a"), tool("Read"), tool("Bash") };
          },
          [&](auto &m) {
              // Without the first message the group moves from row 1 to row 0, and without Bash it
              // is a single call again, so one row is left.
              m.erase(m.begin());
              m.pop_back();
          },
          false },
        { "kind change under one key, rows appended",
          [&] {
              return std::vector { user("a"),
                                   live(message(MessageRole::assistant, MessageContentType::text, "b")) };
          },
          [&](auto &m) {
              // The message is edited in place and keeps its key, so nothing but its kind tells
              // the view that the old widget no longer fits.
              m.back()->setContentType(MessageContentType::subagentCard);
              m.push_back(user("c"));
          },
          false },
        { "kind change under one key, the row alone",
          [&] {
              return std::vector { user("a"),
                                   live(message(MessageRole::assistant, MessageContentType::text, "b")) };
          },
          [&](auto &m) { m.back()->setContentType(MessageContentType::subagentCard); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<store::Ref<Message>> messages = c.before();
        show(messages);
        // Checks the starting rows too, so that a failure after the change can be put down to the
        // change.
        expectWidgetsOfTheirKind("before");
        c.change(messages);
        if (c.reloadRowOnly) {
            // The source gets no new items: it still refers to the message edited in place. In the
            // case that uses this path each message has a row of its own, so the last message's
            // index, 2 - 1 = 1, is also its row.
            view->reloadRows({ int(messages.size()) - 1 });
            test::processEvents();
        } else {
            show(messages);
        }
        // The view is shared by all the cases, so this also shows that rows left from the case
        // before do not carry over.
        expectWidgetsOfTheirKind(c.what);
    }
}

} // namespace
