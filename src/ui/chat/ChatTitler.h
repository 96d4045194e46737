#pragma once

#include "agent/TitleGeneratorService.h"
#include "platform/store/Record.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {
class Chat;
class NotificationCenter;
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::ui {

// Titles for chats that still carry a placeholder name: made from the first turn's text by a
// language model when one is given, else by the word-based fallback. Main thread only.
class ChatTitler
{
public:
    ChatTitler() = delete;

    // "New Chat", or "Chat " followed by a number and nothing else.
    static bool isPlaceholderName(const QString &name);
    static bool wantsTitle(const store::Ref<Chat> &chat);
    // What a turn is titled from: its text, or for attachments alone "Attached N file(s)".
    static QString titleSource(const QString &text, int attachmentCount);

    // The title for a text; `model` is asked first when it has a model, the fallback otherwise
    // and when the model fails. Never empty.
    static QCoro::Task<QString> generateTitle(QString text, TitleGeneratorService model);

    // Applies a title made for a chat that was named `nameWhenStarted`: only while it still has
    // that name (a rename meanwhile wins). Saves (a failure is logged), posts "chatDidRename"
    // with "chatId". Returns whether the chat was renamed; the caller then refreshes its tabs.
    static bool applyGeneratedTitle(const QString &title, const store::Ref<Chat> &chat,
                                    const QString &nameWhenStarted, store::ModelContext &context,
                                    NotificationCenter &center);

    // The whole title task for one turn: generate, then apply. `context` must outlive the task.
    static QCoro::Task<bool> titleChat(QString text, store::Ref<Chat> chat, store::ModelContext &context,
                                       NotificationCenter &center, TitleGeneratorService model);
};

} // namespace corvane::ui
