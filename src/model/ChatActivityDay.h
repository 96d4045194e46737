#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Chat;

// One calendar day on which a chat had activity.
#define CORVANE_CHATACTIVITYDAY_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                             \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QDateTime, day, setDay, QDateTime::currentDateTimeUtc())                                            \
    TO_ONE(Chat, chat, setChat)

class ChatActivityDay : public store::Record
{
    CORVANE_RECORD(ChatActivityDay, CORVANE_CHATACTIVITYDAY_FIELDS, { "day" })
public:
    // The record without its chat; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    ChatActivityDay(const QUuid &id, const QDateTime &day);
    static store::Ref<ChatActivityDay> create(const QUuid &id, const QDateTime &day,
                                              const store::Ref<Chat> &chat);
};

} // namespace corvane
