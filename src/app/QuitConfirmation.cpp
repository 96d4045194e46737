#include "app/QuitConfirmation.h"

#include "platform/Log.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

bool confirmQuitWithUnsavedChats()
{
    QStringList names;
    QString reason;
    bool anotherProgram = false;
    for (const auto &[chatId, session] : SessionManager::shared().allSessions()) {
        if (!session || !session->saveFailure())
            continue;
        session->flushSave();
        if (!session || !session->saveFailure())
            continue;
        names << session->chatName();
        reason = *session->saveFailure();
        anotherProgram = session->saveWaitsForAnotherProgram();
    }
    if (names.isEmpty())
        return true;
    clog("AppDelegate") << "Quitting with" << names.size() << "chat(s) that could not be saved";

    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(names.size() == 1
                    ? QObject::tr("\"%1\" has text that could not be saved").arg(names.first())
                    : QObject::tr("%1 chats have text that could not be saved").arg(names.size()));
    box.setInformativeText(
        anotherProgram
            ? QObject::tr("Couldn't save: %1. If you quit now, that text is lost. Keep Corvane open: it is "
                          "saved as soon as the other program lets go.")
                  .arg(reason)
            : QObject::tr("Couldn't save: %1. If you quit now, that text is lost. Keep Corvane open, make room, "
                          "and quit again to save it first.")
                  .arg(reason));
    QPushButton *quit = box.addButton(QObject::tr("Quit Anyway"), QMessageBox::DestructiveRole);
    box.addButton(QObject::tr("Keep Open"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(&box);
    box.exec();
    return box.clickedButton() == quit;
}

} // namespace corvane
