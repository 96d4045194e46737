#pragma once

class QWidget;

namespace corvane::design {

// Gives `widget`'s text (its foreground role) the secondary label colour of the palette around it,
// and keeps it when the appearance changes: for hints and stand-in texts, readable in both
// appearances whatever the style's placeholder colour is.
void useSecondaryTextColor(QWidget *widget);

} // namespace corvane::design
