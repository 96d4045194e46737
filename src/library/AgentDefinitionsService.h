#pragma once

#include "library/AgentFiles.h"
#include "library/LibraryService.h"
#include "model/AgentDefinition.h"

#include <vector>

namespace corvane {

// Mirrors the sub-agent definition files of the home folder and of projects into AgentDefinition
// records, writes the built-in definitions when missing and edits the files. Main thread only.
class AgentDefinitionsService : public LibraryService
{
    Q_OBJECT
public:
    using ScannedAgent = corvane::ScannedAgent;

    explicit AgentDefinitionsService(QObject *parent = nullptr);

    // Every stored definition, by name (case-insensitive, digits as numbers).
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_agents; }

    // File operations; the caller reloads afterwards.
    std::optional<QString> loadSystemPrompt(const AgentDefinition &agent) const;
    // Rewrites the file (moving it when the name changes), then updates the record; the caller saves.
    void saveAgent(AgentDefinition &agent, const QString &name, const QString &displayName,
                   const QString &description, const QString &systemPrompt,
                   const std::optional<QStringList> &tools, const std::optional<QString> &model,
                   const QString &icon, const QString &colorHex,
                   const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt,
                   const std::optional<QStringList> &keysToWrite = std::nullopt);
    QString createUserAgent(const QString &name);
    QString createProjectAgent(const QString &name, const QUrl &projectURL);
    void deleteAgentFile(const AgentDefinition &agent);

    static QStringList parseToolList(const std::optional<QString> &text);

    // What one pass reads of the folders: the user's files, and each project folder's (only those
    // with files), on any thread.
    struct Found {
        QList<ScannedAgent> user;
        QList<QPair<QString, QList<ScannedAgent>>> projects;
    };
    static Found scanAgentDefinitions(const QList<QUrl> &projectPaths);
    // Mirrors what a pass read into `context` and saves it. Throws store::StoreError when the save
    // fails.
    static void mirrorAgentDefinitions(store::ModelContext &context, const Found &found);
    // Both at once, on the context's thread.
    static void syncAgentDefinitions(store::ModelContext &context, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void agentsChanged();

protected:
    Scanner scanner(const QList<QUrl> &projectPaths) const override;
    void publish(store::ModelContext &modelContext) override;

private:
    std::vector<store::Ref<AgentDefinition>> m_agents;
};

} // namespace corvane
