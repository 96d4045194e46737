/*
 * Shows an archived chat's transcript in its own window and keeps it in step with the stored
 * record. show() reuses an open window with the same chat id or builds one; the constructor lays
 * out the header and the list, then gives each a render observer whose callback reads the chat.
 * Restore passes the id to the preferences host, while Delete goes through a question, the
 * m_deleting latch and a coroutine. The record can be deleted while the window is up, so the code
 * tests isDeleted() before reading its fields and acts on the copied m_chatId.
 */
#include "ui/preferences/ArchivedChatWindowController.h"

#include "git/WorkspaceArchiveService.h"
#include "model/Message.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/transcript/ReadOnlyMessageList.h"
#include "ui/windows/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr QSize windowSize(640, 720);
constexpr QSize minimumWindowSize(420, 320);

// The arguments are taken by value so that they live in the coroutine through the wait. The
// controller is held weakly because it may be gone by the time the deletion finishes, and then
// there is no window left to close.
QCoro::Task<> deleteChat(QPointer<ArchivedChatWindowController> controller, QUuid chatId,
                         std::shared_ptr<store::ModelContainer> container)
{
    co_await WorkspaceArchiveService::deleteChatPermanently(chatId, std::move(container));
    if (controller && controller->window())
        controller->window()->close();
}

} // namespace

ArchivedChatWindowController *ArchivedChatWindowController::show(const store::Ref<Chat> &chat)
{
    if (!chat)
        return nullptr;
    // Windows are matched by chat id, so it does not matter which reference to the chat the caller
    // holds.
    for (ArchivedChatWindowController *open : openControllers()) {
        if (open->m_chatId == chat->id()) {
            open->bringForward();
            return open;
        }
    }
    auto *controller = new ArchivedChatWindowController(chat);
    // Only a new window is centred; a reused one is just brought forward.
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

QList<ArchivedChatWindowController *> ArchivedChatWindowController::openControllers()
{
    return openControllersOf<ArchivedChatWindowController>();
}

// The chat must not be null, as its id is read in the initialiser list; show() checks this before
// it gets here.
ArchivedChatWindowController::ArchivedChatWindowController(const store::Ref<Chat> &chat)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<ArchivedChatWindowController>())
    , m_chat(chat)
    , m_chatId(chat->id())
{
    QWidget *root = window();
    root->setObjectName(QStringLiteral("archivedChatWindow"));
    root->resize(windowSize);
    root->setMinimumSize(minimumWindowSize);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header
        = new design::VisualEffectBackground(design::VisualEffectBackground::Material::headerView, root);
    header->setObjectName(QStringLiteral("archivedChatHeader"));
    header->setFixedHeight(design::Size::paneHeaderHeight);
    m_header = header;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(windowstyle::edge, 0, windowstyle::edge, 0);
    headerLayout->setSpacing(8);
    m_title = preferences::textLabel(QString(), 15, QFont::DemiBold, false, header);
    m_title->setObjectName(QStringLiteral("archivedChatTitle"));
    m_title->setWordWrap(false);
    m_title->setMinimumWidth(0);
    // With the Ignored policy the layout does not count the label's text width, so a long name is
    // cut off instead of forcing the window wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerLayout->addWidget(m_title, 1);
    m_restore = new QPushButton(tr("Restore"), header);
    m_restore->setObjectName(QStringLiteral("archivedChatRestore"));
    m_delete = new QPushButton(tr("Delete"), header);
    m_delete->setObjectName(QStringLiteral("archivedChatDelete"));
    for (QPushButton *button : { m_restore, m_delete }) {
        button->setAutoDefault(false);
        headerLayout->addWidget(button);
    }
    layout->addWidget(header);
    layout->addWidget(preferences::dividerLine(root));

    m_list = new transcript::ReadOnlyMessageList(root);
    m_list->setObjectName(QStringLiteral("archivedChatTranscript"));
    layout->addWidget(m_list, 1);

    connect(m_restore, &QPushButton::clicked, this, &ArchivedChatWindowController::restoreClicked);
    connect(m_delete, &QPushButton::clicked, this, &ArchivedChatWindowController::deleteClicked);

    // The header and the transcript each have their own observer. The first render() calls come
    // last because the callbacks write to the title and the list, which must exist by then.
    m_headerRenderer = new ui::RenderObserver(root, [this] { renderHeader(); });
    m_listRenderer = new ui::RenderObserver(m_list, [this] { renderMessages(); });
    m_headerRenderer->render();
    m_listRenderer->render();
}

// Deletion is tested before status, so a deleted record's status is not read. When the chat has
// left the archive the title keeps its last text until the queued close runs.
void ArchivedChatWindowController::renderHeader()
{
    // The window is about an archived chat: once it is gone or back in use, so is the window.
    if (m_chat->isDeleted() || m_chat->statusRaw() != QLatin1String("archived")) {
        closeSoon();
        return;
    }
    const QString name = m_chat->name();
    m_title->setText(name);
    window()->setWindowTitle(name);
}

// A deleted chat leaves the last transcript standing; closing the window is left to
// renderHeader().
void ArchivedChatWindowController::renderMessages()
{
    if (m_chat->isDeleted())
        return;
    std::vector<store::Ref<Message>> messages;
    for (const auto &message : m_chat->messages())
        messages.push_back(message);
    // The sort is stable, so messages with equal timestamps keep the order the chat gives them:
    // stamps 5, 3, 5 become 3 and then the two 5s as they were.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    m_list->setMessages(messages);
}

void ArchivedChatWindowController::closeSoon()
{
    // Not from inside the store's change delivery: the window goes in the next turn.
    QPointer<QWidget> shown = window();
    // Two things can end before the queued call runs: the weak pointer covers the window, and
    // passing this as the context object drops the call if the controller is destroyed.
    QMetaObject::invokeMethod(
        this,
        [shown] {
            if (shown)
                shown->close();
        },
        Qt::QueuedConnection);
}

// Works from the copied id, so the record is not read here, and closes the window itself without
// waiting for renderHeader() to see the status change.
void ArchivedChatWindowController::restoreClicked()
{
    if (PreferencesHost *host = PreferencesHost::installed())
        host->restoreAndNavigateToChat(m_chatId);
    if (window())
        window()->close();
}

void ArchivedChatWindowController::deleteClicked()
{
    if (!window() || m_deleting)
        return;
    QPointer<ArchivedChatWindowController> self(this);
    // The question does not block, so the answer arrives later through the callback, and the weak
    // self covers a controller destroyed in the meantime. A chat that is already deleted is asked
    // about with an empty name instead of being read.
    askPermanentDeletion(ArchivedItemsPane::Kind::chats, m_chat->isDeleted() ? QString() : m_chat->name(),
                         window(), [self] {
                             if (self)
                                 self->deleteConfirmed();
                         });
}

// Repeats the m_deleting test of deleteClicked(), because time passes between the question and the
// answer.
void ArchivedChatWindowController::deleteConfirmed()
{
    PreferencesHost *host = PreferencesHost::installed();
    auto container = host ? host->modelContainer() : nullptr;
    // Without the application's store nothing is deleted and the window stays.
    if (!container || m_deleting)
        return;
    // Nothing sets this back: deleteChat() closes the window once its wait is over, so both
    // buttons stay off until then.
    m_deleting = true;
    m_restore->setEnabled(false);
    m_delete->setEnabled(false);
    deleteChat(this, m_chatId, std::move(container));
}

} // namespace corvane
