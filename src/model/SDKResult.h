#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The summary of one finished turn of the `claude` tool.
struct SDKResult {
    QString text;
    double cost = 0; // US dollars
    bool isError = false;
    QString subtype;
    double durationMs = 0;
    qint64 numTurns = 0;
    std::optional<QJsonObject> usage;
    std::optional<QJsonObject> modelUsage;
    QStringList errors;
    QList<QJsonObject> permissionDenials;
    bool interrupted = false; // the user interrupted the turn

    // Fills the fields from a "result" event; keys that are absent or of another JSON type give
    // the defaults, and an absent or empty "result" gives the text accumulated during the turn.
    // Usage per model is read under "modelUsage" (the tool's own key) or "model_usage".
    // `resultText`: the "result" text, when the caller has read it already.
    static SDKResult fromResultEvent(const QJsonObject &event, const QString &accumulatedText,
                                     const std::optional<QString> &resultText = std::nullopt);
};

} // namespace corvane
