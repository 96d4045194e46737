#pragma once

class QTermWidget;
class QWidget;

namespace corvane {

// The widget of a QTermWidget that draws the screen (not its search bar); none when not found.
QWidget *terminalDisplay(QTermWidget *terminal);

// QTermWidget closes its display when the process it runs ends, and nothing shows it again: what
// was on the screen is hidden. Shows it again, with all its text.
void showTerminalDisplay(QTermWidget *terminal);

} // namespace corvane
