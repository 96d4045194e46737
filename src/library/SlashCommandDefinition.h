#pragma once

#include "model/AgentType.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// What sending a built-in slash command does instead of sending the typed text.
struct SlashCommandAction {
    enum class Kind { clear, send };
    Kind kind = Kind::clear;
    QString displayText; // send: the text the user sent, trimmed
    QString prompt; // send: what the agent receives instead

    static SlashCommandAction clear() { return {}; }
    static SlashCommandAction send(const QString &displayText, const QString &prompt)
    {
        return { Kind::send, displayText, prompt };
    }
    bool operator==(const SlashCommandAction &other) const = default;
};

// The composer's built-in slash commands.
struct SlashCommandDefinition {
    QString name; // lowercase, without the "/"
    QString description;
    bool hasArgument = false;

    static const QList<SlashCommandDefinition> &all();
    static QList<SlashCommandDefinition> commands(AgentType agentType);
    static QList<SlashCommandDefinition> suggestions(const QString &text, AgentType agentType);
    static std::optional<SlashCommandAction> parse(const QString &text);
    static QString prompt(const QString &name, const std::optional<QString> &argument);

    bool operator==(const SlashCommandDefinition &other) const = default;
};

// Command names not offered for codex.
const QSet<QString> &codexUnsupportedCommands();

} // namespace corvane
