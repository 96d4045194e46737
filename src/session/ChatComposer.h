#pragma once

#include "platform/WeakRef.h"

#include <QString>
#include <optional>

namespace corvane {

// What the session decides for the chat's composer: locked with a status line, or open.
struct ComposerStatus {
    bool locked = true;
    std::optional<QString> statusText;
    bool isWaitingForResponse = false;

    bool operator==(const ComposerStatus &) const = default;
};

// The composer view of a chat, implemented by the chat view; the session drives its lock, its
// status line and its send/stop control.
class ChatComposer : public WeakTarget
{
public:
    virtual void setLocked(bool locked, const std::optional<QString> &statusText) = 0;
    virtual void setWaitingForResponse(bool waiting) = 0;
    virtual void updateSendButton() = 0;
};

} // namespace corvane
