// The workspace terminal panel with three sessions, one running a project action.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/TerminalSession.h"
#include "ui/terminals/TerminalPanelViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Shows a terminal panel with three real shell sessions, the second selected and running a
// command. The panel is put into a host widget, the sessions are added, and the function then
// pumps the event loop until the command's output has arrived or three seconds have passed. The
// shells get a small fixed environment, with the seed's folder as home, so the user's own settings
// stay out of the picture.
QWidget *terminalPanel(GallerySeed &seed, QSize size)
{
    QProcessEnvironment inherited;
    inherited.insert(QStringLiteral("HOME"), seed.folder());
    inherited.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    inherited.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    auto *host = new QWidget;
    host->resize(size);
    // The environment is captured by value because the panel keeps this function and may call it
    // after the local variable is gone.
    auto *panel = new TerminalPanelViewController(seed.folder(), nullptr, [inherited] {
        return TerminalEnvironment(inherited, { QString(), QStringLiteral("dev"), QString() });
    });
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel->widget());
    panel->setParent(host);
    panel->addSession();
    panel->addSession(QStringLiteral("Dev Server"));
    panel->addSession();
    // Sessions are in the order they were added, so index 1 is "Dev Server".
    const QUuid shown = panel->sessions()[1]->id;
    panel->selectSession(shown);
    TerminalViewController *terminal = panel->controller(shown);
    QString output;
    // The context object for the connection below. It is declared after the output string and so
    // destroyed before it, which ends the connection while the string still exists.
    QObject listening;
    QObject::connect(terminal->terminalView(), &QTermWidget::receivedData, &listening,
                     [&output](const QString &text) { output += text; });
    // The action's output, once the shell is ready for it.
    QDeadlineTimer deadline(3000);
    // One deadline covers both loops: time spent waiting for the shell is taken from the wait for
    // output.
    while (!terminal->shellPid() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    terminal->runCommand(QStringLiteral("echo 'Listening on http://localhost:3000'"));
    // The word shows up once when the terminal echoes the typed command and once when echo prints
    // it, so two occurrences mean the command has really run.
    while (output.count(QStringLiteral("Listening")) < 2 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return host;
}

const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("terminal-panel"), QSize(760, 260), &terminalPanel });

} // namespace
