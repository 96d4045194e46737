/*
 * Checks how a list of messages becomes the rows of a chat, and what a user's bubble shows. The
 * grouping tests work on strings: messages() turns letters into messages,
 * groupMessagesIntoDisplayItems() forms the items, and shape() writes them back as a string to
 * compare. The bubble tests look at the two sources of a bubble separately, the message text with
 * its attachment lines removed and the metadata stored as JSON.
 */
#include "TranscriptTestSupport.h"

#include "model/MessageMetadata.h"
#include "ui/transcript/ChatDisplayItem.h"
#include "ui/transcript/UserMessageDisplay.h"

#include <QJsonDocument>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class DisplayItemsTest : public test::TranscriptTest
{
protected:
    // One letter per message: T tool call, A assistant, K thinking, U user, E tool error,
    // P permission request, O tool output, C tool complete.
    static std::vector<store::Ref<Message>> messages(const QString &pattern)
    {
        std::vector<store::Ref<Message>> out;
        for (QChar c : pattern) {
            // A letter without a case adds no message, so a mistyped pattern gives a shorter list
            // rather than an error.
            switch (c.toLatin1()) {
            case 'T':
                out.push_back(toolCall(QStringLiteral("Read")));
                break;
            case 'O':
                out.push_back(message(MessageRole::tool, MessageContentType::toolOutput));
                break;
            case 'C':
                out.push_back(message(MessageRole::tool, MessageContentType::toolComplete));
                break;
            case 'A':
                out.push_back(message(MessageRole::assistant, MessageContentType::text));
                break;
            case 'K':
                out.push_back(message(MessageRole::thinking, MessageContentType::thinking));
                break;
            case 'U':
                out.push_back(message(MessageRole::user, MessageContentType::text));
                break;
            case 'E':
                out.push_back(message(MessageRole::tool, MessageContentType::error));
                break;
            case 'P':
                out.push_back(message(MessageRole::tool, MessageContentType::permissionRequest));
                break;
            // S is a system message whose content type is that of a tool call, which shows that
            // the role is looked at before the type. It is unrelated to the "S" that shape()
            // writes for a single item.
            case 'S':
                out.push_back(message(MessageRole::system, MessageContentType::toolStart));
                break;
            }
        }
        return out;
    }

    // "S" for a single item, "G<n>" for a group of n.
    static QString shape(const std::vector<ChatDisplayItem> &items)
    {
        // No items give an empty string, which is what the row with no messages expects.
        QStringList parts;
        for (const auto &item : items)
            parts.append(item.kind == ChatDisplayItem::Kind::single
                             ? QStringLiteral("S")
                             : QStringLiteral("G%1").arg(item.group.messages.size()));
        return parts.join(QLatin1Char(' '));
    }
};

TEST_F(DisplayItemsTest, RunsOfToolCallsBecomeGroups)
{
    // Neighbouring tool messages form a run, and a run of two or more becomes a group. Calls,
    // outputs and completions count alike, so "TOC" is G3. Errors and permission requests have the
    // tool role but end the run and stand alone: "TTETT" gives G2, S, G2. In "TTPT" the last run
    // has one message, so it becomes a plain S.
    const struct {
        const char *messages;
        const char *items;
    } table[] = {
        { "", "" },
        { "ATA", "S S S" },
        { "TTT", "G3" },
        { "TOC", "G3" },
        { "TKT", "S S S" },
        { "TTETT", "G2 S G2" },
        { "TTPT", "G2 S S" },
        { "AUTT", "S S G2" },
        { "TSTT", "S S G2" }, // a system message is plain whatever its kind
    };
    for (const auto &row : table) {
        const auto items = groupMessagesIntoDisplayItems(messages(QString::fromLatin1(row.messages)));
        EXPECT_EQ(shape(items), QString::fromLatin1(row.items)) << row.messages;
    }
}

TEST_F(DisplayItemsTest, GroupKeepsItsFirstCallsIdAndTheLiveRecords)
{
    auto list = messages(QStringLiteral("ATTT"));
    // This copy of the reference keeps the first call alive after the list is cleared below.
    const auto first = list[1];
    auto items = groupMessagesIntoDisplayItems(list);
    ASSERT_EQ(items.size(), 2u);
    const ToolGroup &group = items[1].group;
    EXPECT_EQ(group.id, first->id());
    ASSERT_EQ(group.messages.size(), 3u);
    // The offset of 1 skips the assistant message at the front of the list.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(group.messages[i], list[i + 1]);

    // A growing run keeps its id; the items hold the records, not copies.
    list.push_back(toolCall(QStringLiteral("Bash")));
    EXPECT_EQ(groupMessagesIntoDisplayItems(list)[1].group.id, first->id());
    // The second call is watched, not the first, because the variable above would keep the first
    // alive anyway. Once the list is cleared, the items are what holds this one.
    std::weak_ptr<Message> watched = list[2];
    list.clear();
    EXPECT_FALSE(watched.expired());
    first->setContent(QStringLiteral("changed"));
    EXPECT_EQ(items[1].group.messages[0]->content(), QStringLiteral("changed"));
}

