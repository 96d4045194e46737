#pragma once

#include "model/Attachment.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

// The stored trace of one attachment, without its bytes.
struct AttachmentReference {
    QUuid id;
    AttachmentType type = AttachmentType::image;
    QString fileName;
    QString mediaType;
    qint64 fileSize = 0;
    std::optional<QString> tempFilePath;

    // Only a pasted-text attachment keeps its file path.
    static AttachmentReference from(const Attachment &attachment);

    QJsonObject toJson() const;
    static std::optional<AttachmentReference> fromJson(const QJsonValue &value);
};

// The planner issue a message refers to.
struct TaskContextReference {
    QString issueTitle;
    QString issueType; // "Feature", "Bug" or "Task"
    QString issuePriority; // "None", "Low", "Medium", "High" or "Urgent"

    QJsonObject toJson() const;
    static std::optional<TaskContextReference> fromJson(const QJsonValue &value);
};

// The JSON kept in a user message's `metadata`. Absent values are left out when writing; a
// missing key and null read alike.
struct MessageMetadata {
    std::optional<QList<AttachmentReference>> attachments;
    std::optional<TaskContextReference> taskContext;

    QJsonObject toJson() const;
    static std::optional<MessageMetadata> fromJson(const QByteArray &json);
};

// The earlier form of the metadata, read only as a fallback.
struct AttachmentMetadata {
    QList<AttachmentReference> attachments;

    static std::optional<AttachmentMetadata> fromJson(const QByteArray &json);
};

// What a user message's metadata shows.
struct UserMessageMetadata {
    QList<AttachmentReference> references;
    std::optional<TaskContextReference> taskContext;
};

// The `metadata` bytes for a user message: none when there are neither attachments nor a task
// context.
std::optional<QByteArray> metadataForUserMessage(const QList<Attachment> &attachments,
                                                 const std::optional<TaskContextReference> &taskContext);

// Reads a user message's metadata; a damaged object falls back to the earlier form (so a broken
// task context still yields the attachments), and anything unreadable shows nothing.
UserMessageMetadata readUserMessageMetadata(const std::optional<QByteArray> &metadata);

} // namespace corvane
