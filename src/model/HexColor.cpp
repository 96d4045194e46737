#include "model/HexColor.h"

#include <cmath>

namespace corvane {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QColor> colorFromHex(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    // Six user-perceived characters; anything that is not six code units (a combining mark, a
    // surrogate pair) cannot be six hexadecimal digits either.
    if (digits.size() != 6)
        return std::nullopt;

    // A leading sign is accepted as the standard integer conversion does: "+" always, "-" only
    // when the value is zero.
    int start = 0;
    bool negative = false;
    if (digits.at(0) == QLatin1Char('+')) {
        start = 1;
    } else if (digits.at(0) == QLatin1Char('-')) {
        start = 1;
        negative = true;
    }
    quint64 value = 0;
    for (int i = start; i < digits.size(); ++i) {
        const int d = hexDigit(digits.at(i));
        if (d < 0)
            return std::nullopt;
        value = value * 16 + quint64(d);
    }
    if (negative && value != 0)
        return std::nullopt;

    const double red = double((value >> 16) & 0xFF) / 255.0;
    const double green = double((value >> 8) & 0xFF) / 255.0;
    const double blue = double(value & 0xFF) / 255.0;
    return QColor::fromRgbF(red, green, blue, 1.0);
}

std::optional<QString> toHex(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // Extended sRGB keeps components outside 0...1 unclamped; everything else converts to sRGB.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    double r = 0, g = 0, b = 0;
    rgb.getRgbF(&r, &g, &b);
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
        return std::nullopt;
    return QString::asprintf("%02X%02X%02X", unsigned(int(r * 255.0)), unsigned(int(g * 255.0)),
                             unsigned(int(b * 255.0)));
}

} // namespace corvane
