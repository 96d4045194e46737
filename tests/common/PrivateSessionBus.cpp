/*
 * Runs a private dbus-daemon and puts a fake settings portal on it. The constructor reads the
 * daemon's address, and server() and client() then hand out named connections to it. publishOn()
 * must come before change(), because it stores the server connection that the signal is sent
 * through.
 */
#include "PrivateSessionBus.h"

#include "TestSupport.h"

#include <QDBusError>

namespace corvane::test {

PrivateSessionBus::PrivateSessionBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address" });
    // Returning here leaves the address empty, which makes isRunning() false.
    if (!m_daemon.waitForStarted() || !waitUntil([&] { return m_daemon.canReadLine(); }))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Qt keeps connections by name for the whole process, so each bus needs fresh names: the first
    // gets "private-bus-server-1", the next "private-bus-server-2". A repeated name would return
    // the earlier bus's connection.
    static int counter = 0;
    ++counter;
    m_serverName = QStringLiteral("private-bus-server-%1").arg(counter);
    m_clientName = QStringLiteral("private-bus-client-%1").arg(counter);
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(m_serverName);
    QDBusConnection::disconnectFromBus(m_clientName);
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}

QDBusConnection PrivateSessionBus::server() const
{
    return QDBusConnection::connectToBus(m_address, m_serverName);
}

QDBusConnection PrivateSessionBus::client() const
{
    return QDBusConnection::connectToBus(m_address, m_clientName);
}

bool PrivateSessionBus::publish(const QString &service, const QString &path, QObject *object) const
{
    // The object goes on the connection before the service name is claimed, so whoever sees the
    // name appear can already reach the object.
    return server().registerObject(path, object,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && server().registerService(service);
}

bool FakeAppearancePortal::publishOn(const PrivateSessionBus &bus)
{
    m_connection = bus.server();
    return bus.publish(QStringLiteral("org.freedesktop.portal.Desktop"),
                       QStringLiteral("/org/freedesktop/portal/desktop"), this);
}

void FakeAppearancePortal::change(const QVariant &newValue)
{
    value = newValue;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    // The signal carries the value in one variant, unlike the reply of Read(), which nests two.
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(newValue));
    m_connection.send(signal);
}

QDBusVariant FakeAppearancePortal::Read(const QString &nameSpace, const QString &key)
{
    ++reads;
    if (silent) {
        // Without this, Qt would send the empty return value below as the answer.
        setDelayedReply(true);
        m_unanswered.append(message());
        return {};
    }
    if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("no such setting"));
        return {};
    }
    // The portal wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
}

} // namespace corvane::test