TEST_F(DisplayItemsTest, FlushAppendsAtMostOneItemAndEmptiesTheRun)
{
    std::vector<ChatDisplayItem> items;
    std::vector<store::Ref<Message>> run;
    // An empty run adds nothing, so a caller can flush without checking first.
    flushToolRun(run, items);
    EXPECT_TRUE(items.empty());
    run = messages(QStringLiteral("T"));
    // A single message becomes a single item and not a group of one. The run is emptied by the
    // call, ready to collect the next messages.
    flushToolRun(run, items);
    EXPECT_TRUE(run.empty());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, ChatDisplayItem::Kind::single);
}

TEST_F(DisplayItemsTest, UniqueToolNamesKeepFirstAppearanceAndCase)
{
    ToolGroup group;
    // The fourth message has no tool name and is listed as "Tool". The second "Read" is dropped,
    // while "read" counts as another name because case matters.
    group.messages = { toolCall(QStringLiteral("Read")), toolCall(QStringLiteral("Edit")),
                       toolCall(QStringLiteral("Read")),
                       message(MessageRole::tool, MessageContentType::toolStart),
                       toolCall(QStringLiteral("read")) };
    EXPECT_EQ(group.uniqueToolNames(),
              (QStringList { QStringLiteral("Read"), QStringLiteral("Edit"), QStringLiteral("Tool"),
                             QStringLiteral("read") }));
}

TEST_F(DisplayItemsTest, UserTextHidesAttachmentLinesAtLineStartOnly)
{
    // Lines are removed first and the rest is trimmed afterwards. That is why " [Image: a.png]"
    // survives: its leading blank keeps it from matching, and is then trimmed away. Trimming
    // affects the two ends of the whole text, so the blanks after "two" stay. The opening "[File:"
    // is enough to hide a line, with or without a closing bracket, but its case has to match.
    const struct {
        const char *content;
        const char *shown;
    } table[] = {
        { "Look at this\n[Image: shot.png]\n[File: notes.txt]", "Look at this" },
        { "[Image: a.png]\n[PDF: b.pdf]", "" },
        { " [Image: a.png]", "[Image: a.png]" },
        { "see [File: x] here", "see [File: x] here" },
        { "[image: lower.png]\nkept", "[image: lower.png]\nkept" },
        { "[PDF:x.pdf]\n\n  two  \nlines\n", "two  \nlines" },
        { "[File:", "" },
    };
    for (const auto &row : table)
        EXPECT_EQ(userDisplayText(QString::fromUtf8(row.content)), QString::fromUtf8(row.shown)) << row.content;
}

TEST_F(DisplayItemsTest, BubbleContentReadsMetadataInEitherShape)
{
    const auto reference = [](AttachmentType type, const char *name) {
        return AttachmentReference { QUuid::createUuid(), type, QString::fromLatin1(name),
                                     QStringLiteral("application/octet-stream"), 10, std::nullopt };
    };
    MessageMetadata current;
    current.attachments = QList<AttachmentReference> { reference(AttachmentType::image, "shot.png"),
                                                        reference(AttachmentType::tempFile, "Pasted text (5 chars)") };
    current.taskContext = TaskContextReference { QStringLiteral("Fix login"), QStringLiteral("Bug"),
                                                 QStringLiteral("High") };
    const QByteArray currentJson = QJsonDocument(current.toJson()).toJson();

    // The older shape with a task context of the wrong shape: only the attachments show.
    QJsonObject broken = current.toJson();
    // This replaces the valid task context and leaves the attachments beside it untouched.
    broken.insert(QStringLiteral("taskContext"), QStringLiteral("not an object"));
    const QByteArray brokenJson = QJsonDocument(broken).toJson();

    auto withMetadata = message(MessageRole::user, MessageContentType::text,
                                QStringLiteral("Hello\n[Image: shot.png]\n[File: Pasted text (5 chars)]"),
                                std::nullopt, currentJson);
    // The bubble is worked out from the message as it is at this call, so it has to be asked for
    // again after each change of the metadata below.
    UserBubbleContent bubble = userBubbleContent(*withMetadata);
    EXPECT_EQ(bubble.displayText, QStringLiteral("Hello"));
    EXPECT_EQ(bubble.issueTitle, QStringLiteral("Fix login"));
    // The attachments come from the metadata; the bracketed lines in the text are merely hidden.
    ASSERT_EQ(bubble.attachments.size(), 2);
    EXPECT_EQ(attachmentSymbolName(bubble.attachments[0].type), QStringLiteral("photo"));
    EXPECT_EQ(attachmentSymbolName(bubble.attachments[1].type), QStringLiteral("doc.text"));
    EXPECT_EQ(attachmentSymbolName(AttachmentType::pdf), QStringLiteral("doc.richtext"));

    withMetadata->setMetadata(brokenJson);
    bubble = userBubbleContent(*withMetadata);
    // A task context that cannot be read costs the title alone, and the attachments are still
    // listed.
    EXPECT_FALSE(bubble.issueTitle);
    EXPECT_EQ(bubble.attachments.size(), 2);

    // Metadata that is not JSON gives no title and no attachments, but the text is still shown
    // with its attachment lines hidden, as that needs no metadata.
    withMetadata->setMetadata(QByteArray("{not json"));
    bubble = userBubbleContent(*withMetadata);
    EXPECT_FALSE(bubble.issueTitle);
    EXPECT_TRUE(bubble.attachments.isEmpty());
    EXPECT_EQ(bubble.displayText, QStringLiteral("Hello"));
}

} // namespace
