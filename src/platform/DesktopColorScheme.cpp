/*
 * Asks the desktop portal once for its color scheme, then follows its change signal, and keeps the
 * outcome as a preference. The reply and the signal both hand their value to take(), which decodes
 * it through fromValue() and emits only when the preference differs from the one held. settle()
 * ends the first read whatever its outcome, and a signal that comes before that end outranks the
 * reply.
 */
#include "platform/DesktopColorScheme.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace corvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant that some portals wrap once more.
QVariant unwrapped(QVariant value)
{
    // A loop, so a value wrapped once, twice or not at all comes out the same.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

const char *nameOf(DesktopColorScheme::Preference preference)
{
    switch (preference) {
    case DesktopColorScheme::Preference::dark:
        return "dark";
    case DesktopColorScheme::Preference::light:
        return "light";
    case DesktopColorScheme::Preference::none:
        break;
    }
    return "no preference";
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection connection, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    if (!m_connection.isConnected()) {
        clog("Appearance") << "No session bus: the desktop's light or dark preference is unknown";
        // Here settled() is emitted inside the constructor, before a caller can connect to it, so
        // callers must look at isSettled() first.
        settle();
        return;
    }
    // Subscribed before the read is sent: a change made between the two would otherwise be missed.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(timeoutMs);
}

DesktopColorScheme::Preference DesktopColorScheme::fromValue(const QVariant &value, QString *problem)
{
    const QVariant plain = unwrapped(value);
    const int type = plain.userType();
    // The type is checked before the conversion, since a string such as "1" would convert to a
    // number and pass as dark.
    if (type != QMetaType::UInt && type != QMetaType::Int) {
        if (problem)
            *problem = QStringLiteral("a value of type %1").arg(QString::fromLatin1(plain.typeName()));
        return Preference::none;
    }
    switch (plain.toLongLong()) {
    case 0:
        return Preference::none;
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        if (problem)
            *problem = QStringLiteral("the unknown value %1").arg(plain.toLongLong());
        return Preference::none;
    }
}

void DesktopColorScheme::read(int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Deleted later, not at once, because the watcher is still emitting this signal.
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            clog("Appearance") << "The desktop portal gave no color scheme:" << reply.error().message();
        } else if (!m_changedBeforeAnswer) {
            // A change signalled meanwhile is newer than this answer.
            take(reply.value().variant());
        }
        // Reached after an error too, and after take(), so the preference is current when
        // settled() is emitted.
        settle();
    });
}

void DesktopColorScheme::onSettingChanged(const QString &nameSpace, const QString &key,
                                          const QDBusVariant &value)
{
    if (nameSpace != kNamespace || key != kKey)
        return;
    // True only for a signal that overtakes the reply; once settled, no reply is left to discard.
    m_changedBeforeAnswer = !m_settled;
    take(value.variant());
}

void DesktopColorScheme::take(const QVariant &value)
{
    QString problem;
    const Preference preference = fromValue(value, &problem);
    if (!problem.isEmpty())
        clog("Appearance").noquote() << "The desktop portal's color scheme is" << problem
                                     << "; following no preference";
    // A value with a problem decodes to none: coming from dark that is a change and is emitted,
    // coming from none it is only logged.
    if (preference == m_preference)
        return;
    m_preference = preference;
    clog("Appearance") << "The desktop prefers" << nameOf(preference);
    Q_EMIT preferenceChanged(preference);
}

void DesktopColorScheme::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    Q_EMIT settled();
}

} // namespace corvane
