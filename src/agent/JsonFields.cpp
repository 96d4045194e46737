/*
 * Reads single members of a QJsonObject with a type check, so that a missing member, a null and a
 * value of another type all end as nullopt or the fallback.
 */
#include "agent/JsonFields.h"

#include <QJsonValue>

#include <climits>

namespace corvane::json {

std::optional<QString> optionalString(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString stringOr(const QJsonObject &object, QLatin1String key, const QString &fallback)
{
    return optionalString(object, key).value_or(fallback);
}

double numberOr(const QJsonObject &object, QLatin1String key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

std::optional<int> integer(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The round trip through qint64 exposes fractions, as 2.5 comes back as 2. 3000000000 survives
    // it but exceeds INT_MAX.
    if (d != double(qint64(d)) || d < INT_MIN || d > INT_MAX)
        return std::nullopt;
    return int(d);
}

} // namespace corvane::json
