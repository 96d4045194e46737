#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane::json {

// Typed reads of one member of a JSON object: a member of another type counts as absent.
std::optional<QString> optionalString(const QJsonObject &object, QLatin1String key);
QString stringOr(const QJsonObject &object, QLatin1String key, const QString &fallback = {});
double numberOr(const QJsonObject &object, QLatin1String key, double fallback = 0);
// A whole number within int's range; nothing for fractions and anything else.
std::optional<int> integer(const QJsonObject &object, QLatin1String key);

} // namespace corvane::json
