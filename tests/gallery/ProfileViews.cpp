// The profile sheets: sign-in with its terminal, the onboarding's sign-in terminal and the codex
// API-key sheet (empty, and after a failed save).

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Profile.h"
#include "platform/store/ModelContext.h"
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/CodexApiKeySheetView.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/LoginTerminalSheetController.h"
#include "ui/profiles/RenameProfileSheetView.h"
#include "ui/sheets/ChoiceGrid.h"
#include "ui/terminals/LoginTerminalView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <qtermwidget.h>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// A login shell with a fake tool that prints what a real sign-in prints first.
std::function<TerminalEnvironment()> fakeToolEnvironment(GallerySeed &seed)
{
    const QString bin = seed.folder() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    // Both names get the same script, so a sign-in command for either one finds a fake. A file
    // that cannot be opened is skipped without a message.
    for (const char *tool : { "claude", "codex" }) {
        QFile file(bin + QLatin1Char('/') + QLatin1String(tool));
        if (file.open(QIODevice::WriteOnly)) {
            // The second line carries the word that waitForOutput() looks for. The sleep keeps the
            // process running for 30 seconds, so the terminal does not show a finished command.
            file.write(
                "#!/bin/sh\necho 'Opening the browser to sign in...'\necho 'Waiting for the browser to "
                "finish signing in.'\nsleep 30\n");
            file.close();
            // Without the execute permission the shell could not run the script by its name.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    // A login sh reads this file from HOME after the system-wide profile. Putting bin in front
    // here keeps the fakes first even if the system profile has replaced PATH.
    QFile profile(seed.folder() + QStringLiteral("/.profile"));
    if (profile.open(QIODevice::WriteOnly))
        profile.write("PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
    // Starts empty, so only the three variables below are passed on and the variables of the
    // developer's own session are not copied in.
    QProcessEnvironment inherited;
    inherited.insert(QStringLiteral("HOME"), seed.folder());
    inherited.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    inherited.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    // The environment is captured by value, so the returned function holds no reference to the
    // seed.
    return [inherited] {
        return TerminalEnvironment(inherited, { QString(), QStringLiteral("dev"), QString() });
    };
}

// Runs the event loop until the fake tool has printed its second line, then a little longer for
// drawing. Text received before the call is not seen, so it belongs directly after the terminal is
// shown.
void waitForOutput(QTermWidget *terminal)
{
    QString output;
    // Serves as the connection's context. It is declared after output and so destroyed first,
    // which cuts the connection before the string the lambda refers to is gone.
    QObject listening;
    QObject::connect(terminal, &QTermWidget::receivedData, &listening,
                     [&output](const QString &text) { output += text; });
    QDeadlineTimer deadline(3000);
    // The text is collected because the word may arrive split, say as Wai and ting. After three
    // seconds the loop gives up silently and the picture is taken with whatever is there.
    while (!output.contains(QStringLiteral("Waiting")) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The terminal draws what it received on its own update timers.
    QDeadlineTimer drawn(200);
    while (!drawn.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Returns the first profile that is not the default, whatever its name, or null if the seed has
// none.
store::Ref<Profile> workProfile(GallerySeed &seed)
{
    for (const auto &profile : seed.context().fetch<Profile>()) {
        if (!profile->isDefault())
            return profile;
    }
    return nullptr;
}

QWidget *loginSheet(GallerySeed &seed, QSize size)
{
    auto *sheet = new LoginSheetView(seed.folder(), AgentProfile::from(workProfile(seed)),
                                     AgentType::claudeCode, nullptr, nullptr, fakeToolEnvironment(seed));
    // Set before show(), so the sheet counts as visible and its terminal can run without a window
    // appearing on the desktop.
    sheet->setAttribute(Qt::WA_DontShowOnScreen);
    sheet->resize(size);
    sheet->show();
    waitForOutput(sheet->terminal()->terminal());
    return sheet;
}

QWidget *loginTerminalSheet(GallerySeed &seed, QSize size)
{
    auto *controller
        = new LoginTerminalSheetController(QStringLiteral("Sign in to ChatGPT"),
                                           QStringLiteral("codex login"), nullptr, fakeToolEnvironment(seed));
    QWidget *window = controller->window();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    controller->present(nullptr);
    window->resize(size);
    // Only the window is returned, so the controller is tied to it and goes when the gallery
    // deletes the window.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    waitForOutput(controller->terminalView()->terminal());
    return window;
}

// The failed variant provokes a real error from save() instead of setting an error text.
QWidget *apiKeySheet(GallerySeed &seed, QSize size, bool failed)
{
    auto profile = workProfile(seed);
    // The failing path lies below blocked, which is created next as a plain file. No directory can
    // be made under a file, so blocked/codex cannot come into being.
    profile->setCodexHomeDir(failed ? seed.folder() + QStringLiteral("/blocked/codex")
                                    : QStringLiteral("/home/user/.corvane/profile1/codex"));
    if (failed) {
        QFile blocker(seed.folder() + QStringLiteral("/blocked"));
        if (blocker.open(QIODevice::WriteOnly))
            blocker.close();
    }
    auto *sheet = new CodexApiKeySheetView(profile, nullptr, &seed.clock(), QStringLiteral("/home/user"));
    sheet->resize(size);
    if (failed) {
        // Filled in before save(), so that there is a key to store when the directory gets in the
        // way.
        sheet->keyField()->setText(QStringLiteral("sk-proj-0123456789"));
        sheet->save();
    }
    return sheet;
}

QWidget *addProfileSheet(QSize size, bool advanced)
{
    auto *sheet = new AddProfileSheetView;
    sheet->resize(size);
    if (advanced) {
        sheet->nameField()->setText(QStringLiteral("Client A"));
        // Emits the grids' own signals, so the sheet reacts through its connections as it would to
        // a user's choice.
        Q_EMIT sheet->colorGrid()->chosen(QStringLiteral("teal"));
        Q_EMIT sheet->iconGrid()->chosen(QStringLiteral("briefcase.fill"));
        // The advanced part is opened by a click on its toggle before its directory field is
        // filled.
        sheet->advancedToggle()->click();
        sheet->configDirField()->setText(QStringLiteral("~/.claude-client"));
    }
    return sheet;
}

// The lambda is called on the spot during static initialization. The results of add() are ignored,
// so one refused entry does not keep the later ones out.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("login-sheet"), QSize(560, 460), &loginSheet });
    registry.add({ QStringLiteral("login-terminal-sheet"), QSize(620, 420), &loginTerminalSheet });
    registry.add({ QStringLiteral("codex-api-key-sheet"), QSize(480, 300),
                   [](GallerySeed &seed, QSize size) { return apiKeySheet(seed, size, false); } });
    registry.add({ QStringLiteral("codex-api-key-sheet-error"), QSize(480, 330),
                   [](GallerySeed &seed, QSize size) { return apiKeySheet(seed, size, true); } });
    registry.add({ QStringLiteral("add-profile-sheet"), QSize(400, 420),
                   [](GallerySeed &, QSize size) { return addProfileSheet(size, false); } });
    registry.add({ QStringLiteral("add-profile-sheet-advanced"), QSize(400, 480),
                   [](GallerySeed &, QSize size) { return addProfileSheet(size, true); } });
    registry.add({ QStringLiteral("rename-profile-sheet"), QSize(360, 150), [](GallerySeed &, QSize size) {
                      auto *sheet = new RenameProfileSheetView(QStringLiteral("Personal"));
                      sheet->resize(size);
                      return sheet;
                  } });
    return true;
}();

} // namespace
