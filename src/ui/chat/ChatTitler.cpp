/*
 * Gives a chat with a placeholder name a title made from a turn's text. titleChat notes the chat's
 * name, waits for generateTitle, and lets applyGeneratedTitle write the result only if that name
 * still stands. Other code can change the chat during the wait, so the check has to come after it.
 * The class keeps no state of its own.
 */
#include "ui/chat/ChatTitler.h"

#include "agent/SimpleTitleGenerator.h"
#include "model/Chat.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContext.h"
#include "session/SessionManager.h"

#include <QDebug>
#include <QRegularExpression>

namespace corvane::ui {

namespace {

void log(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[ChatVC] ") + text;
}

} // namespace

bool ChatTitler::isPlaceholderName(const QString &name)
{
    // \A and \z tie the match to the whole name: "Chat 12" fits, while "Chat 12 notes" or "Chat
    // 12" with a trailing newline does not.
    static const QRegularExpression numbered(QStringLiteral("\\AChat [0-9]+\\z"));
    return name == QLatin1String("New Chat") || numbered.match(name).hasMatch();
}

bool ChatTitler::wantsTitle(const store::Ref<Chat> &chat)
{
    return chat && isPlaceholderName(chat->name());
}

QString ChatTitler::titleSource(const QString &text, int attachmentCount)
{
    if (!text.isEmpty())
        return text;
    return QStringLiteral("Attached %1 file(s)").arg(attachmentCount);
}

QCoro::Task<QString> ChatTitler::generateTitle(QString text, TitleGeneratorService model)
{
    // Titles come from the user's words: the lines give their length, never the text.
    if (model.isAvailable()) {
        // Filled by either handler, so both kinds of failure meet at one log line and go on to the
        // fallback instead of leaving the coroutine.
        std::optional<QString> failure;
        try {
            const QString title = co_await model.generateTitle(text);
            log(QStringLiteral("Generated title with the language model (%1 chars)").arg(title.size()));
            co_return title;
        } catch (const LanguageModelError &error) {
            failure = error.errorDescription();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        log(QStringLiteral("Language model failed: %1, using fallback").arg(*failure));
    } else {
        log(QStringLiteral("No on-device language model, using fallback"));
    }
    const QString title = SimpleTitleGenerator::fallbackTitle(text);
    log(QStringLiteral("Generated title with fallback (%1 chars)").arg(title.size()));
    co_return title;
}

bool ChatTitler::applyGeneratedTitle(const QString &title, const store::Ref<Chat> &chat,
                                     const QString &nameWhenStarted, store::ModelContext &context,
                                     NotificationCenter &center)
{
    if (!chat || chat->isDeleted() || chat->name() != nameWhenStarted) {
        log(QStringLiteral("Chat was renamed meanwhile; generated title dropped"));
        return false;
    }
    chat->setName(title);
    // A failed save does not undo the new name: the notification is still posted and the result is
    // still true.
    try {
        context.save();
    } catch (const std::exception &error) {
        log(QStringLiteral("Saving the chat title failed: ") + QString::fromUtf8(error.what()));
    }
    center.post(QString::fromLatin1(SessionManager::chatDidRename), { { QStringLiteral("chatId"), chat->id() } });
    log(QStringLiteral("Updated chat title"));
    return true;
}

QCoro::Task<bool> ChatTitler::titleChat(QString text, store::Ref<Chat> chat, store::ModelContext &context,
                                        NotificationCenter &center, TitleGeneratorService model)
{
    if (!chat)
        co_return false;
    // Copied before the wait. Read afterwards, it would equal the current name every time and a
    // rename would be overwritten.
    const QString nameWhenStarted = chat->name();
    const QString title = co_await generateTitle(std::move(text), std::move(model));
    co_return applyGeneratedTitle(title, chat, nameWhenStarted, context, center);
}

} // namespace corvane::ui
