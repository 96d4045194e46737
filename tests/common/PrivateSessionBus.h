#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QVariant>

namespace corvane::test {

// A session bus of the test's own (a private dbus-daemon): no desktop services on it but the
// fakes a test publishes. `server()` is the fakes' connection, `client()` the code's.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QDBusConnection server() const;
    QDBusConnection client() const;
    // Publishes `object` under `service` at `path` on the server connection.
    bool publish(const QString &service, const QString &path, QObject *object) const;

private:
    QProcess m_daemon;
    QString m_address, m_serverName, m_clientName;
};

// The desktop portal's settings interface, answering "org.freedesktop.appearance" /
// "color-scheme" with `value`. Silent: the call is taken and never answered.
class FakeAppearancePortal
    : public QObject
    , protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value;
    bool silent = false;
    int reads = 0;

    bool publishOn(const PrivateSessionBus &bus);
    // Announces a new color scheme on the bus, as the portal does when the desktop switches.
    void change(const QVariant &newValue);

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key);

private:
    QDBusConnection m_connection { QString() };
    QList<QDBusMessage> m_unanswered;
};

} // namespace corvane::test
