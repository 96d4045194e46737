#pragma once

class QKeyEvent;
class QWidget;

namespace corvane::design {

// A terminal keeps its Ctrl+letter keys (Ctrl+D, Ctrl+W, Ctrl+L…): while a marked widget or one
// inside it has the focus, no menu shortcut takes them.
void markAsTerminal(QWidget *terminal);
bool isInTerminal(const QWidget *widget);
// Ctrl with a letter and no Shift, Alt or Meta: the terminal's own.
bool isTerminalKey(const QKeyEvent &event);

} // namespace corvane::design
