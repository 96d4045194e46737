#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace corvane::design {

// Symbol names ("play.fill", "terminal", "doc.text", …) mapped to icons of the Breeze theme,
// rendered from the theme's SVGs and tinted to one colour at the device pixel ratio. An unknown
// symbol gives an empty icon and one log line per name.
class SymbolIcon
{
public:
    // The Breeze icon name for a symbol, or empty text when the symbol is not mapped.
    static QString themeIconName(const QString &symbol);
    static QStringList knownSymbols();

    // Path of the theme's SVG for the symbol at about `pointSize`, or empty text.
    static QString filePath(const QString &symbol, qreal pointSize = 16);

    // A square pixmap of `pointSize` logical pixels, tinted, at `devicePixelRatio`; null when unknown.
    static QPixmap pixmap(const QString &symbol, qreal pointSize, const QColor &tint,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &symbol, qreal pointSize, const QColor &tint,
                      qreal devicePixelRatio = 1.0);

    // Draws the symbol centred in `rect` at `pointSize`; returns false (drawing nothing) when unknown.
    static bool paint(QPainter &painter, const QRectF &rect, const QString &symbol, qreal pointSize,
                      const QColor &tint);

    // Theme roots to search ("/usr/share/icons" by default) and the theme folder name.
    static void setSearchPaths(const QStringList &paths);
    static QStringList searchPaths();
    static void setThemeName(const QString &name);
};

} // namespace corvane::design
