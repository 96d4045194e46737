/*
 * Answers whether a checklist item is met and, on request, runs the action meant to meet it.
 * `check` only asks; for installs and sign-ins `perform` acts and then asks the same question
 * again, so its result comes from what is found afterwards and not from the action's own report.
 * Most of the outside world is reached through the hooks given at construction, and an unset
 * function there leads to a negative answer or a written message, not to a call on an empty
 * function. The coroutines take most arguments by value, because their frames must still hold them
 * after a suspension.
 */
#include "ui/onboarding/OnboardingValidator.h"

#include "agent/ToolLocator.h"
#include "platform/Process.h"
#include "platform/ProcessWait.h"
#include "services/BackgroundNotificationService.h"
#include "services/ProfileService.h"
#include "services/SpeechService.h"
#include "ui/terminals/TerminalEnvironment.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextCodec>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace corvane {

namespace {

using Status = OnboardingChecklistItem::Status;
using Type = OnboardingChecklistItem::Kind::Type;

// The second field of the status keeps its default value, so a missing item carries no further
// detail from here.
Status okOrMissing(bool ok)
{
    return Status { ok ? Status::Case::ok : Status::Case::missing, {} };
}

// How long a second look at the notification service may take before it counts as no answer.
constexpr int notificationAnswerMs = 5000;

} // namespace

// `runInTerminal` stays unset here, because showing the sheet needs a user interface. A caller
// that wants terminal installs and sign-ins to run has to fill it in before constructing the
// validator, as `hooks()` gives only read access afterwards. `codexHome` is left unset too.
OnboardingValidator::Hooks OnboardingValidator::Hooks::system()
{
    const TerminalEnvironment::Account account = TerminalEnvironment::Account::current();
    Hooks hooks;
    hooks.home = account.home;
    hooks.userName = account.userName;
    hooks.shell = TerminalEnvironment().shell();
    hooks.environment = QProcessEnvironment::systemEnvironment();
    hooks.claudeSignedIn = []() -> QCoro::Task<bool> {
        // Tasks in statements of their own: GCC 12 destroys temporaries of a co_await expression twice.
        auto query = ProfileService::fetchAuthStatus(std::nullopt);
        const std::optional<ProfileService::AuthStatus> status = co_await std::move(query);
        // A status that could not be had counts as signed out, the same as a status that says so.
        co_return status && status->loggedIn;
    };
    hooks.locateTool = [](QString tool) { return ToolLocator::shared().locate(std::move(tool)); };
    hooks.notificationsAuthorized = [] { return BackgroundNotificationService::shared().isAuthorized(); };
    hooks.requestNotifications = []() -> QCoro::Task<bool> {
        BackgroundNotificationService &service = BackgroundNotificationService::shared();
        service.requestAuthorization();
        // The wait is bounded, since a desktop without a notification service might never answer
        // and `perform` would stay suspended.
        auto answered = qCoro(&service, &BackgroundNotificationService::authorizationAnswered,
                              std::chrono::milliseconds(notificationAnswerMs));
        const auto answer = co_await std::move(answered);
        // The optional is empty when 5000 ms pass without the signal; that counts as a refusal.
        co_return answer.value_or(false);
    };
    hooks.microphoneMissing = [] { return SpeechService().missingParts(); };
    return hooks;
}

