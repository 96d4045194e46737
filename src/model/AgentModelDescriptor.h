#pragma once

#include "model/AgentType.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One model of the built-in catalogue that the agent tools can be asked to run.
struct AgentModelDescriptor {
    QString id; // "claude:" or "codex:" followed by cliFlag
    QString displayName;
    QString cliFlag;
    AgentType agentType = AgentType::claudeCode;
    QString iconName;
    bool isCurrentGeneration = false;
    QString providerLabel;

    bool operator==(const AgentModelDescriptor &) const = default;

    // The whole catalogue in order: the `claude` models, then the `codex` models. Built once,
    // thread-safely, on first use.
    static const QList<AgentModelDescriptor> &catalogue();
    // The entries of one tool, in catalogue order.
    static QList<AgentModelDescriptor> models(AgentType agentType);
    // Exact, case-sensitive match on `id`.
    static std::optional<AgentModelDescriptor> find(const QString &id);
};

size_t qHash(const AgentModelDescriptor &descriptor, size_t seed = 0);

} // namespace corvane
