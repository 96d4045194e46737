// Row heights: the cache's rules, and every row kind's widget exactly as tall as its estimate.

#include "RowsTestSupport.h"

#include "model/MessageMetadata.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/RowMetrics.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::transcript;
using corvane::test::RowsTest;

namespace {

using Calc = MessageHeightCalculator;

// Fixture for the height rules. The calculator's cache is static and outlives a test, so it is
// emptied on both sides of each one; the tests that check exact cache sizes and measure counts
// depend on that.
class RowHeightsTest : public RowsTest
{
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        Calc::clearCache();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the cache goes first, then the base fixture's own state.
        Calc::clearCache();
        RowsTest::TearDown();
    }

    // With complete set to false the reply counts as still streaming, which the calculator and the
    // row widget treat as a case of their own.
    static store::Ref<Message> assistant(const QString &text, bool complete = true)
    {
        auto m = message(MessageRole::assistant, MessageContentType::text, text);
        m->setIsComplete(complete);
        return m;
    }

    // The command and the request id travel in the metadata, while "Bash" is passed as both the
    // content and the tool name. The type says whether the card is a request or an answer, so
    // callers pass a matching complete flag.
    static store::Ref<Message> permission(MessageContentType type, const QString &command, bool complete)
    {
        auto m = message(MessageRole::system, type, QStringLiteral("Bash"), QStringLiteral("Bash"),
                         json({ { QStringLiteral("command"), command }, { QStringLiteral("request_id"), QStringLiteral("r1") } }));
        m->setIsComplete(complete);
        return m;
    }

    // Needs at least one call, because the group takes the id of its first message and front() on
    // an empty list is undefined. Each call builds new messages, so two groups never share an id
    // and expanding one leaves the others collapsed.
    static ChatDisplayItem group(int calls)
    {
        ToolGroup g;
        for (int i = 0; i < calls; ++i)
            g.messages.push_back(toolCall(QStringLiteral("Read"), QStringLiteral("Read a.cpp")));
        g.id = g.messages.front()->id();
        return ChatDisplayItem::toolGroup(g);
    }
};