OnboardingValidator::OnboardingValidator(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

// An empty list gives false. A symbolic link whose target is gone does not count as existing, so a
// leftover link to a removed tool is not taken for an installation.
bool OnboardingValidator::anyPathExists(const QStringList &paths)
{
    for (const QString &path : paths)
        if (QFileInfo::exists(path))
            return true;
    return false;
}

QStringList OnboardingValidator::nvmNodeBinPaths(const QString &home)
{
    return TerminalEnvironment::nodeVersionFolders(home);
}

// The check paths are tried as they stand first. Only the file name of the first one is then
// looked for in the node version folders: with "/usr/local/bin/codex" as first path, "codex" is
// tried in each folder. Names that differ in later paths are not tried there.
bool OnboardingValidator::isInstalled(const QStringList &checkPaths, const QString &home)
{
    if (anyPathExists(checkPaths))
        return true;
    if (checkPaths.isEmpty())
        return false;
    const QString name = QFileInfo(checkPaths.first()).fileName();
    // A path ending in a slash has no file name. Without this test the loop would look for the
    // folder itself and report a tool as installed wherever a node version exists.
    if (name.isEmpty())
        return false;
    for (const QString &folder : nvmNodeBinPaths(home))
        if (QFileInfo::exists(folder + QLatin1Char('/') + name))
            return true;
    return false;
}

QStringList OnboardingValidator::shellArguments(const QString &command) const
{
    // The newline makes the command a statement of its own: it runs even when the nvm script is
    // absent and the test before `&&` fails, and the shell's exit status is then the command's and
    // not that of the nvm line.
    return { QStringLiteral("-l"), QStringLiteral("-c"), nvmLine + QLatin1Char('\n') + command };
}

// Builds the search path from the most specific folder to the most general, because the first
// match wins: node versions, the two per-user folders, the system folders, then the inherited
// value. Folders may appear twice, which does no harm to a lookup. With no PATH inherited,
// "/usr/bin:/bin" takes its place. The hook's environment is copied, so one run's changes do not
// reach the next.
QProcessEnvironment OnboardingValidator::shellEnvironment() const
{
    QStringList path = nvmNodeBinPaths(m_hooks.home);
    path << m_hooks.home + QStringLiteral("/.local/bin") << m_hooks.home + QStringLiteral("/.npm-global/bin")
         << QStringLiteral("/usr/local/bin") << QStringLiteral("/opt/homebrew/bin")
         << QStringLiteral("/usr/bin") << QStringLiteral("/bin");
    QProcessEnvironment environment = m_hooks.environment;
    const QString inherited = environment.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')) + QLatin1Char(':') + inherited);
    return environment;
}

// The coroutine's frame owns the process and keeps it alive through both waits. Output is handed
// on as it arrives by `drain`, which also runs once more after the end. The result is false when
// the shell cannot start, crashes or exits with anything but 0.
QCoro::Task<bool> OnboardingValidator::runShell(QString command, Output onOutput) const
{
    // Its own process group, ended with the others when the application goes.
    auto process = std::make_unique<ChildProcess>();
    process->setProgram(m_hooks.shell);
    process->setArguments(shellArguments(command));
    process->setProcessEnvironment(shellEnvironment());
    // With both streams in one channel, a single read handler is enough and error text stays among
    // the ordinary output around it.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A command that asks for input reads end of file at once; otherwise it could wait for an
    // answer nobody can give.
    process->setStandardInputFile(QProcess::nullDevice());
    // One decoder for the whole run: a character split between two reads stays whole.
    std::shared_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QProcess *raw = process.get();
    const auto drain = [raw, decoder, onOutput] {
        const QByteArray bytes = raw->readAll();
        if (bytes.isEmpty())
            return;
        const QString text = decoder->toUnicode(bytes);
        // The text can be empty although bytes came in. If "€" (E2 82 AC) is split after E2 82,
        // the first read yields nothing and the second yields the whole character.
        if (!text.isEmpty() && onOutput)
            onOutput(text);
    };
    QObject::connect(raw, &QProcess::readyRead, raw, drain);
    process->start(QIODevice::ReadOnly);
    if (!co_await waitUntilStarted(*raw)) {
        // The usual cause is a shell path that does not exist or cannot be executed, so the reason
        // goes to the output; there is no exit status to report.
        if (onOutput)
            onOutput(QStringLiteral("Failed to start: ") + raw->errorString() + QLatin1Char('\n'));
        co_return false;
    }
    co_await waitUntilFinished(*raw);
    // What the shell wrote just before it ended comes before the result.
    drain();
    // The output ended inside a character, for example after E2 82. One replacement character
    // shows that something was cut off.
    if (decoder->needsMoreData() && onOutput)
        onOutput(QString(QChar::ReplacementCharacter));
    // The exit code means something only after a normal exit, so a shell ended by a signal is
    // ruled out first.
    co_return raw->exitStatus() == QProcess::NormalExit && raw->exitCode() == 0;
}

bool OnboardingValidator::codexSignedIn() const
{
    const std::optional<ProfileService::CodexAuthStatus> status
        = ProfileService::codexAuthStatus(m_hooks.codexHome);
    return status && status->loggedIn;
}

// Looks at the file system first, which needs no suspension. Only the two tools with a lookup of
// their own go on to the locator, whose answer is then final; any other item is absent once its
// paths fail. The item comes by reference, so the caller must keep it alive until the task is
// done.
QCoro::Task<bool> OnboardingValidator::dependencyPresent(const OnboardingChecklistItem &item) const
{
    if (isInstalled(item.kind.checkPaths, m_hooks.home))
        co_return true;
    if ((item.id == QLatin1String("claude") || item.id == QLatin1String("codex")) && m_hooks.locateTool) {
        auto lookup = m_hooks.locateTool(item.id);
        const std::optional<QString> found = co_await std::move(lookup);
        co_return found.has_value();
    }
    co_return false;
}

QCoro::Task<bool> OnboardingValidator::claudeSignedIn() const
{
    if (!m_hooks.claudeSignedIn)
        co_return false;
    auto query = m_hooks.claudeSignedIn();
    co_return co_await std::move(query);
}

QCoro::Task<void> OnboardingValidator::showTerminal(QString title, QString command, Output onOutput,
                                                    std::optional<QString> tool) const
{
    // Without a terminal the step ends normally after this message. The caller then checks its
    // goal again and finds it unmet, unless it was met already.
    if (!m_hooks.runInTerminal) {
        if (onOutput)
            onOutput(QStringLiteral("The terminal for this step cannot be shown here.\n"));
        co_return;
    }
    auto shown = m_hooks.runInTerminal(std::move(title), std::move(command), std::move(tool));
    co_await std::move(shown);
}

QCoro::Task<void> OnboardingValidator::signIn(QString title, QString tool, QString arguments,
                                              Output onOutput) const
{
    // The tool the chats run, where the locator found it: a login shell's profile may set a PATH
    // without its folder. Unfound, the shell looks for it by name.
    std::optional<QString> located;
    if (m_hooks.locateTool) {
        auto lookup = m_hooks.locateTool(tool);
        located = co_await std::move(lookup);
    }
    // A located tool is run through the command built by `TerminalEnvironment`, with its path
    // passed beside it. Otherwise the plain line is used, such as "codex login".
    const QString command
        = located ? TerminalEnvironment::signInToolCommand(arguments) : tool + QLatin1Char(' ') + arguments;
    auto shown = showTerminal(std::move(title), command, std::move(onOutput), located);
    co_await std::move(shown);
}

// Never starts an action or asks for a permission, so it can be repeated at will. The switch has
// no default; an unhandled type keeps `ok` false and is reported as missing.
QCoro::Task<OnboardingChecklistItem::Status> OnboardingValidator::check(OnboardingChecklistItem item) const
{
    bool ok = false;
    switch (item.kind.type) {
    case Type::dependency: {
        auto present = dependencyPresent(item);
        ok = co_await std::move(present);
        break;
    }
    case Type::claudeLogin: {
        auto signedIn = claudeSignedIn();
        ok = co_await std::move(signedIn);
        break;
    }
    case Type::codexLogin:
        ok = codexSignedIn();
        break;
    case Type::permissionNotifications:
        ok = m_hooks.notificationsAuthorized && m_hooks.notificationsAuthorized();
        break;
    case Type::permissionMicrophone:
        // An unset hook means missing, while an empty list from the hook means nothing is lacking.
        ok = m_hooks.microphoneMissing && m_hooks.microphoneMissing().isEmpty();
        break;
    }
    co_return okOrMissing(ok);
}

// `write` refers to `onOutput` in this coroutine's frame, so it must not be handed to anything
// that outlives the call. Calls that outlast a statement get `onOutput` itself, by copy.
QCoro::Task<bool> OnboardingValidator::perform(OnboardingChecklistItem item, Output onOutput) const
{
    const auto write = [&onOutput](const QString &text) {
        if (onOutput)
            onOutput(text);
    };
    switch (item.kind.type) {
    case Type::dependency: {
        if (item.kind.installCommand.isEmpty()) {
            write(QStringLiteral("Install %1 with your distribution's package manager; Corvane checks again "
                                 "when you come back to its window.\n")
                      .arg(item.title));
        } else if (item.kind.route == OnboardingChecklistItem::Kind::Route::terminal) {
            // Visible, so the user sees what runs and can type a password.
            auto shown = showTerminal(QStringLiteral("Install %1").arg(item.title), item.kind.installCommand,
                                      onOutput);
            co_await std::move(shown);
        } else {
            // The exit status is dropped on purpose of the check below: an installer that fails
            // although the tool is there still gives true, and one that exits with 0 but leaves no
            // tool gives false.
            auto ran = runShell(item.kind.installCommand, onOutput);
            co_await std::move(ran);
        }
        auto present = dependencyPresent(item);
        co_return co_await std::move(present);
    }
    case Type::claudeLogin: {
        auto shown = signIn(QStringLiteral("Sign in to Claude"), QStringLiteral("claude"),
                            QStringLiteral("auth login"), onOutput);
        co_await std::move(shown);
        auto signedIn = claudeSignedIn();
        co_return co_await std::move(signedIn);
    }
    case Type::codexLogin: {
        auto shown = signIn(QStringLiteral("Sign in to ChatGPT"), QStringLiteral("codex"),
                            QStringLiteral("login"), onOutput);
        co_await std::move(shown);
        co_return codexSignedIn();
    }
    case Type::permissionNotifications: {
        // An existing permission is not asked for again, which also spares the user the wait for
        // an answer.
        if (m_hooks.notificationsAuthorized && m_hooks.notificationsAuthorized())
            co_return true;
        bool granted = false;
        if (m_hooks.requestNotifications) {
            auto asked = m_hooks.requestNotifications();
            granted = co_await std::move(asked);
        }
        if (!granted)
            write(QStringLiteral("No notification service is running on this desktop, so Corvane cannot show "
                                 "notifications.\n"));
        co_return granted;
    }
    case Type::permissionMicrophone: {
        // With no hook to ask, the microphone itself is named as lacking, so the result is false
        // and the message still reads as a sentence.
        const QStringList missing = m_hooks.microphoneMissing
            ? m_hooks.microphoneMissing()
            : QStringList { QStringLiteral("a microphone") };
        if (!missing.isEmpty())
            write(QStringLiteral("Dictation needs %1.\n").arg(missing.join(QStringLiteral(" and "))));
        co_return missing.isEmpty();
    }
    }
    co_return false;
}

} // namespace corvane
