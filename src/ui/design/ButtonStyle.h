#pragma once

#include "ui/design/DesignTokens.h"

#include <QColor>

namespace corvane::design {

enum class HoverButtonSize { tabItem, small, regular, large };

// Side (height, and width when square) of the toolbar look; fixed, never scaled.
constexpr int sideOf(HoverButtonSize size)
{
    return 20 + 4 * int(size);
}

// Base icon point size of the toolbar look; multiplied by the text-size scale.
constexpr qreal iconBaseOf(HoverButtonSize size)
{
    return 10 + 2 * int(size);
}

// Fill colour of the filled look.
struct FilledTone {
    enum class Kind { custom, tinted, blue, red, purple, teal, green, orange };
    Kind kind = Kind::blue;
    QColor color;
    qreal opacity = 1.0;

    static FilledTone custom(const QColor &c) { return { Kind::custom, c, 1.0 }; }
    static FilledTone tinted(const QColor &c, qreal opacity) { return { Kind::tinted, c, opacity }; }
    static FilledTone blue() { return { Kind::blue, {}, 1.0 }; }
    static FilledTone red() { return { Kind::red, {}, 1.0 }; }
    static FilledTone purple() { return { Kind::purple, {}, 1.0 }; }
    static FilledTone teal() { return { Kind::teal, {}, 1.0 }; }
    static FilledTone green() { return { Kind::green, {}, 1.0 }; }
    static FilledTone orange() { return { Kind::orange, {}, 1.0 }; }

    // Fill of the painted controls: `tinted` multiplies the colour's own alpha.
    QColor fillColor(const DesignColors &colors) const;
    // Fill of the layer-style controls (KestoNSButton, KestoPickerView): `tinted` replaces the alpha.
    QColor nsColor(const DesignColors &colors) const;
};

// Content colour of the toolbar look.
struct ToolbarTint {
    enum class Kind { custom, primary, secondary, destructive };
    Kind kind = Kind::primary;
    QColor color;

    static ToolbarTint custom(const QColor &c) { return { Kind::custom, c }; }
    static ToolbarTint primary() { return { Kind::primary, {} }; }
    static ToolbarTint secondary() { return { Kind::secondary, {} }; }
    static ToolbarTint destructive() { return { Kind::destructive, {} }; }

    QColor contentColor(const DesignColors &colors) const;
};

struct KestoButtonStyle {
    enum class Kind { filled, toolbar };
    Kind kind = Kind::toolbar;
    FilledTone tone;
    HoverButtonSize size = HoverButtonSize::regular;
    ToolbarTint tint;
    bool fillsWidth = false;

    static KestoButtonStyle filled(FilledTone tone, bool fillsWidth = false)
    {
        KestoButtonStyle s;
        s.kind = Kind::filled;
        s.tone = tone;
        s.fillsWidth = fillsWidth;
        return s;
    }
    static KestoButtonStyle toolbar(HoverButtonSize size = HoverButtonSize::regular,
                                    ToolbarTint tint = ToolbarTint::primary(), bool fillsWidth = false)
    {
        KestoButtonStyle s;
        s.kind = Kind::toolbar;
        s.size = size;
        s.tint = tint;
        s.fillsWidth = fillsWidth;
        return s;
    }
    bool isFilled() const { return kind == Kind::filled; }
};

} // namespace corvane::design
