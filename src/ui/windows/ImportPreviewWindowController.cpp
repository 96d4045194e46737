/*
 * Runs the preview window: it reads a session's messages in the background, feeds them to an
 * ImportPreviewView and passes the session to a handler when the user imports it. open is the way
 * in and reuses a window already showing the same session id. The constructor wires the view's
 * signals and starts the first, shortened read; Show All starts a second, unlimited one. Both
 * reads are coroutines that may outlive the window, so they check for it before using any member
 * again.
 */
#include "ui/windows/ImportPreviewWindowController.h"

#include "model/Message.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "session/ImportService.h"
#include "ui/design/KestoNSButton.h"
#include "ui/windows/ImportPreviewView.h"

#include <QVBoxLayout>

namespace corvane {

QList<ImportPreviewWindowController *> ImportPreviewWindowController::openControllers()
{
    return openControllersOf<ImportPreviewWindowController>();
}

ImportPreviewWindowController *ImportPreviewWindowController::open(const ImportableSession &session,
                                                                   Handler onImport,
                                                                   OwnedWindowController *handlerOwner)
{
    // On a match the new onImport and handlerOwner are dropped; the open window goes on with those
    // it was created with.
    for (ImportPreviewWindowController *controller : openControllers()) {
        if (controller->session().id == session.id) {
            controller->bringForward();
            return controller;
        }
    }
    auto *controller = new ImportPreviewWindowController(session, std::move(onImport), handlerOwner);
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

ImportPreviewWindowController::ImportPreviewWindowController(const ImportableSession &session,
                                                             Handler onImport,
                                                             OwnedWindowController *handlerOwner)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<ImportPreviewWindowController>())
    , m_session(session)
    , m_onImport(std::move(onImport))
    , m_handlerOwner(handlerOwner)
    , m_hasOwner(handlerOwner != nullptr)
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("importPreviewWindow"));
    closeOnEscapeAndCtrlW();
    frame->resize(windowSize);
    frame->setMinimumSize(minimumSize);
    // Linux window managers always draw a title bar; it names the session.
    frame->setWindowTitle(leftCharacters(session.firstPrompt, ImportPreviewView::titleLength).simplified());
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ImportPreviewView(session, frame);
    layout->addWidget(m_view);

    connect(m_view, &ImportPreviewView::importClicked, this, &ImportPreviewWindowController::importClicked);
    connect(m_view, &ImportPreviewView::wholeMessagesRequested, this, [this] { loadWholeMessages(); });
    // A closing import window takes its handler with it; the button says so at once.
    if (handlerOwner)
        connect(handlerOwner, &OwnedWindowController::windowWillClose, this,
                [this] { m_view->setImportEnabled(false); });
    // Started last, because the coroutine delivers its result to m_view.
    loadMessages();
}

bool ImportPreviewWindowController::handlerGone() const
{
    // The QPointer is null both when no owner was given and when the owner has been destroyed;
    // m_hasOwner tells the two apart. Without an owner the handler counts as present. isClosing
    // covers the time between an owner's closing and its destruction.
    return m_hasOwner && (!m_handlerOwner || m_handlerOwner->isClosing());
}

QCoro::Task<> ImportPreviewWindowController::loadMessages()
{
    // The window can be closed and the controller destroyed while the read is suspended; self then
    // turns null, whereas this would dangle.
    QPointer<ImportPreviewWindowController> self(this);
    std::vector<store::Ref<Message>> messages;
    try {
        // Only the beginning of each text is shown: decoding megabytes would keep the preview waiting.
        auto task
            = ImportService::shared().parseMessagesInBackground(m_session, ImportPreviewView::readLength);
        messages = co_await std::move(task);
    } catch (const std::exception &) {
        // An unreadable session reads as one without messages; the empty state says so.
        messages.clear();
    }
    if (self && self->m_view)
        self->m_view->setMessages(messages);
}

QCoro::Task<> ImportPreviewWindowController::loadWholeMessages()
{
    QPointer<ImportPreviewWindowController> self(this);
    std::vector<store::Ref<Message>> messages;
    // Kept apart from the messages, so that a failed read is not mistaken for an empty session.
    // Unlike in loadMessages, the user asked for this read and is told why it failed.
    std::optional<QString> failure;
    try {
        auto task = ImportService::shared().parseMessagesInBackground(m_session);
        messages = co_await std::move(task);
    } catch (...) {
        failure = ImportService::describe(std::current_exception());
    }
    // Checked once for both outcomes, before m_session or m_view is touched.
    if (!self || !self->m_view)
        co_return;
    if (failure) {
        clog("ImportService") << "Cannot read the whole session" << self->m_session.id << ":" << *failure;
        self->m_view->wholeMessagesFailed(*failure);
    } else {
        self->m_view->setWholeMessages(messages);
    }
}

void ImportPreviewWindowController::importClicked()
{
    // The disabled button already stops clicks, but this method is public and can be called
    // directly. The window then stays open, as nothing was imported.
    if (handlerGone())
        return;
    if (m_onImport)
        m_onImport(m_session);
    window()->close();
}

} // namespace corvane
