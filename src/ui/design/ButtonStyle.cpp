/*
 * Resolves a button style's tone or tint into a concrete colour for one set of DesignColors. Both
 * fill methods share systemTone for the named tones and differ in how a tinted tone uses its
 * opacity. Results are computed on each call and not stored, so new DesignColors need a new call.
 */
#include "ui/design/ButtonStyle.h"

namespace corvane::design {

namespace {
QColor systemTone(FilledTone::Kind kind, const DesignColors &colors)
{
    switch (kind) {
    case FilledTone::Kind::blue:
        return colors.blue;
    case FilledTone::Kind::red:
        return colors.red;
    case FilledTone::Kind::purple:
        return colors.purple;
    case FilledTone::Kind::teal:
        return colors.teal;
    case FilledTone::Kind::green:
        return colors.green;
    case FilledTone::Kind::orange:
        return colors.orange;
    case FilledTone::Kind::custom:
    case FilledTone::Kind::tinted:
        break;
    }
    // Both callers handle custom and tinted themselves, so this is a fallback; blue is also
    // FilledTone's default kind.
    return colors.blue;
}
} // namespace

QColor FilledTone::fillColor(const DesignColors &colors) const
{
    switch (kind) {
    case Kind::custom:
        return color;
    case Kind::tinted:
        // A colour with alpha 0.5 and opacity 0.5 comes out at 0.25 here, but at 0.5 from nsColor.
        return scaledAlpha(color, opacity);
    default:
        return systemTone(kind, colors);
    }
}

QColor FilledTone::nsColor(const DesignColors &colors) const
{
    switch (kind) {
    case Kind::custom:
        return color;
    case Kind::tinted:
        return withAlpha(color, opacity);
    default:
        return systemTone(kind, colors);
    }
}

QColor ToolbarTint::contentColor(const DesignColors &colors) const
{
    switch (kind) {
    case Kind::custom:
        return color;
    case Kind::primary:
        return colors.primary;
    case Kind::secondary:
        return colors.secondary;
    case Kind::destructive:
        return withAlpha(colors.red, Alpha::destructive);
    }
    return colors.primary;
}

} // namespace corvane::design
