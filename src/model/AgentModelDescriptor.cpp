/*
 * Turns two constant tables into one shared list of model descriptors and answers lookups on it.
 * catalogue() builds the list once through appendModels(), one call for each tool, and models()
 * and find() scan it in order and return copies. A model is added by adding a table row, but its
 * position decides whether it counts as current.
 */
#include "model/AgentModelDescriptor.h"

#include <QHashFunctions>

namespace corvane {

namespace {

// Holds just what differs between the models of one tool; the prefix, icon and provider label are
// passed to appendModels() once per table.
struct ModelRow {
    const char *cliFlag;
    const char *displayName;
};

// The order matters: a row inserted among the first three pushes the third one out of the current
// generation.
constexpr ModelRow claudeModels[] = {
    { "claude-opus-4-8", "Opus 4.8" },
    { "claude-sonnet-4-6", "Sonnet 4.6" },
    { "claude-haiku-4-5-20251001", "Haiku 4.5" },
    { "claude-opus-4-7", "Opus 4.7" },
    { "claude-opus-4-6", "Opus 4.6" },
    { "claude-opus-4-5-20251101", "Opus 4.5" },
    { "claude-opus-4-1-20250805", "Opus 4.1" },
    { "claude-sonnet-4-5-20250929", "Sonnet 4.5" },
};

constexpr ModelRow codexModels[] = {
    { "gpt-5.5", "GPT-5.5" }, { "gpt-5.4", "GPT-5.4" }, { "gpt-5-codex", "GPT-5 Codex" },
    { "o3", "o3" },           { "o4-mini", "o4-mini" },
};

// The first three models of each tool are its current generation.
constexpr int currentGenerationCount = 3;

// N is deduced from the array, so a table can grow without a separate count to maintain.
template<std::size_t N>
void appendModels(QList<AgentModelDescriptor> &list, const ModelRow (&rows)[N], AgentType type,
                  const char *prefix, const char *iconName, const char *providerLabel)
{
    for (std::size_t i = 0; i < N; ++i) {
        const QString flag = QString::fromLatin1(rows[i].cliFlag);
        // The id is the prefix plus the flag, so the row "o3" becomes "codex:o3" while cliFlag
        // stays "o3". Rows 0 to 2 are marked current, and row 3 is the first that is not.
        list.append(AgentModelDescriptor { QLatin1String(prefix) + flag,
                                           QString::fromLatin1(rows[i].displayName), flag, type,
                                           QString::fromLatin1(iconName), int(i) < currentGenerationCount,
                                           QString::fromLatin1(providerLabel) });
    }
}

} // namespace

const QList<AgentModelDescriptor> &AgentModelDescriptor::catalogue()
{
    static const QList<AgentModelDescriptor> list = [] {
        QList<AgentModelDescriptor> models;
        appendModels(models, claudeModels, AgentType::claudeCode, "claude:", "claude", "Claude");
        appendModels(models, codexModels, AgentType::codex, "codex:", "chatgpt", "Codex");
        return models;
    }();
    return list;
}

QList<AgentModelDescriptor> AgentModelDescriptor::models(AgentType agentType)
{
    QList<AgentModelDescriptor> result;
    for (const AgentModelDescriptor &model : catalogue()) {
        if (model.agentType == agentType)
            result.append(model);
    }
    return result;
}

std::optional<AgentModelDescriptor> AgentModelDescriptor::find(const QString &id)
{
    for (const AgentModelDescriptor &model : catalogue()) {
        if (model.id == id)
            return model;
    }
    return std::nullopt;
}

size_t qHash(const AgentModelDescriptor &d, size_t seed)
{
    // The state is 32 bits wide, so a wider seed is cut to its low half. Each step depends on the
    // value so far, which makes the order of the fields part of the result. The fields mixed in
    // are those that operator== compares, so equal descriptors get equal hashes.
    uint h = uint(seed);
    const auto mix = [&h](uint value) { h ^= value + 0x9e3779b9u + (h << 6) + (h >> 2); };
    mix(::qHash(d.id));
    mix(::qHash(d.displayName));
    mix(::qHash(d.cliFlag));
    mix(::qHash(rawValue(d.agentType)));
    mix(::qHash(d.iconName));
    mix(::qHash(quint8(d.isCurrentGeneration ? 1 : 0)));
    mix(::qHash(d.providerLabel));
    return h;
}

} // namespace corvane
