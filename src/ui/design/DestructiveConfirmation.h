#pragma once

class QMessageBox;

namespace corvane::design {

// Makes a built confirmation safe to answer by reflex: Cancel becomes its default and escape button
// (Return never destroys), added if the box has none, and its texts are shown as plain text, since
// titles carry names a user chose. Call after the box's buttons and texts are set.
void makeDestructiveConfirmation(QMessageBox *box);

// Makes a message box wide enough for its window title to show whole in a title bar (with room for
// the bar's buttons): a narrow box has its title cut short by the window manager.
void fitWindowTitle(QMessageBox *box);

// From now on every dialog, message boxes included, is widened to its window title as it is shown,
// up to two thirds of its screen. Called once at start-up; calling again changes nothing.
void fitDialogsToTheirTitles();

} // namespace corvane::design
