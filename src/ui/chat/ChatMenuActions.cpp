/*
 * Carries out the chat menu's choices against the store, the clipboard and two dialogs. Both
 * dialogs are opened without blocking, so the functions that open them return at once and the
 * outcome arrives later through signal connections. A rename runs from the dialog's signal into
 * applyRename, which changes the record, saves the context and then notifies. A fork ends with
 * forkCreated, which leaves opening the chat to the receiver.
 */
#include "ui/chat/ChatMenuActions.h"

#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContext.h"
#include "session/SessionManager.h"
#include "ui/chat/RenameChatDialog.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QWidget>

namespace corvane::ui {

ChatMenuActions::ChatMenuActions(store::ModelContext &context, NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_center(center)
{
}

RenameChatDialog *ChatMenuActions::renameChat(const store::Ref<Chat> &chat, QWidget *view)
{
    if (!chat || !view || !view->window())
        return nullptr;
    auto *dialog = new RenameChatDialog(chat->name(), view->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is not owned by this object and can still be open after it is gone, so the
    // pointer is checked before the context and the notification center are used.
    const QPointer<ChatMenuActions> self(this);
    connect(dialog, &RenameChatDialog::renamed, dialog, [self, chat](const QString &name) {
        if (self)
            applyRename(chat, name, self->m_context, self->m_center);
    });
    dialog->open();
    return dialog;
}

bool ChatMenuActions::applyRename(const store::Ref<Chat> &chat, const QString &name, store::ModelContext &context,
                                  NotificationCenter &center)
{
    // "  Plan  " is stored as "Plan", while "   " trims to nothing and is refused.
    const QString trimmed = name.trimmed();
    if (!chat || trimmed.isEmpty())
        return false;
    chat->setName(trimmed);
    // A failed save is only logged: the record already carries the new name, so the notification
    // still goes out and the result is still true.
    try {
        context.save();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[ChatVC] Saving the renamed chat failed: ")
                + QString::fromUtf8(error.what());
    }
    center.post(QString::fromLatin1(SessionManager::chatDidRename), { { QStringLiteral("chatId"), chat->id() } });
    return true;
}

void ChatMenuActions::copySessionId(const store::Ref<Chat> &chat)
{
    if (!chat || !chat->claudeSessionId())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*chat->claudeSessionId());
}

QWidget *ChatMenuActions::showNewChatSheet(WorkspaceCreationMode mode, const store::Ref<Chat> &chat, QWidget *view)
{
    // Each step passes a null on, so the one project check below also covers a missing chat or
    // workspace.
    const store::Ref<Workspace> workspace = chat ? chat->workspace() : nullptr;
    const store::Ref<Project> project = workspace ? workspace->project() : nullptr;
    if (!project || !view)
        return nullptr;
    auto *sheet = new NewChatSheetView(NewChatSheetModel::create(project, mode), view->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ChatMenuActions> self(this);
    const QPointer<NewChatSheetView> guard(sheet);
    // Heard from the model, which outlives the sheet: a finished creation is always handed on.
    connect(sheet->sharedModel().get(), &NewChatSheetModel::onCreateChat, this,
            [self, guard, project](const store::Ref<Chat> &created) {
                if (guard)
                    guard->close();
                if (self)
                    emit self->forkCreated(created, project);
            });
    connect(sheet, &NewChatSheetView::onCancel, sheet, [guard] {
        if (guard)
            guard->close();
    });
    sheet->open();
    return sheet;
}

} // namespace corvane::ui
