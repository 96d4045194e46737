/*
 * Runs git for the settings code and reads or changes single keys of the global configuration.
 * Each command goes through preferencesgit::run, which sets the environment and time limit and
 * turns a failed start into an ordinary result. Callers therefore inspect a ProcessResult instead
 * of catching exceptions, and failureText turns a failed one into a message. The credential store
 * code uses the same helpers.
 */
#include "ui/preferences/GlobalGitConfig.h"

#include "git/GitService.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace corvane {

namespace preferencesgit {

QProcessEnvironment environment()
{
    QProcessEnvironment environment = GitService::gitEnvironment();
    // Set to empty rather than removed: with GIT_ASKPASS unset git would go on to core.askPass and
    // SSH_ASKPASS, while an empty value ends that search without starting a program.
    environment.insert(QStringLiteral("GIT_ASKPASS"), QString());
    environment.insert(QStringLiteral("SSH_ASKPASS"), QString());
    // Keeps Git Credential Manager, where it is the helper, from opening a sign-in dialog.
    environment.insert(QStringLiteral("GCM_INTERACTIVE"), QStringLiteral("never"));
    return environment;
}

QCoro::Task<ProcessResult> run(QStringList arguments, std::optional<QByteArray> input)
{
    ProcessRequest request;
    request.program = QString::fromLatin1(gitPath);
    request.arguments = std::move(arguments);
    request.environment = environment();
    request.standardInput = std::move(input);
    request.timeoutMs = int(timeLimit.count());
    ProcessResult result;
    try {
        result = co_await runProcess(std::move(request));
    } catch (const ProcessError &error) {
        // The reason goes where git's own complaint would be, so failureText needs no separate
        // case for a git that did not start.
        result.exitCode = -1;
        result.standardError = error.description().toUtf8();
    } catch (const std::exception &error) {
        result.exitCode = -1;
        result.standardError = QByteArray(error.what());
    }
    co_return result;
}

QString failureText(const ProcessResult &result)
{
    // Checked first, because a stopped git may have left partial error output that would hide the
    // real cause.
    if (result.timedOut)
        return QStringLiteral("git did not finish within %1 seconds and was stopped.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count());
    const QString said = decodeUtf8(result.standardError).value_or(QString()).trimmed();
    // Further lines are dropped: "fatal: a\nhint: b" gives "fatal: a". Empty output, or output
    // that is not UTF-8, leads to the status message below.
    const QString firstLine = said.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!firstLine.isEmpty())
        return firstLine;
    return QStringLiteral("git ended with status %1.").arg(result.exitCode);
}

bool holdsLineBreakOrNul(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.contains(QChar(0));
}

} // namespace preferencesgit

QCoro::Task<std::optional<QString>> readGlobalGitConfig(QString key)
{
    // A key without a value makes git print the setting; setGlobalGitConfig adds a value after the
    // key to write it.
    const QStringList arguments { QStringLiteral("config"), QStringLiteral("--global"), key };
    const ProcessResult result = co_await preferencesgit::run(arguments);
    // An unset key makes git print nothing; its status adds nothing to that.
    const QString value = decodeUtf8(result.standardOutput).value_or(QString()).trimmed();
    if (value.isEmpty())
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<QString>> setGlobalGitConfig(QString key, QString value)
{
    // No argument can carry NUL.
    if (value.contains(QChar(0)))
        co_return QStringLiteral("The value for %1 cannot hold a NUL character.").arg(key);
    // Trimming decides between removing and storing, nothing more: "  " unsets the key, while " x
    // " is stored with its blanks, although readGlobalGitConfig will return "x".
    const bool unset = value.trimmed().isEmpty();
    QStringList arguments { QStringLiteral("config"), QStringLiteral("--global") };
    if (unset)
        arguments << QStringLiteral("--unset") << key;
    else
        arguments << key << value;
    const ProcessResult result = co_await preferencesgit::run(arguments);
    // Status 5 of --unset: the key was not set, which is what was asked.
    if (result.succeeded() || (unset && !result.timedOut && !result.crashed && result.exitCode == 5))
        co_return std::nullopt;
    // One text serves both the log and the caller, so the message shown can be matched with the
    // log entry.
    const QString message = QStringLiteral("Could not change %1 in git's global configuration: %2")
                                .arg(key, preferencesgit::failureText(result));
    clog("SourceControl") << message;
    co_return message;
}

} // namespace corvane
