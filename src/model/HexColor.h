#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace corvane {

// The one conversion between colours and stored colour texts.
//
// Reads six hexadecimal digits, with or without "#" (every "#" is dropped, surrounding white space
// trimmed); anything else gives no colour. The result is an opaque sRGB colour.
std::optional<QColor> colorFromHex(const QString &text);

// Writes six upper-case hexadecimal digits without "#". Components are truncated, not rounded
// (0.5 gives 7F); opacity is ignored. No value for an invalid colour.
std::optional<QString> toHex(const QColor &color);

} // namespace corvane
