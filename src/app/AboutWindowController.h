#pragma once

#include "ui/foundation/SingleWindow.h"

namespace corvane {

struct AppLinks;

// The about window, one at a time: the icon, "Corvane", the version with its build number and
// the Roadmap and Donate buttons (each only when this build has its address). Owns its window.
class AboutWindowController : public SingleWindowController
{
    Q_OBJECT
public:
    static constexpr QSize windowSize { 320, 400 };

    // Opens the window, or brings the open one to the front without moving it.
    static void show();
    static AboutWindowController *current();

    // The window's content, also shown by the gallery.
    static QWidget *makeAboutView(const AppLinks &links, QWidget *parent = nullptr);

private:
    AboutWindowController();
};

} // namespace corvane
