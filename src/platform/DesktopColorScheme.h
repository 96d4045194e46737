#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace corvane {

// The desktop's light or dark preference, from the XDG desktop portal's setting
// "org.freedesktop.appearance" / "color-scheme" on the session bus. The first read is asynchronous
// with a short time limit, so nobody waits for a portal that is missing or slow; later changes
// arrive through the portal's "SettingChanged" signal. Anything unexpected (no bus, no portal, an
// unknown value, a wrong type, no answer) is logged and counts as no preference.
class DesktopColorScheme : public QObject
{
    Q_OBJECT
public:
    enum class Preference { none, dark, light };

    static constexpr int defaultTimeoutMs = 2000;

    explicit DesktopColorScheme(QDBusConnection connection, int timeoutMs = defaultTimeoutMs,
                                QObject *parent = nullptr);

    Preference preference() const { return m_preference; }
    // The first read has ended: answered, failed or timed out.
    bool isSettled() const { return m_settled; }

    // The portal's raw value: 1 prefers dark, 2 prefers light, 0 and anything else none.
    static Preference fromValue(const QVariant &value, QString *problem = nullptr);

Q_SIGNALS:
    void preferenceChanged(corvane::DesktopColorScheme::Preference preference);
    void settled();

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(int timeoutMs);
    void take(const QVariant &value);
    void settle();

    QDBusConnection m_connection;
    Preference m_preference = Preference::none;
    bool m_settled = false;
    bool m_changedBeforeAnswer = false;
};

} // namespace corvane
