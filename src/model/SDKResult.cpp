/*
 * Turns a loosely typed JSON event into an SDKResult without ever reporting a failure. Small
 * helpers read one key each and check its JSON type, and fromResultEvent assembles their answers,
 * falling back to a default for each key that does not fit.
 */
#include "model/SDKResult.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

double number(const QJsonObject &event, const char *key)
{
    const QJsonValue value = event.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

qint64 integer(const QJsonObject &event, const char *key)
{
    const QJsonValue value = event.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    // JSON numbers arrive as doubles. The bound lies just under the qint64 limit of about
    // 9.223e18, so the cast cannot overflow: 3.0 gives 3, while 3.5 and 1e19 give 0.
    const double d = value.toDouble();
    // Only whole numbers that fit count as integers.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
        return 0;
    return qint64(d);
}

std::optional<QJsonObject> object(const QJsonObject &event, const char *key)
{
    const QJsonValue value = event.value(QLatin1String(key));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

} // namespace

SDKResult SDKResult::fromResultEvent(const QJsonObject &event, const QString &accumulatedText,
                                     const std::optional<QString> &resultText)
{
    SDKResult result;
    const QJsonValue text = event.value(QLatin1String("result"));
    // The caller's resultText counts only when the event itself holds a string under "result";
    // otherwise the accumulated text is used.
    const QString read = !text.isString() ? QString() : resultText ? *resultText : text.toString();
    result.text = !read.isEmpty() ? read : accumulatedText;
    result.cost = number(event, "total_cost_usd");
    const QJsonValue isError = event.value(QLatin1String("is_error"));
    result.isError = isError.isBool() && isError.toBool();
    const QJsonValue subtype = event.value(QLatin1String("subtype"));
    result.subtype = subtype.isString() ? subtype.toString() : QString();
    result.durationMs = number(event, "duration_ms");
    result.numTurns = integer(event, "num_turns");
    result.usage = object(event, "usage");
    result.modelUsage = object(event, "modelUsage");
    // Also reached when "modelUsage" is present but is not an object.
    if (!result.modelUsage)
        result.modelUsage = object(event, "model_usage");
    // A value that is not an array converts to an empty one, so the loop body is skipped.
    for (const QJsonValue &denial : event.value(QLatin1String("permission_denials")).toArray())
        if (denial.isObject())
            result.permissionDenials.append(denial.toObject());
    for (const QJsonValue &error : event.value(QLatin1String("errors")).toArray())
        if (error.isString())
            result.errors.append(error.toString());
    return result;
}

} // namespace corvane
