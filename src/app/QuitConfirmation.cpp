#include "app/QuitConfirmation.h"

#include "platform/Log.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/foundation/RenderObserver.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

namespace {

struct UnsavedChats {
    QStringList names;
    QString reason;
    bool anotherProgram = false;
    QList<QPointer<ChatSession>> sessions;
};

// Read under observation: a save that lands, or fails anew, is heard of.
UnsavedChats unsavedChats()
{
    UnsavedChats unsaved;
    for (const auto &[chatId, session] : SessionManager::shared().allSessions()) {
        if (!session || !session->saveFailure())
            continue;
        unsaved.names << session->chatName();
        unsaved.reason = *session->saveFailure();
        unsaved.anotherProgram = session->saveWaitsForAnotherProgram();
        unsaved.sessions << session;
    }
    return unsaved;
}

void describe(QMessageBox &box, const UnsavedChats &unsaved)
{
    box.setText(unsaved.names.size() == 1
                    ? QObject::tr("\"%1\" has text that could not be saved").arg(unsaved.names.first())
                    : QObject::tr("%1 chats have text that could not be saved").arg(unsaved.names.size()));
    box.setInformativeText(
        unsaved.anotherProgram
            ? QObject::tr("Couldn't save: %1. If you quit now, that text is lost. Keep Corvane open: it is "
                          "saved as soon as the other program lets go.")
                  .arg(unsaved.reason)
            : QObject::tr("Couldn't save: %1. If you quit now, that text is lost. Keep Corvane open, make room, "
                          "and quit again to save it first.")
                  .arg(unsaved.reason));
}

} // namespace

bool confirmQuitWithUnsavedChats()
{
    for (const auto &[chatId, session] : SessionManager::shared().allSessions())
        if (session && session->saveFailure())
            session->flushSave();
    if (unsavedChats().names.isEmpty())
        return true;
    clog("AppDelegate") << "Quitting with" << unsavedChats().names.size() << "chat(s) that could not be saved";

    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    QPushButton *quit = box.addButton(QObject::tr("Quit Anyway"), QMessageBox::DestructiveRole);
    box.addButton(QObject::tr("Keep Open"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(&box);

    // The question follows the work while it is asked: a save that lands (the other program let
    // go, room came back) takes its chat out of it, and once nothing is left unsaved the quit goes
    // on as asked.
    bool everythingSaved = false;
    ui::RenderObserver *observer = nullptr;
    observer = new ui::RenderObserver(&box, [&] {
        const UnsavedChats unsaved = unsavedChats();
        // A chat closed meanwhile wrote what it had as it closed: it is asked about no more.
        for (const QPointer<ChatSession> &session : unsaved.sessions)
            QObject::connect(session, &QObject::destroyed, observer, &ui::RenderObserver::scheduleRender,
                             Qt::UniqueConnection);
        if (unsaved.names.isEmpty()) {
            everythingSaved = true;
            clog("AppDelegate") << "Everything was saved while quitting asked; quitting";
            box.done(0);
            return;
        }
        describe(box, unsaved);
    });
    observer->render();
    if (!everythingSaved)
        box.exec();
    return everythingSaved || box.clickedButton() == quit;
}

} // namespace corvane
