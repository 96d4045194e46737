#pragma once

#include "ui/design/DesignTokens.h"

#include <QFont>
#include <QPixmap>

#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace corvane::design {

// Runs `apply` with the colours around `widget` (its parent's palette, else the application's) now
// and again whenever its palette changes, as it does when the appearance flips: for a colour or a
// symbol a widget is given once rather than reads when it paints. The follower goes with the widget.
void followPalette(QWidget *widget, std::function<void(const DesignColors &)> apply);

// A text in one of the palette's tones, kept when the appearance flips.
void useTextColor(QWidget *widget, std::function<QColor(const DesignColors &)> tone);

// A label showing a symbol, or a button's symbol icon, tinted from the palette and redrawn when the
// appearance flips.
void showSymbol(QLabel *label, const QString &symbol, qreal points,
                std::function<QColor(const DesignColors &)> tint);
// A label's picture drawn from the palette's colours, drawn again when the appearance flips; it
// takes the place of a symbol shown before, and a symbol shown later takes its place.
void showPicture(QLabel *label, std::function<QPixmap(const DesignColors &)> draw);
void showSymbolIcon(QAbstractButton *button, const QString &symbol, qreal points,
                    std::function<QColor(const DesignColors &)> tint);

// A text or a symbol in the palette's tone that `color` is now (see toneOf), kept in that tone when
// the appearance flips: for colours chosen from the palette when a view is built. Given again, the
// last colour holds.
void useTextTone(QWidget *widget, const QColor &color);
void showSymbolInTone(QLabel *label, const QString &symbol, qreal points, const QColor &color);

// Gives `widget` a design font (designFont's arguments) and, when it is scaled, gives it again at
// every text-size change, unless the widget has been given another font since.
void followDesignFont(QWidget *widget, qreal basePoints, QFont::Weight weight = QFont::Medium, bool scaled = true,
                      bool monospaced = false);

// The tone of `colors` that `color` is (the same role, at the same alpha), to follow it when the
// appearance flips; a colour of no tone stays as it is.
std::function<QColor(const DesignColors &)> toneOf(const DesignColors &colors, const QColor &color);

} // namespace corvane::design
