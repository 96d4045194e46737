#pragma once

#include <QString>

namespace corvane {

// The tools pass a model service's error on as they got it: "API Error: 400 {json}" (claude),
// "unexpected status 400 Bad Request: {json}" or the JSON body alone (codex).
struct ServiceErrorText {
    // The service's own message and its status ("prompt is too long (HTTP 400)") for such a
    // text; any other text as it is.
    static QString readable(const QString &text);
};

} // namespace corvane
