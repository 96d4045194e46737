/*
 * Builds an activity day and links it to its chat, storing the day as given.
 */
#include "model/ChatActivityDay.h"

#include "model/Chat.h"

namespace corvane {

ChatActivityDay::ChatActivityDay(const QUuid &id, const QDateTime &day)
    : Record(schemaEntity())
{
    setId(id);
    setDay(day);
}

store::Ref<ChatActivityDay> ChatActivityDay::create(const QUuid &id, const QDateTime &day,
                                                    const store::Ref<Chat> &chat)
{
    auto record = store::make<ChatActivityDay>(id, day);
    // The caller must already have reduced the time to a day's start.
    record->setChat(chat);
    return record;
}

} // namespace corvane
