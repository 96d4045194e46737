#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// Agent profiles: their records, folders and start-up steps, and the readers of the two agent
// tools' sign-in state.
class ProfileService
{
public:
    // What `claude auth status --json` answers.
    struct AuthStatus {
        bool loggedIn = false;
        std::optional<QString> email;
        std::optional<QString> orgName;
        std::optional<QString> subscriptionType;
    };

    // What a codex home's "auth.json" says.
    struct CodexAuthStatus {
        bool loggedIn = false;
        std::optional<QString> email;
        std::optional<QString> authMode;
    };

    // Long enough for a slow first start of the tool; a hung tool reads as an unreadable state.
    static constexpr int authStatusTimeoutMs = 30000;

    // The `claude` executable, or nothing when it is not installed.
    static std::optional<QString> findClaudeExecutable();

    // Runs `claude auth status --json` against the given configuration folder (none: the tool's
    // own default). Nothing when the tool is missing, fails to start, does not finish within the
    // timeout or prints anything but a JSON object. Never prompts: no terminal, no input.
    static QCoro::Task<std::optional<AuthStatus>> fetchAuthStatus(std::optional<QString> configDirPath,
                                                                  int timeoutMs = authStatusTimeoutMs);

    // The child's environment for the query: ours with NO_COLOR=1; with a folder, CLAUDE_CONFIG_DIR
    // points at it and ANTHROPIC_API_KEY is removed so the key of another account cannot answer.
    static QProcessEnvironment authStatusEnvironment(const std::optional<QString> &configDirPath,
                                                     QProcessEnvironment base
                                                     = QProcessEnvironment::systemEnvironment());

    // Reads "auth.json" in the codex home (none: ~/.codex). Nothing when the file is missing or
    // is not a JSON object.
    static std::optional<CodexAuthStatus> codexAuthStatus(const std::optional<QString> &codexHomeDir);

    // The "email" claim of a JSON Web Token's payload; the signature is not checked.
    static std::optional<QString> emailFromIdToken(const QString &token);

    // The parsed answer of the claude query; exposed for the onboarding checklist's tests.
    static std::optional<AuthStatus> parseAuthStatus(const QByteArray &output);
};

} // namespace corvane
