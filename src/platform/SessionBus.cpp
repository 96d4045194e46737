#include "platform/SessionBus.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace corvane {

void whenSessionBusReady(QObject *context, std::function<void(QDBusConnection)> ready)
{
    // The answer is posted to an object of the caller's thread that only the answer deletes; the
    // context is checked there, on its own thread.
    auto *receiver = new QObject;
    receiver->moveToThread(context->thread());
    QThreadPool::globalInstance()->start(
        [receiver, context = QPointer<QObject>(context), ready = std::move(ready)]() mutable {
            QDBusConnection bus = QDBusConnection::sessionBus();
            QMetaObject::invokeMethod(
                receiver,
                [receiver, context, ready = std::move(ready), bus] {
                    if (context)
                        ready(bus);
                    delete receiver;
                },
                Qt::QueuedConnection);
        });
}

} // namespace corvane
