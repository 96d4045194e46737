// A returning user's store for the start-up measurements: 100,000 messages in 1,000 chats of one
// project, without activity days.

#pragma once

#include <QString>

namespace corvane::bench {

inline constexpr int kStartupStoreChats = 1000;
inline constexpr int kStartupStoreMessagesPerChat = 100;

// Writes the store into `supportFolder` (the application's support folder) and returns its file.
QString writeStartupStore(const QString &supportFolder);

} // namespace corvane::bench
