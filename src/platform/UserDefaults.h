#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace corvane {

// Typed key/value defaults over QSettings, kept in a JSON file so value types survive a round trip
// (a Boolean stays a Boolean, 30 stays a number). Registered defaults answer for absent keys.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The user's defaults: organisation and application "Corvane".
    UserDefaults();
    // A private file (tests).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults() override;

    static UserDefaults &standard();
    // Replaces the standard instance (tests); pass nullptr to restore the user's defaults.
    static void setStandard(UserDefaults *defaults);

    void registerDefaults(const QVariantMap &defaults);

    bool contains(const QString &key) const; // stored, not registered
    QVariant value(const QString &key) const;  // stored, else registered, else invalid
    QVariant storedValue(const QString &key) const;

    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 intValue(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    QStringList stringListValue(const QString &key) const;
    QVariantMap mapValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void sync();

    QString fileName() const;

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void makePrivate();

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace corvane