TEST_F(RowHeightsTest, CacheKeysFollowTheRules)
{
    const auto reply = assistant(QStringLiteral("Hello there"));
    // Two widths and whether they must give the same key for the same message.
    struct Case {
        const char *name;
        qreal a, b;
        bool same;
    } cases[] = {
        { "fractions of one pixel share a key", 500.2, 500.9, true },
        { "the next whole pixel does not", 500.9, 501.0, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Calc::cacheKey(*reply, c.a) == Calc::cacheKey(*reply, c.b), c.same) << c.name;
    // The width is cut down to a whole pixel, not rounded: 500.2 and 500.9 both become 500, where
    // rounding would send 500.9 to 501.
    EXPECT_EQ(Calc::cacheKey(*reply, 500.9).width, 500);

    // The text-size scale is part of the key.
    const auto atOne = Calc::cacheKey(*reply, 500);
    design::DesignScale::shared().setTextSizeScale(1.5);
    EXPECT_FALSE(Calc::cacheKey(*reply, 500) == atOne);
    design::DesignScale::shared().setTextSizeScale(1.0);
    // Going back to scale 1.0 gives the old key again, so heights stored before a scale change can
    // still be found afterwards.
    EXPECT_TRUE(Calc::cacheKey(*reply, 500) == atOne);

    // A narrow table is measured and cached at 200.
    Calc::heightForDisplayItem(ChatDisplayItem::single(reply), 150);
    // The height was asked for at 150 but is found under the key for 200, so widths below 200
    // share one entry.
    EXPECT_TRUE(Calc::cachedHeight(Calc::cacheKey(*reply, 200)).has_value());
}

TEST_F(RowHeightsTest, StoreEvictsTheOldestBeyondCapacity)
{
    std::vector<Calc::CacheKey> keys;
    // The loop runs to capacity inclusive, which stores one entry too many and forces exactly one
    // eviction.
    for (int i = 0; i <= Calc::capacity; ++i) {
        keys.push_back({ QUuid::createUuid(), i, 500, 1000 });
        // Heights run 40, 41, 42 and so on, so the value read back also proves which entry it came
        // from: keys[1] must give 41.
        Calc::storeHeight(40 + i, keys.back());
    }
    EXPECT_EQ(Calc::cacheSize(), Calc::capacity);
    EXPECT_FALSE(Calc::cachedHeight(keys.front()));
    EXPECT_EQ(*Calc::cachedHeight(keys[1]), 41);
    // The order list runs from oldest to newest and has to stay in step with the stored heights.
    // After the eviction it starts at keys[1] and has no leftover of keys[0].
    const auto order = Calc::cacheOrder();
    ASSERT_EQ(order.size(), size_t(Calc::capacity));
    EXPECT_TRUE(order.front() == keys[1]);
    EXPECT_TRUE(order.back() == keys.back());
}

TEST_F(RowHeightsTest, StreamingEntriesAndInvalidation)
{
    auto reply = live(assistant(QStringLiteral("Part one"), false));
    // The item refers to the message and does not freeze its text, so the same item gives a new
    // height once content is appended.
    const ChatDisplayItem item = ChatDisplayItem::single(reply);
    const qreal first = Calc::heightForDisplayItem(item, 500);
    // A new paragraph of 400 characters cannot fit on the line already there, so the reply must
    // grow.
    reply->appendContent(QStringLiteral("\n\n") + QString(400, QLatin1Char('x')));
    const qreal second = Calc::heightForDisplayItem(item, 500);
    EXPECT_GT(second, first);
    // The longer text got a key of its own, and the entry for the shorter text stays until
    // something removes it.
    EXPECT_EQ(Calc::cacheSize(), 2);
    // Asking again without a change neither measures nor stores.
    const qint64 measures = Calc::measureCount();
    EXPECT_EQ(Calc::heightForDisplayItem(item, 500), second);
    EXPECT_EQ(Calc::measureCount(), measures);
    // Invalidation goes by message id and not by key: both entries, for the short and the long
    // text, leave the cache and the order list together.
    Calc::invalidate(reply->id());
    EXPECT_EQ(Calc::cacheSize(), 0);
    EXPECT_TRUE(Calc::cacheOrder().empty());
}

TEST_F(RowHeightsTest, TheEdgeCases)
{
    // Expanding a tool row and collapsing it again finds the collapsed height cached.
    auto read = toolCall(QStringLiteral("Bash"), QStringLiteral("ls\nfile-a\nfile-b"));
    const ChatDisplayItem tool = ChatDisplayItem::single(read);
    const qreal collapsed = Calc::heightForDisplayItem(tool, 500);
    // Whether a tool row is open is kept in a shared set of ids, outside the message. The state
    // must be part of the cache key; otherwise this call would return the collapsed height.
    expandedToolMessageIds().insert(read->id());
    const qreal expanded = Calc::heightForDisplayItem(tool, 500);
    EXPECT_GT(expanded, collapsed);
    expandedToolMessageIds().remove(read->id());
    const qint64 measures = Calc::measureCount();
    EXPECT_EQ(Calc::heightForDisplayItem(tool, 500), collapsed);
    EXPECT_EQ(Calc::measureCount(), measures);

    // A reply at no width is only the room around its blocks.
    EXPECT_EQ(Calc::height(assistant(QStringLiteral("text")), 0), RowMetrics::rowCopyExtra);

    // A collapsed group is one height whatever it holds; expanded, each call adds its row and a gap.
    EXPECT_EQ(Calc::toolGroupHeight(group(2).group, 500), Calc::toolGroupHeight(group(5).group, 500));
    std::vector<qreal> expandedHeights;
    // Fills the list for groups of 2, 3 and 4 calls at indexes 0, 1 and 2, so neighbouring entries
    // differ by one call.
    for (int n = 2; n <= 4; ++n) {
        const ChatDisplayItem g = group(n);
        expandedToolGroupIds().insert(g.group.id);
        expandedHeights.push_back(Calc::toolGroupHeight(g.group, 500));
    }
    // A call inside a group has less room than the group: the row inset and the tool padding come
    // off on both sides. Measuring it at 500 could wrap its text differently and spoil the sums
    // below.
    const int inner = 500 - 2 * (RowMetrics::rowInsetH + RowMetrics::toolPaddingH);
    const qreal item = Calc::toolGroupItemHeight(toolCall(QStringLiteral("Read"), QStringLiteral("Read a.cpp")), inner);
    // Subtracting two groups cancels the header and padding they share and leaves one call's row
    // and one gap.
    EXPECT_EQ(expandedHeights[1] - expandedHeights[0], item + RowMetrics::toolSpacing);
    EXPECT_EQ(expandedHeights[2] - expandedHeights[1], item + RowMetrics::toolSpacing);

    // A long command counts for three lines at most; an answered card is lower than a pending one.
    const QString three = QStringLiteral("a\nb\nc");
    const QString many = QStringLiteral("a\nb\nc\nd\ne\nf\ng");
    const qreal pending3 = Calc::permissionHeight(permission(MessageContentType::permissionRequest, three, false), 500);
    // Seven lines must be as tall as three, so the height stops growing with the command after the
    // third line.
    EXPECT_EQ(Calc::permissionHeight(permission(MessageContentType::permissionRequest, many, false), 500), pending3);
    // The command is the same on both sides, so the difference comes from the card's state alone.
    EXPECT_LT(Calc::permissionHeight(permission(MessageContentType::permissionGranted, three, true), 500), pending3);

    // Only "Write" (exact case) shows a preview.
    const QByteArray input = json({ { QStringLiteral("content"), QStringLiteral("line 1\nline 2\nline 3") },
                                    { QStringLiteral("file_path"), QStringLiteral("/tmp/a.txt") } });
    auto upper = toolCall(QStringLiteral("Write"), QStringLiteral("Write a.txt"), input);
    auto lower = toolCall(QStringLiteral("write"), QStringLiteral("Write a.txt"), input);
    // Both rows are opened because the preview belongs to the expanded state. Input and text are
    // equal too, which leaves the case of the tool name as the one difference.
    expandedToolMessageIds().insert(upper->id());
    expandedToolMessageIds().insert(lower->id());
    EXPECT_GT(Calc::height(upper, 500), Calc::height(lower, 500));

    // Metadata of neither shape adds no attachment rows.
    auto plain = message(MessageRole::user, MessageContentType::text, QStringLiteral("Hi"));
    auto broken = message(MessageRole::user, MessageContentType::text, QStringLiteral("Hi"), std::nullopt,
                          QByteArray("{not json"));
    EXPECT_EQ(Calc::height(broken, 500), Calc::height(plain, 500));
    // Each attachment adds one row.
    const auto withFiles = [&](int n) {
        MessageMetadata metadata;
        QList<AttachmentReference> refs;
        for (int i = 0; i < n; ++i)
            refs.append({ QUuid::createUuid(), AttachmentType::pdf, QStringLiteral("spec-%1.pdf").arg(i), {}, 10, {} });
        metadata.attachments = refs;
        return Calc::height(message(MessageRole::user, MessageContentType::text, QStringLiteral("Hi"), std::nullopt,
                                    json(metadata.toJson())),
                            500);
    };
    // Comparing steps and not totals leaves out any fixed room that comes with having attachments
    // at all. The next check makes sure the first one adds height.
    EXPECT_EQ(withFiles(3) - withFiles(2), withFiles(2) - withFiles(1));
    EXPECT_GT(withFiles(1), Calc::height(plain, 500));

    // A subagent row is the row minimum at scale 1, first and from the cache.
    auto agent = message(MessageRole::system, MessageContentType::subagentCard, QStringLiteral("Explore the code"),
                         QStringLiteral("Explore"));
    EXPECT_EQ(Calc::rowMinimum, 40);
    EXPECT_EQ(Calc::heightForDisplayItem(ChatDisplayItem::single(agent), 500), 40);
    EXPECT_EQ(Calc::heightForDisplayItem(ChatDisplayItem::single(agent), 500), 40);
}

// Every row kind at three widths and two text sizes: the widget the transcript shows is exactly as
// tall as the height the transcript reserves for it.
TEST_F(RowHeightsTest, EachRowWidgetIsAsTallAsItsEstimate)
{
    // Heading, paragraph with bold text, code block and table in one reply, so a mismatch in any
    // of these blocks shows up in the total.
    const QString reply = QStringLiteral(
        "## Plan\nThe token was read **before** the refresh finished, so the first request used a stale one.\n\n"
        "```cpp\nauto token = co_await auth.refresh();\nclient.setToken(token);\n```\n\n"
        "| File | Change |\n|---|---|\n| Login.cpp | await the refresh |\n| Token.h | new `expiresAt` |\n");
    MessageMetadata metadata;
    metadata.attachments = QList<AttachmentReference> {
        { QUuid::createUuid(), AttachmentType::image, QStringLiteral("screen.png"), {}, 10, {} }
    };
    metadata.taskContext = TaskContextReference { QStringLiteral("Fix login"), QStringLiteral("Bug"), QStringLiteral("High") };

    auto expandedTool = toolCall(QStringLiteral("Bash"), QStringLiteral("make test\nok 1\nok 2\nall passed"));
    auto writeTool = toolCall(QStringLiteral("Write"), QStringLiteral("Write a.txt"),
                              json({ { QStringLiteral("content"), QStringLiteral("one\ntwo\nthree") },
                                     { QStringLiteral("file_path"), QStringLiteral("/tmp/a.txt") } }));
    auto editTool = toolCall(QStringLiteral("Edit"), QStringLiteral("Edit a.txt"),
                             json({ { QStringLiteral("old_string"), QStringLiteral("one") },
                                    { QStringLiteral("new_string"), QStringLiteral("uno\ndos") },
                                    { QStringLiteral("file_path"), QStringLiteral("/tmp/a.txt") } }));
    // The ids go into the shared sets before a height or widget is made, so that the estimate and
    // the widget see the same open rows.
    expandedToolMessageIds().insert(expandedTool->id());
    expandedToolMessageIds().insert(writeTool->id());
    expandedToolMessageIds().insert(editTool->id());
    ChatDisplayItem openGroup = group(3);
    expandedToolGroupIds().insert(openGroup.group.id);
    // Opens the second call inside the open group as well, which tests the two kinds of expansion
    // nested in each other.
    expandedToolMessageIds().insert(openGroup.group.messages[1]->id());

    // The names are used just for failure messages; the items are handed to the source in the same
    // order, so one index fits both lists.
    const std::vector<std::pair<const char *, ChatDisplayItem>> items = {
        { "user", ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text,
                                                  QStringLiteral("Why does the login fail after a refresh? It worked yesterday."))) },
        { "user with attachments", ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text,
                                                                   QStringLiteral("See the screen"), std::nullopt,
                                                                   json(metadata.toJson()))) },
        { "reply", ChatDisplayItem::single(assistant(reply)) },
        { "streaming reply", ChatDisplayItem::single(assistant(QStringLiteral("Looking at the code now and"), false)) },
        { "streaming structured reply", ChatDisplayItem::single(assistant(reply, false)) },
        { "system", ChatDisplayItem::single(message(MessageRole::system, MessageContentType::text,
                                                    QStringLiteral("Session resumed from an earlier run."))) },
        { "error", ChatDisplayItem::single(message(MessageRole::system, MessageContentType::error,
                                                   QStringLiteral("The agent stopped: connection reset."))) },
        { "sign-in error", ChatDisplayItem::single(message(MessageRole::system, MessageContentType::authError,
                                                           QStringLiteral("Please sign in again."))) },
        { "thinking", ChatDisplayItem::single(message(MessageRole::thinking, MessageContentType::text)) },
        { "tool", ChatDisplayItem::single(toolCall(QStringLiteral("Read"), QStringLiteral("Read src/a.cpp"))) },
        { "tool expanded", ChatDisplayItem::single(expandedTool) },
        { "write expanded", ChatDisplayItem::single(writeTool) },
        { "edit expanded", ChatDisplayItem::single(editTool) },
        { "group", group(2) },
        { "group expanded", openGroup },
        { "permission", ChatDisplayItem::single(permission(MessageContentType::permissionRequest,
                                                           QStringLiteral("rm -rf build\nmake"), false)) },
        { "permission granted", ChatDisplayItem::single(permission(MessageContentType::permissionGranted,
                                                                   QStringLiteral("make"), true)) },
        { "subagent", ChatDisplayItem::single(message(MessageRole::system, MessageContentType::subagentCard,
                                                      QStringLiteral("Explore the login code"), QStringLiteral("Explore"))) },
    };

    ChatTranscriptSource source;
    std::vector<ChatDisplayItem> all;
    for (const auto &[name, item] : items)
        all.push_back(item);
    source.setItems(all);
    for (const qreal scale : { 1.0, 1.5 }) {
        // The scale is set before the widgets are made, so each scale starts with new ones.
        design::DesignScale::shared().setTextSizeScale(scale);
        for (int row = 0; row < int(items.size()); ++row) {
            // The widget is made from its reuse id alone and filled in afterwards, the two steps
            // the source offers for its rows. It has no parent here, so the unique_ptr deletes it.
            std::unique_ptr<QWidget> widget(source.makeRowWidget(source.reuseId(row)));
            source.configureRowWidget(widget.get(), row);
            // One configured widget is measured at all three widths in turn, so a height kept from
            // an earlier width would fail. 200 is the smallest width the estimate uses, as smaller
            // ones are raised to it.
            for (const int width : { 200, 500, 900 }) {
                const qreal estimate = Calc::heightForDisplayItem(items[size_t(row)].second, width);
                // The comparison is exact, with no tolerance. The widget answers in whole pixels,
                // so the estimate must be a whole number too, at scale 1.5 as well.
                EXPECT_EQ(widget->heightForWidth(width), estimate)
                    << items[size_t(row)].first << " at " << width << " scale " << scale;
            }
        }
    }
}

