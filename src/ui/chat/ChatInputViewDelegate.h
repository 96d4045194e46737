#pragma once

#include "platform/WeakRef.h"
#include "model/Attachment.h"
#include "model/PermissionMode.h"

#include <QList>
#include <QString>

namespace corvane {

// The receiver of the composer's four intents (the chat view). Held weakly; main thread only.
class ChatInputViewDelegate : public WeakTarget
{
public:
    // The user sends a turn: the trimmed text (empty when only attachments go) and the
    // attachments in the order added. Returns whether the turn was taken; a turn that was not
    // stays in the composer.
    virtual bool chatInputDidSubmit(const QString &text, const QList<Attachment> &attachments) = 0;
    virtual void chatInputDidRequestStop() = 0;
    virtual void chatInputDidChangePermissionMode(PermissionMode mode) = 0;
    virtual void chatInputDidToggleDictation() = 0;
};

} // namespace corvane
