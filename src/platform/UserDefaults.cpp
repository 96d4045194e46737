/*
 * Stores settings as one JSON file through QSettings, with a custom format that converts between
 * QVariants and JSON. The typed getters go through `value`, which looks in the stored settings
 * first and then in the defaults registered in memory. `set` and `remove` sync at once and then
 * emit `valueChanged`. `standard` gives the process-wide instance, unless `setStandard` has put
 * another in its place.
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace corvane {

namespace {

// Byte data has no JSON form; it is wrapped in a one-key object.
const QString kBytesKey = QStringLiteral("$base64");

// Recursive, so bytes nested in maps and lists are wrapped too; the bytes "hi" become {"$base64":
// "aGk="}. String lists are read back as variant lists, which `stringListValue` turns into strings
// again.
QJsonValue toJson(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesKey, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant &e : v.toList())
            a.append(toJson(e));
        return a;
    }
    default:
        return QJsonValue::fromVariant(v);
    }
}

QVariant fromJson(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // This shape is reserved: a map with that sole key comes back as bytes.
        if (o.size() == 1 && o.contains(kBytesKey))
            return QByteArray::fromBase64(o.value(kBytesKey).toString().toLatin1());
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), fromJson(it.value()));
        return m;
    }
    if (v.isArray()) {
        QVariantList l;
        for (const QJsonValue &e : v.toArray())
            l.append(fromJson(e));
        return l;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        const qint64 i = qint64(d);
        // JSON numbers arrive here as doubles. Whole ones up to 2^53 either way, where a double
        // still holds each integer exactly, become qint64: 3 gives an integer, while 2.5 stays a
        // double.
        if (double(i) == d && d >= -9007199254740992.0 && d <= 9007199254740992.0)
            return QVariant::fromValue<qint64>(i);
        return d;
    }
    return v.toVariant();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // A new or blank file counts as empty settings; returning false makes QSettings report a
    // format error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    // Registered once, as each call to `registerFormat` takes up another of QSettings' few custom
    // formats.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QMutex g_standardMutex;
UserDefaults *g_override = nullptr;

} // namespace

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope, QStringLiteral("Corvane"),
                                             QStringLiteral("Corvane")))
{
    PrivateFiles::makeFolder(QFileInfo(m_settings->fileName()).absolutePath());
    makePrivate();
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
    makePrivate();
}

void UserDefaults::makePrivate()
{
    // An owner-only file stays so: QSettings rewrites it with the mode it finds.
    if (!PrivateFiles::restrictFile(m_settings->fileName(), true))
        clog("Defaults") << "The settings file" << m_settings->fileName() << "could not be made private";
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    // The lock covers the choice and first construction of the instance, not later use of the
    // returned reference.
    QMutexLocker lock(&g_standardMutex);
    if (g_override)
        return *g_override;
    static UserDefaults *defaults = new UserDefaults();
    return *defaults;
}

void UserDefaults::setStandard(UserDefaults *defaults)
{
    QMutexLocker lock(&g_standardMutex);
    // Not owned: the caller keeps it alive while it is in place. Null brings the ordinary instance
    // back.
    g_override = defaults;
}

// Merges into earlier defaults, the later value winning for the same key; nothing is written to
// the file.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::storedValue(const QString &key) const
{
    return m_settings->value(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    // Presence decides, not content: a stored false or empty string still hides the registered
    // default.
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

qint64 UserDefaults::intValue(const QString &key, qint64 fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    // A value that does not convert, such as "abc", gives the fallback just like a missing key.
    const qint64 i = v.toLongLong(&ok);
    return ok ? i : fallback;
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

QString UserDefaults::stringValue(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QStringList UserDefaults::stringListValue(const QString &key) const
{
    return value(key).toStringList();
}

QVariantMap UserDefaults::mapValue(const QString &key) const
{
    return value(key).toMap();
}

QByteArray UserDefaults::dataValue(const QString &key) const
{
    return value(key).toByteArray();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_settings->setValue(key, value);
    // Synced before the signal, which is emitted even when the value is the same as before.
    m_settings->sync();
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    // QSettings also removes the keys below this one ("a" takes "a/b" along), yet the signal names
    // just `key`. Later reads through `value` get the registered default.
    m_settings->remove(key);
    m_settings->sync();
    Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

} // namespace corvane
