#pragma once

#include "model/AgentType.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What a tool reports once its session exists.
struct AgentSessionInfo {
    QString sessionId;
    QString model;
    QStringList tools;
    QString version;
    AgentType agentType = AgentType::claudeCode;
};

// The end of one turn.
struct AgentResult {
    QString text;
    double cost = 0;
    bool isError = false;
    QString subtype;
    double durationMs = 0;
    qint64 numTurns = 0;
    std::optional<QJsonObject> usage;
    QJsonObject extra;
    // The user interrupted the turn: what was streamed is its answer, and it ends without a notice.
    bool interrupted = false;
};

// One question an agent puts to the user.
struct AgentQuestion {
    struct Option {
        QString label;
        std::optional<QString> description;
    };
    QString question;
    std::optional<QString> header;
    QList<Option> options;
    bool multiSelect = false;
};

// A request of the agent to use a tool, waiting for the user's decision.
struct AgentPermissionRequest {
    QString requestId;
    QString toolName;
    QJsonObject toolInput;
    QString toolUseId;
    std::optional<QString> reason;
    std::optional<QList<QJsonObject>> suggestions;
    std::optional<QString> description;
};

// The answer to a permission request or question: allow, or deny with an optional message.
struct PermissionDecision {
    enum class Kind { allow, deny };
    Kind kind = Kind::allow;
    std::optional<QString> message;

    static PermissionDecision allow() { return { Kind::allow, std::nullopt }; }
    static PermissionDecision deny(std::optional<QString> message = std::nullopt)
    {
        return { Kind::deny, std::move(message) };
    }
    bool isAllow() const { return kind == Kind::allow; }
};

// A failure reported to the chat: a domain ("ClaudeSDK", "CodexSDK", "Process"), a small code
// and the text the user sees.
struct AgentError {
    QString domain;
    int code = 0;
    QString description;
    // A refused request (a send while a turn runs): the running turn is not affected.
    bool keepsTurn = false;

    QString localizedDescription() const { return description; }
};

} // namespace corvane