TEST_F(RowHeightsTest, SourceRowsByKindAndBeyondTheEnd)
{
    ChatTranscriptSource source;
    auto request = permission(MessageContentType::permissionRequest, QStringLiteral("ls"), false);
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, QStringLiteral("Hi"))),
                      ChatDisplayItem::single(assistant(QStringLiteral("Hello"))), ChatDisplayItem::single(request),
                      group(2) });
    EXPECT_EQ(source.reuseId(0), QStringLiteral("MessageCell"));
    EXPECT_EQ(source.reuseId(1), QStringLiteral("AssistantCell"));
    EXPECT_EQ(source.reuseId(2), QStringLiteral("PermissionCell"));
    EXPECT_EQ(source.reuseId(3), QStringLiteral("ToolGroupCell"));
    // The source holds rows 0 to 3. A row beyond the end gets the row minimum of 40 and an empty
    // reuse id, not an out-of-range access.
    EXPECT_EQ(source.heightForRow(5, 500), 40);
    EXPECT_TRUE(source.reuseId(5).isEmpty());
    EXPECT_EQ(ChatTranscriptSource::permissionRequestId(*request), QStringLiteral("r1"));
    auto numeric = message(MessageRole::system, MessageContentType::permissionRequest, {}, QStringLiteral("Bash"),
                           QByteArray(R"({"request_id":7})"));
    // The id must be a JSON string; the number 7 is not converted to "7" but counts as no id.
    EXPECT_FALSE(ChatTranscriptSource::permissionRequestId(*numeric));

    // A group's time is its first call's; an empty group's is now.
    const ChatDisplayItem g = group(2);
    g.group.messages.front()->setTimestamp(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    EXPECT_EQ(ChatTranscriptSource::timestamp(g), QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    // Taken before the call, so a time filled in during the call can be equal or later but not
    // earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_GE(ChatTranscriptSource::timestamp(ChatDisplayItem::toolGroup({})), before);

    // Pressing a card's buttons answers its request; a card without an id answers nothing.
    QStringList answers;
    // Both handlers write to one list, so the final check covers the order and the number of
    // answers as well as their ids.
    QObject::connect(&source, &ChatTranscriptSource::permissionApproved, &source,
                     [&](const QString &id, PermissionScope) { answers << QStringLiteral("allow ") + id; });
    QObject::connect(&source, &ChatTranscriptSource::permissionDenied, &source,
                     [&](const QString &id) { answers << QStringLiteral("deny ") + id; });
    std::unique_ptr<QWidget> card(source.makeRowWidget(QStringLiteral("PermissionCell")));
    source.configureRowWidget(card.get(), 2);
    // Emitting the card's signals stands for pressing its buttons, and the answer comes back out
    // through the source's own signals.
    Q_EMIT static_cast<PermissionCardView *>(card.get())->onApprove(PermissionScope::once);
    Q_EMIT static_cast<PermissionCardView *>(card.get())->onDeny();
    source.setItems({ ChatDisplayItem::single(numeric) });
    // The same card is filled again with the request that has no usable id. It must forget the
    // earlier one: a connection or id kept from row 2 would add a second "deny r1" to the list.
    source.configureRowWidget(card.get(), 0);
    Q_EMIT static_cast<PermissionCardView *>(card.get())->onDeny();
    EXPECT_EQ(answers, (QStringList { QStringLiteral("allow r1"), QStringLiteral("deny r1") }));
}

} // namespace
