// The sign-in readers of ProfileService.
#include "services/ProfileService.h"

#include "agent/ToolLocator.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Missing keys, nulls, numbers and objects all give nullopt, while an empty string counts as
// present, so callers that need text must test isEmpty() themselves.
std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

std::optional<QString> ProfileService::findClaudeExecutable()
{
    return ToolLocator::shared().locateKnown(QStringLiteral("claude"));
}

// The base environment is taken by value, so the caller's own copy stays as it was.
QProcessEnvironment ProfileService::authStatusEnvironment(const std::optional<QString> &configDirPath,
                                                          QProcessEnvironment base)
{
    base.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    // With a directory given, an inherited API key is dropped so that it can't stand in for the
    // sign-in stored in that directory. Without one, both variables stay as the base has them.
    if (configDirPath) {
        base.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), *configDirPath);
        base.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    }
    return base;
}

// nullopt means the output was no JSON object; an object that reports no sign-in still gives a
// status. For example, {} gives loggedIn false and three unset strings.
std::optional<ProfileService::AuthStatus> ProfileService::parseAuthStatus(const QByteArray &output)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    AuthStatus status;
    const QJsonValue loggedIn = o.value(QStringLiteral("loggedIn"));
    // Only a JSON boolean counts: the string "true" leaves loggedIn false.
    status.loggedIn = loggedIn.isBool() && loggedIn.toBool();
    status.email = stringMember(o, QStringLiteral("email"));
    status.orgName = stringMember(o, QStringLiteral("orgName"));
    status.subscriptionType = stringMember(o, QStringLiteral("subscriptionType"));
    return status;
}

// The directory is a by-value parameter because the coroutine suspends, and a reference could
// dangle by the time it resumes. A missing tool, a process error, a timeout and unreadable output
// all end as nullopt.
QCoro::Task<std::optional<ProfileService::AuthStatus>>
ProfileService::fetchAuthStatus(std::optional<QString> configDirPath, int timeoutMs)
{
    // The same search as the runtime's, which may ask the login shell for its PATH once.
    // Tasks are made in statements of their own: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto locating = ToolLocator::shared().locate(QStringLiteral("claude"));
    const std::optional<QString> executable = co_await std::move(locating);
    if (!executable)
        co_return std::nullopt;

    ProcessRequest request;
    request.program = *executable;
    request.arguments
        = QStringList { QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json") };
    QProcessEnvironment environment = authStatusEnvironment(configDirPath);
    // The tool is a node script; its own folder first lets it find the node it came with.
    ToolLocator::putToolFolderFirst(environment, *executable);
    request.environment = environment;
    // runProcess gives the child no terminal and empty input and drains standard error, so a
    // prompt can never hold it; the timeout ends a tool that hangs anyway.
    request.timeoutMs = timeoutMs;

    ProcessResult result;
    try {
        auto running = runProcess(std::move(request));
        result = co_await std::move(running);
    } catch (const ProcessError &) {
        co_return std::nullopt;
    }
    // Tested before parsing, so whatever a timed-out tool had printed is not taken for an answer.
    if (result.timedOut) {
        clog("ProfileService") << "claude auth status did not answer within" << timeoutMs << "ms";
        co_return std::nullopt;
    }
    co_return parseAuthStatus(result.standardOutput);
}

// Reads the stored sign-in from auth.json without running a tool. nullopt means the file could not
// be opened or holds no JSON object; a readable file without credentials gives a status with
// loggedIn false.
std::optional<ProfileService::CodexAuthStatus>
ProfileService::codexAuthStatus(const std::optional<QString> &codexHomeDir)
{
    const QString folder
        = codexHomeDir ? *codexHomeDir : QDir(AppPaths::home()).filePath(QStringLiteral(".codex"));
    QFile file(QDir(folder).filePath(QStringLiteral("auth.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();

    CodexAuthStatus status;
    status.authMode = stringMember(o, QStringLiteral("auth_mode"));
    const std::optional<QString> apiKey = stringMember(o, QStringLiteral("OPENAI_API_KEY"));
    std::optional<QString> idToken;
    // A tokens value that is null or otherwise not an object leaves idToken unset, and the API key
    // then decides.
    const QJsonValue tokens = o.value(QStringLiteral("tokens"));
    if (tokens.isObject())
        idToken = stringMember(tokens.toObject(), QStringLiteral("id_token"));

    // A non-empty ID token wins over the API key and is the sole source of the email. If it can't
    // be decoded, loggedIn stays true and just the email is unset. A file with nothing but a
    // non-empty OPENAI_API_KEY gives loggedIn true and no email.
    if (idToken && !idToken->isEmpty()) {
        status.loggedIn = true;
        status.email = emailFromIdToken(*idToken);
    } else {
        status.loggedIn = apiKey && !apiKey->isEmpty();
    }
    return status;
}

// Takes the email from the token's second dot-separated part, the payload of a JWT; each decoding
// failure gives nullopt.
std::optional<QString> ProfileService::emailFromIdToken(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // JWT parts use the URL-safe base64 alphabet without padding, so both are turned into the
    // standard form first. A payload of 10 characters gets two '=' to reach 12.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    // Without the abort option Qt skips invalid characters and would pass damaged bytes on to the
    // JSON parser.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return stringMember(doc.object(), QStringLiteral("email"));
}

} // namespace corvane
