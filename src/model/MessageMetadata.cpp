/*
 * Converts a user message's attachments and task context to compact JSON bytes and back. Writing
 * starts at metadataForUserMessage(), which builds a MessageMetadata and lets each part produce
 * its own object. Reading starts at readUserMessageMetadata(), which tries MessageMetadata first
 * and AttachmentMetadata second. Every fromJson() is all or nothing: one bad part rejects the
 * whole value, and that rejection is what triggers the second attempt. Writers and readers spell
 * the key names separately, so a key must change in both.
 */
#include "model/MessageMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace corvane {

namespace {

// The type check is needed because toString() turns a number or a missing key into an empty
// string. A present but empty string is accepted.
std::optional<QString> requiredText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A UUID in its 36-character hyphenated form, either letter case.
std::optional<QUuid> uuidFromText(const QString &text)
{
    // The length check rules out the braced form, which QUuid::fromString() would also parse.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // Qt returns the null UUID for text it can't parse, so null counts as a real value only when
    // the text spells it out.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Converting a double outside the qint64 range is undefined, so the bounds stay just inside
    // about 9.22e18. 12.0 passes and 12.5 fails; negative whole numbers pass too.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

std::optional<QList<AttachmentReference>> referenceList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<AttachmentReference> references;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        auto reference = AttachmentReference::fromJson(element);
        // One bad element fails the whole list, while an empty array gives a valid empty list.
        if (!reference)
            return std::nullopt;
        references.append(std::move(*reference));
    }
    return references;
}

std::optional<QJsonObject> parseObject(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// QJsonObject::value() returns undefined for a missing key, so both tests are needed.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

AttachmentReference AttachmentReference::from(const Attachment &attachment)
{
    AttachmentReference reference;
    reference.id = attachment.id;
    reference.type = attachment.type;
    reference.fileName = attachment.fileName;
    reference.mediaType = attachment.mediaType;
    reference.fileSize = attachment.fileSize;
    // toLocalFile() returns an empty string for a URL that isn't a local file, hence the use of
    // path() there.
    if (attachment.type == AttachmentType::tempFile && attachment.fileURL)
        reference.tempFilePath = attachment.fileURL->isLocalFile() ? attachment.fileURL->toLocalFile()
                                                                   : attachment.fileURL->path();
    return reference;
}

QJsonObject AttachmentReference::toJson() const
{
    // The id is written without braces because uuidFromText() accepts only the 36-character form;
    // it reads upper case back as well.
    QJsonObject object {
        { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("type"), rawValue(type) },
        { QStringLiteral("fileName"), fileName },
        { QStringLiteral("mediaType"), mediaType },
        { QStringLiteral("fileSize"), fileSize },
    };
    if (tempFilePath)
        object.insert(QStringLiteral("tempFilePath"), *tempFilePath);
    return object;
}

std::optional<AttachmentReference> AttachmentReference::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto idText = requiredText(object, "id");
    const auto typeText = requiredText(object, "type");
    const auto fileName = requiredText(object, "fileName");
    const auto mediaType = requiredText(object, "mediaType");
    const auto fileSize = integerValue(object.value(QLatin1String("fileSize")));
    if (!idText || !typeText || !fileName || !mediaType || !fileSize)
        return std::nullopt;
    const auto id = uuidFromText(*idText);
    const auto type = enumFromRaw<AttachmentType>(*typeText);
    if (!id || !type)
        return std::nullopt;

    // The values follow the declaration order of the struct's members, so reordering those means
    // reordering these.
    AttachmentReference reference { *id, *type, *fileName, *mediaType, *fileSize, std::nullopt };
    // The path is optional, but one of the wrong type rejects the reference instead of being
    // dropped.
    const QJsonValue path = object.value(QLatin1String("tempFilePath"));
    if (!isAbsent(path)) {
        if (!path.isString())
            return std::nullopt;
        reference.tempFilePath = path.toString();
    }
    return reference;
}

QJsonObject TaskContextReference::toJson() const
{
    return QJsonObject {
        { QStringLiteral("issueTitle"), issueTitle },
        { QStringLiteral("issueType"), issueType },
        { QStringLiteral("issuePriority"), issuePriority },
    };
}

std::optional<TaskContextReference> TaskContextReference::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto title = requiredText(object, "issueTitle");
    const auto type = requiredText(object, "issueType");
    const auto priority = requiredText(object, "issuePriority");
    if (!title || !type || !priority)
        return std::nullopt;
    return TaskContextReference { *title, *type, *priority };
}

QJsonObject MessageMetadata::toJson() const
{
    QJsonObject object;
    if (attachments) {
        QJsonArray array;
        for (const AttachmentReference &reference : *attachments)
            array.append(reference.toJson());
        object.insert(QStringLiteral("attachments"), array);
    }
    if (taskContext)
        object.insert(QStringLiteral("taskContext"), taskContext->toJson());
    return object;
}

std::optional<MessageMetadata> MessageMetadata::fromJson(const QByteArray &json)
{
    const auto object = parseObject(json);
    if (!object)
        return std::nullopt;
    MessageMetadata metadata;
    const QJsonValue attachments = object->value(QLatin1String("attachments"));
    if (!isAbsent(attachments)) {
        // No list here means the value was present but malformed, so decoding fails rather than
        // treating it as absent.
        metadata.attachments = referenceList(attachments);
        if (!metadata.attachments)
            return std::nullopt;
    }
    const QJsonValue taskContext = object->value(QLatin1String("taskContext"));
    if (!isAbsent(taskContext)) {
        metadata.taskContext = TaskContextReference::fromJson(taskContext);
        if (!metadata.taskContext)
            return std::nullopt;
    }
    return metadata;
}

std::optional<AttachmentMetadata> AttachmentMetadata::fromJson(const QByteArray &json)
{
    const auto object = parseObject(json);
    if (!object)
        return std::nullopt;
    // Unlike in MessageMetadata, the key is required: a missing one reads as undefined, which
    // isn't an array. Other keys are ignored.
    auto references = referenceList(object->value(QLatin1String("attachments")));
    if (!references)
        return std::nullopt;
    return AttachmentMetadata { std::move(*references) };
}

std::optional<QByteArray> metadataForUserMessage(const QList<Attachment> &attachments,
                                                 const std::optional<TaskContextReference> &taskContext)
{
    MessageMetadata metadata;
    // An empty list leaves the field unset; a set but empty list would pass the check below and
    // produce bytes holding an empty array.
    if (!attachments.isEmpty()) {
        QList<AttachmentReference> references;
        for (const Attachment &attachment : attachments)
            references.append(AttachmentReference::from(attachment));
        metadata.attachments = references;
    }
    metadata.taskContext = taskContext;
    if (!metadata.attachments && !metadata.taskContext)
        return std::nullopt;
    return QJsonDocument(metadata.toJson()).toJson(QJsonDocument::Compact);
}

UserMessageMetadata readUserMessageMetadata(const std::optional<QByteArray> &metadata)
{
    if (!metadata)
        return {};
    // An object with neither key decodes successfully with both fields unset, so it ends here with
    // an empty result and never reaches the fallback.
    if (const auto decoded = MessageMetadata::fromJson(*metadata))
        return { decoded->attachments.value_or(QList<AttachmentReference> {}), decoded->taskContext };
    if (const auto earlier = AttachmentMetadata::fromJson(*metadata))
        return { earlier->attachments, std::nullopt };
    return {};
}

} // namespace corvane
