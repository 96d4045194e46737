#pragma once

#include <QFont>

class QTermWidget;
class QWidget;

namespace corvane {

// The font an embedded terminal draws with: `codeFont` when Qt flags its family as fixed pitch,
// else an installed family Qt flags so, at the same size and weight.
QFont terminalFont(const QFont &codeFont);

// A terminal widget (no program started) drawing with terminalFont(codeFont). QTermWidget first
// sets a "Monospace" font of its own, which a machine may map to a family Qt does not flag fixed
// pitch; its notice about that font, never drawn with, is not logged.
QTermWidget *makeTerminalWidget(const QFont &codeFont, QWidget *parent);

} // namespace corvane
