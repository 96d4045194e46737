#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvane::windowstyle {

// Inset of the windows' content from their edges.
inline constexpr int edge = 16;
inline constexpr int spinnerSide = 16;

// Sets a label's font and text colour (renders set it again when the palette changes).
void styleLabel(QLabel *label, const QFont &font, const QColor &color);
// A page with a spinner and a label centred on it; the label is handed back for styling.
QWidget *loadingPage(const QString &text, QLabel **label, QWidget *parent);

} // namespace corvane::windowstyle
