/*
 * Builds the list of setup steps shown at onboarding: tools to install, accounts to sign in to and
 * permissions. A tool step carries the paths that show it is installed and the shell command that
 * installs it; nothing is checked or run here. One overload takes the home folder, user name and
 * apt availability as arguments and the other reads them from the machine, so the list can be
 * built for any account. Steps refer to each other by id.
 */
#include "ui/onboarding/OnboardingChecklistItem.h"

#include "ui/terminals/TerminalEnvironment.h"

#include <QStandardPaths>

namespace corvane {

// The tag in the path fixes which installer script is fetched, so moving to another nvm release
// means editing this constant. It is set up during static initialisation, so defaultItems() must
// not be called from another file's static initialiser.
const QString OnboardingChecklistItem::nvmInstallerAddress
    = QStringLiteral("https://raw.githubusercontent.com/nvm-sh/nvm/v0.40.1/install.sh");

// Pairs the paths to look for with the command to run. An empty command means there is none to
// offer, as for Git on a system without apt.
OnboardingChecklistItem::Kind OnboardingChecklistItem::Kind::dependency(QStringList checkPaths,
                                                                        QString installCommand, Route route)
{
    return Kind { Type::dependency, std::move(checkPaths), std::move(installCommand), route };
}

// Installs into npm's global prefix when both its module and bin folders are writable, and
// otherwise into .npm-global in the home folder, so no root rights are needed. With a prefix of
// /usr, an ordinary user gets the second branch, and the program lands in .npm-global/bin, which
// the Claude and Codex check paths include. If npm itself is missing, the first && ends the
// command with a failure. One arg() call fills both places marked %1.
QString OnboardingChecklistItem::npmInstallCommand(const QString &package)
{
    return QStringLiteral("prefix=\"$(npm prefix -g)\" && if [ -w \"$prefix/lib/node_modules\" ] && "
                          "[ -w \"$prefix/bin\" ]; then npm i -g %1; else mkdir -p \"$HOME/.npm-global\" && "
                          "npm i -g --prefix \"$HOME/.npm-global\" %1; fi")
        .arg(package);
}

// The home folder is joined to paths that begin with a slash, so pass it without one at the end.
// The Node.js command loads nvm.sh into the running shell because nvm is a shell function and does
// not exist there until then; each && stops the chain at the first failure.
std::vector<OnboardingChecklistItem>
OnboardingChecklistItem::defaultItems(const QString &home, const QString &userName, bool aptAvailable)
{
    using Type = Kind::Type;
    using Route = Kind::Route;
    // The macOS form of a home folder, checked in addition to the given one: the user name "dev"
    // adds /Users/dev/.local/bin/claude to the paths.
    const QString users = QStringLiteral("/Users/") + userName;
    // The installer is fetched to a file first, so a failed download runs nothing.
    const QString nodeInstall
        = QStringLiteral(
              "installer=\"$(mktemp)\" && curl -fsSL -o \"$installer\" %1 && bash \"$installer\" && "
              "export NVM_DIR=\"$HOME/.nvm\" && [ -s \"$NVM_DIR/nvm.sh\" ] && \\. \"$NVM_DIR/nvm.sh\" && "
              "nvm install node && nvm use node")
              .arg(nvmInstallerAddress);
    // The values are filled in by position, so their order must follow the fields of the class.
    // Each step starts with a default status and an empty last string.
    const auto item = [](QString id, QString title, QString subtitle, QString icon, Kind kind, bool required,
                         std::optional<QString> dependsOn) {
        return OnboardingChecklistItem { std::move(id),        std::move(title), std::move(subtitle),
                                         std::move(icon),      std::move(kind),  required,
                                         std::move(dependsOn), Status {},        QString() };
    };
    // A step comes after the one it depends on: Node.js, then a CLI, then its login. The
    // dependency is a plain id string, so renaming "node" means changing the Claude and Codex
    // steps too. Only Git and Node.js are required. The nvm entry among the Node.js paths is a
    // folder and not a program, since nvm keeps each version in its own subfolder.
    return {
        item(QStringLiteral("git"), QStringLiteral("Git"),
             QStringLiteral("Required for version control and tracking file changes."),
             QStringLiteral("arrow.triangle.branch"),
             Kind::dependency({ QStringLiteral("/usr/bin/git"), QStringLiteral("/usr/local/bin/git"),
                                QStringLiteral("/opt/homebrew/bin/git") },
                              aptAvailable ? QStringLiteral("sudo apt-get install -y git") : QString(),
                              Route::terminal),
             true, std::nullopt),
        item(QStringLiteral("node"), QStringLiteral("Node.js"),
             QStringLiteral("Required to install Claude Code and Codex CLI via npm."),
             QStringLiteral("shippingbox"),
             Kind::dependency({ QStringLiteral("/opt/homebrew/bin/node"),
                                QStringLiteral("/usr/local/bin/node"),
                                home + QStringLiteral("/.nvm/versions/node"),
                                home + QStringLiteral("/.local/bin/node"), QStringLiteral("/usr/bin/node") },
                              nodeInstall, Route::terminal),
             true, std::nullopt),
        item(QStringLiteral("claude"), QStringLiteral("Claude Code"),
             QStringLiteral("The CLI that powers Claude conversations in Corvane."),
             QStringLiteral("terminal"),
             Kind::dependency({ QStringLiteral("/usr/local/bin/claude"),
                                QStringLiteral("/opt/homebrew/bin/claude"),
                                home + QStringLiteral("/.local/bin/claude"),
                                home + QStringLiteral("/.npm-global/bin/claude"),
                                users + QStringLiteral("/.local/bin/claude") },
                              npmInstallCommand(QStringLiteral("@anthropic-ai/claude-code"))),
             false, QStringLiteral("node")),
        item(QStringLiteral("claude-login"), QStringLiteral("Claude Login"),
             QStringLiteral("Sign in so Corvane can talk to your Claude account."),
             QStringLiteral("person.crop.circle.badge.checkmark"), Kind::of(Type::claudeLogin), false,
             QStringLiteral("claude")),
        item(QStringLiteral("codex"), QStringLiteral("Codex CLI"),
             QStringLiteral("The CLI that powers ChatGPT conversations in Corvane."),
             QStringLiteral("terminal.fill"),
             Kind::dependency({ QStringLiteral("/opt/homebrew/bin/codex"),
                                QStringLiteral("/usr/local/bin/codex"),
                                home + QStringLiteral("/.local/bin/codex"),
                                home + QStringLiteral("/.npm-global/bin/codex"),
                                users + QStringLiteral("/.local/bin/codex") },
                              npmInstallCommand(QStringLiteral("@openai/codex"))),
             false, QStringLiteral("node")),
        item(QStringLiteral("codex-login"), QStringLiteral("ChatGPT Login"),
             QStringLiteral("Sign in so Corvane can talk to your ChatGPT account."),
             QStringLiteral("person.crop.circle.fill.badge.checkmark"), Kind::of(Type::codexLogin), false,
             QStringLiteral("codex")),
        // Not required: with nothing to grant on this desktop, a missing notification service would
        // keep the checklist closed for good.
        item(QStringLiteral("notifications"), QStringLiteral("Notifications"),
             QStringLiteral("Lets Corvane notify you when chats finish or need input."),
             QStringLiteral("bell.badge"), Kind::of(Type::permissionNotifications), false, std::nullopt),
        item(QStringLiteral("microphone"), QStringLiteral("Microphone (Optional)"),
             QStringLiteral("Used for voice dictation in the chat input."), QStringLiteral("mic"),
             Kind::of(Type::permissionMicrophone), false, std::nullopt),
    };
}

// Finding apt-get on the PATH decides whether the Git step has an install command; an empty search
// result means it has none.
std::vector<OnboardingChecklistItem> OnboardingChecklistItem::defaultItems()
{
    const TerminalEnvironment::Account account = TerminalEnvironment::Account::current();
    return defaultItems(account.home, account.userName,
                        !QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty());
}

} // namespace corvane
