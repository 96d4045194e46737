#include "model/ChatActivityDay.h"

#include "model/Chat.h"

namespace corvane {

ChatActivityDay::ChatActivityDay(const QUuid &id, const QDateTime &day, const store::Ref<Chat> &chat)
    : Record(schemaEntity())
{
    setId(id);
    setDay(day);
    setChat(chat);
}

} // namespace corvane
