#pragma once

#include "model/RawEnum.h"
#include "platform/store/Record.h"

namespace corvane {

class Chat;

// Who or what produced a transcript entry.
enum class MessageRole { user, assistant, system, thinking, tool };

template<> struct EnumTexts<MessageRole> {
    static constexpr std::array<const char *, 5> raw { "user", "assistant", "system", "thinking", "tool" };
};

// What kind of transcript entry a message is.
enum class MessageContentType {
    text,
    thinking,
    toolStart,
    toolOutput,
    toolComplete,
    error,
    authError,
    permissionRequest,
    permissionGranted,
    permissionDenied,
    planCard,
    subagentCard,
};

template<> struct EnumTexts<MessageContentType> {
    static constexpr std::array<const char *, 12> raw {
        "text",     "thinking",    "toolStart",         "toolOutput",        "toolComplete",
        "error",    "authError",   "permissionRequest", "permissionGranted", "permissionDenied",
        "planCard", "subagentCard"
    };
};

namespace detail {
// Reads a stored role or content type; unknown text is logged and reads as the fallback.
MessageRole storedMessageRole(const QString &raw);
MessageContentType storedMessageContentType(const QString &raw);
} // namespace detail

} // namespace corvane

// `role` and `contentType` are stored by their raw text in fields of their own type.
template<> struct corvane::store::ValueTraits<corvane::MessageRole> {
    using Base = corvane::MessageRole;
    static constexpr ValueKind kind = ValueKind::Text;
    static constexpr bool optional = false;
    static QVariant toVariant(corvane::MessageRole v) { return corvane::rawValue(v); }
    static corvane::MessageRole fromVariant(const QVariant &v)
    {
        return corvane::detail::storedMessageRole(v.toString());
    }
};

template<> struct corvane::store::ValueTraits<corvane::MessageContentType> {
    using Base = corvane::MessageContentType;
    static constexpr ValueKind kind = ValueKind::Text;
    static constexpr bool optional = false;
    static QVariant toVariant(corvane::MessageContentType v) { return corvane::rawValue(v); }
    static corvane::MessageContentType fromVariant(const QVariant &v)
    {
        return corvane::detail::storedMessageContentType(v.toString());
    }
};

namespace corvane {

// One entry of a chat's transcript.
#define CORVANE_MESSAGE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                     \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(MessageRole, role, setRole, MessageRole::user)                                                      \
    ATTR(QString, content, setContent, QString())                                                            \
    ATTR(MessageContentType, contentType, setContentType, MessageContentType::text)                          \
    OPT(QString, toolName, setToolName, std::nullopt)                                                        \
    ATTR(QDateTime, timestamp, setTimestamp, QDateTime::currentDateTimeUtc())                                \
    OPT(QByteArray, metadata, setMetadata, std::nullopt)                                                     \
    ATTR(bool, isComplete, setIsComplete, true)                                                              \
    TO_ONE(Chat, chat, setChat)

class Message : public store::Record
{
    // A chat's transcript is read in time order straight from (chat, timestamp).
    CORVANE_RECORD(Message, CORVANE_MESSAGE_FIELDS, { "timestamp" }, { "chat", "timestamp" })
public:
    // Messages are reached through their chat, never looked up by id; an index on random ids
    // would be the largest cost of writing the largest table.
    static constexpr bool kIndexesId = false;

    Message(const QUuid &id, MessageRole role, const QString &content, MessageContentType contentType,
            const std::optional<QString> &toolName, const QDateTime &timestamp,
            const std::optional<QByteArray> &metadata, bool isComplete)
        : Record(schemaEntity())
    {
        setId(id);
        setRole(role);
        setContent(content);
        setContentType(contentType);
        setToolName(toolName);
        setTimestamp(timestamp);
        setMetadata(metadata);
        setIsComplete(isComplete);
    }

    // Streamed text: extends `content` without copying what it already holds.
    void appendContent(const QString &text) { appendText(Fields::content, text); }
    // A finished reply holds its text in as little room as it takes.
    void compactContent() { compactText(Fields::content); }
};

} // namespace corvane
