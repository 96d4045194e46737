#pragma once

#include <QDBusConnection>

#include <functional>

class QObject;

namespace corvane {

// Gets the session bus on a worker thread and then calls `ready` with it on `context`'s thread,
// unless `context` is gone by then. The first connection can take long (libdbus may start a bus
// when none is known), and nothing on the main thread waits for it.
void whenSessionBusReady(QObject *context, std::function<void(QDBusConnection)> ready);

} // namespace corvane
