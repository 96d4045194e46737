#pragma once

#include <QMetaType>
#include <QString>

namespace corvane {

// What a live chat session is doing now; announced by the session registry.
enum class ChatActivityState { idle, processing, waitingForPermission, completed };

inline QString toString(ChatActivityState state)
{
    switch (state) {
    case ChatActivityState::idle:
        return QStringLiteral("idle");
    case ChatActivityState::processing:
        return QStringLiteral("processing");
    case ChatActivityState::waitingForPermission:
        return QStringLiteral("waitingForPermission");
    case ChatActivityState::completed:
        return QStringLiteral("completed");
    }
    return QStringLiteral("idle");
}

} // namespace corvane

Q_DECLARE_METATYPE(corvane::ChatActivityState)
