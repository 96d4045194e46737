#pragma once

class QWidget;

namespace corvane {

// Helpers for the application's one-at-a-time windows (about, feedback form).

// Brings a window forward as the active one.
void bringWindowForward(QWidget *window);
// Centres a window on the primary screen's free area, then brings it forward.
void showCentred(QWidget *window);

} // namespace corvane
