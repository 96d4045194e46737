#include "model/Message.h"

#include "platform/Log.h"

#include <QSet>

#include <mutex>

namespace corvane::detail {

namespace {

// Logs each unknown stored text once, however often it is read.
void logUnknownOnce(const char *what, const QString &raw, const char *fallback)
{
    static std::mutex mutex;
    static QSet<QString> seen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QString key = QLatin1String(what) + QLatin1Char(':') + raw;
        if (seen.contains(key))
            return;
        seen.insert(key);
    }
    clog("Model") << "Unknown stored message" << what << raw << "- reading it as" << fallback;
}

} // namespace

MessageRole storedMessageRole(const QString &raw)
{
    if (const auto role = enumFromRaw<MessageRole>(raw))
        return *role;
    // A notice is the safest reading: shown plainly and never sent to an agent as the user's turn.
    logUnknownOnce("role", raw, "system");
    return MessageRole::system;
}

MessageContentType storedMessageContentType(const QString &raw)
{
    if (const auto type = enumFromRaw<MessageContentType>(raw))
        return *type;
    logUnknownOnce("contentType", raw, "text");
    return MessageContentType::text;
}

} // namespace corvane::detail
