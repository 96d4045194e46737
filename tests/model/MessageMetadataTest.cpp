/*
 * Tests the JSON kept with a user message: AttachmentReference::from reduces an attachment to a
 * reference, metadataForUserMessage writes references and a task context, and
 * readUserMessageMetadata turns the bytes back into both. The writing test ends with a round trip,
 * and the reading test feeds hand-made JSON to show that damaged input yields fewer results rather
 * than an error.
 */
#include "TestSupport.h"

#include "model/MessageMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;

namespace {

// Each call makes a new id, so tests compare with the id of the attachment they built. The last
// value, 3, is the length of "abc" and is what the round trip expects as fileSize.
Attachment attachment(AttachmentType type, std::optional<QUrl> url)
{
    return Attachment { QUuid::createUuid(), type,         "file",       url,
                        QByteArray("abc"),   "text/plain", std::nullopt, 3 };
}

QJsonObject object(const QByteArray &bytes)
{
    // Bytes that don't parse, or hold something other than an object, give an empty object here,
    // so the key checks after it fail instead of crashing.
    return QJsonDocument::fromJson(bytes).object();
}

// The reading cases edit this text with replace, which changes every match: "image" becomes
// "video" in both type and mediaType, while "12" and "}" occur once. Keep that in mind when
// changing a value here.
const char *validReference = R"({"id": "8F1C2B7E-2D4A-4C55-9E3B-1A2B3C4D5E6F", "type": "image",
    "fileName": "a.png", "mediaType": "image/png", "fileSize": 12})";

} // namespace

TEST(MessageMetadataTest, ReferencesKeepOnlyTheTemporaryFilePath)
{
    const auto pasted = AttachmentReference::from(
        attachment(AttachmentType::tempFile, QUrl::fromLocalFile("/tmp/paste 1.txt")));
    EXPECT_EQ(pasted.tempFilePath, QStringLiteral("/tmp/paste 1.txt"));
    EXPECT_EQ(AttachmentReference::from(attachment(AttachmentType::image, QUrl::fromLocalFile("/a.png")))
                  .tempFilePath,
              std::nullopt);
    EXPECT_EQ(AttachmentReference::from(attachment(AttachmentType::image, std::nullopt)).tempFilePath,
              std::nullopt);
}

TEST(MessageMetadataTest, WritesOnlyWhatIsPresent)
{
    const auto image = attachment(AttachmentType::image, std::nullopt);
    const auto text = attachment(AttachmentType::tempFile, QUrl::fromLocalFile("/tmp/p.txt"));
    const TaskContextReference task { "Fix login", "Bug", "High" };

    EXPECT_EQ(metadataForUserMessage({}, std::nullopt), std::nullopt);

    const auto both = metadataForUserMessage({ image, text }, std::nullopt);
    ASSERT_TRUE(both.has_value());
    // No value in these two references has a space, so a space here could only come from indented
    // or padded JSON.
    EXPECT_FALSE(both->contains(' '));
    const QJsonObject written = object(*both);
    EXPECT_EQ(written.keys(), QStringList { "attachments" });
    const QJsonArray refs = written.value("attachments").toArray();
    ASSERT_EQ(refs.size(), 2);
    // The id is written in upper case without braces; reading it back below still gives an equal
    // QUuid.
    EXPECT_EQ(refs[0].toObject().value("id").toString(), image.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(refs[0].toObject().contains("tempFilePath"));
    EXPECT_EQ(refs[1].toObject().value("tempFilePath").toString(), "/tmp/p.txt");
    EXPECT_EQ(refs[1].toObject().value("type").toString(), "tempFile");

    const auto onlyTask = metadataForUserMessage({}, task);
    ASSERT_TRUE(onlyTask.has_value());
    EXPECT_EQ(object(*onlyTask).keys(), QStringList { "taskContext" });

    const auto read = readUserMessageMetadata(metadataForUserMessage({ image, text }, task));
    ASSERT_EQ(read.references.size(), 2);
    EXPECT_EQ(read.references[0].id, image.id);
    EXPECT_EQ(read.references[0].type, AttachmentType::image);
    EXPECT_EQ(read.references[1].tempFilePath, QStringLiteral("/tmp/p.txt"));
    EXPECT_EQ(read.references[1].fileSize, 3);
    ASSERT_TRUE(read.taskContext.has_value());
    EXPECT_EQ(read.taskContext->issueTitle, "Fix login");
    EXPECT_EQ(read.taskContext->issuePriority, "High");
}

TEST(MessageMetadataTest, ReadingFallsBackAndNeverFails)
{
    struct Case {
        const char *name;
        QByteArray json;
        int references;
        bool task;
    };
    // The counts show what is dropped: a wrong type of one field costs the reference, but a task
    // context without issuePriority is left out while the attachment stays. Null for tempFilePath
    // and unknown keys do no harm.
    const Case cases[] = {
        { "empty object", "{}", 0, false },
        { "null attachments", R"({"attachments": null, "taskContext": null})", 0, false },
        { "extra keys",
          R"({"x": 1, "attachments": [)"
              + QByteArray(validReference).replace("}", R"(, "thumbnail": "x", "tempFilePath": null})")
              + "]}",
          1, false },
        { "lower-case uuid",
          R"({"attachments": [)" + QByteArray(validReference).replace("8F1C2B7E", "8f1c2b7e") + "]}", 1,
          false },
        { "damaged task context keeps attachments",
          R"({"attachments": [)" + QByteArray(validReference)
              + R"(], "taskContext": {"issueTitle": "t", "issueType": "Bug"}})",
          1, false },
        { "unknown type",
          R"({"attachments": [)" + QByteArray(validReference).replace("image", "video") + "]}", 0, false },
        { "fractional size", R"({"attachments": [)" + QByteArray(validReference).replace("12", "12.5") + "]}",
          0, false },
        { "bad uuid",
          R"({"attachments": [)" + QByteArray(validReference).replace("8F1C2B7E-", "8F1C2B7E") + "]}", 0,
          false },
        { "wrong type of path",
          R"({"attachments": [)" + QByteArray(validReference).replace("}", R"(, "tempFilePath": 3})") + "]}",
          0, false },
        { "only a task",
          R"({"taskContext": {"issueTitle": "t", "issueType": "Task", "issuePriority": "None"}})", 0, true },
        { "not json", "attachments", 0, false },
        { "an array", "[]", 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readUserMessageMetadata(c.json);
        EXPECT_EQ(read.references.size(), c.references);
        EXPECT_EQ(read.taskContext.has_value(), c.task);
    }
    EXPECT_TRUE(readUserMessageMetadata(std::nullopt).references.isEmpty());
}
