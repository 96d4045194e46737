#pragma once

class QTermWidget;
class QWidget;

namespace corvane {

// Colours an embedded terminal with "TerminalText" and "TerminalBackground" in the appearance the
// terminal appearance setting selects; in automatic mode that of `appearanceSource`'s palette.
void applyTerminalColors(QTermWidget *terminal, const QWidget *appearanceSource);

} // namespace corvane
