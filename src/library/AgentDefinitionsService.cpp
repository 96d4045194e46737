/*
 * Keeps the stored AgentDefinition records in line with the definition files on disk, with the
 * files as the source of truth. scanner() supplies a step that writes the built-in files and a
 * step that reads the folders into a Found, which a Mirror then writes into a store context.
 * publish() fetches the stored records again and signals when the list differs. An edit goes to
 * the file first and then to the record. Creating and deleting touch files alone, so the records
 * follow with the next pass.
 */
#include "library/AgentDefinitionsService.h"

#include <QSet>

namespace corvane {

namespace {

// Leaves the file path, scope and project alone, so a record that is updated keeps those it was
// created with; saveAgent sets the path itself.
void apply(const ScannedAgent &scanned, AgentDefinition &agent, const QDateTime &now)
{
    agent.setName(scanned.name);
    agent.setDisplayName(scanned.displayName);
    agent.setDescriptionText(scanned.description);
    agent.setSystemPrompt(scanned.systemPrompt);
    agent.setAllowedTools(scanned.allowedTools);
    agent.setModel(scanned.model);
    agent.setIcon(scanned.icon);
    agent.setColorHex(scanned.colorHex);
    agent.setUpdatedAt(now);
}

} // namespace

AgentDefinitionsService::AgentDefinitionsService(QObject *parent)
    : LibraryService(parent)
{
}

LibraryService::Scanner AgentDefinitionsService::scanner(const QList<QUrl> &projectPaths) const
{
    Scanner made;
    made.prepare = [] { agentfiles::ensureBuiltinAgentFiles(); };
    made.read = [projectPaths] {
        // The Mirror runs after this lambda has returned, so it shares ownership of the Found;
        // copies of the Mirror point to the same lists.
        auto found = std::make_shared<const Found>(scanAgentDefinitions(projectPaths));
        return Mirror([found](store::ModelContext &context) { mirrorAgentDefinitions(context, *found); });
    };
    return made;
}

void AgentDefinitionsService::publish(store::ModelContext &modelContext)
{
    std::vector<store::Ref<AgentDefinition>> agents
        = librarymirror::fetchOrNone<AgentDefinition>(modelContext);
    librarymirror::sortByName(agents);
    // Compared after the sort because m_agents holds a sorted list; against the raw fetch, a
    // different order alone could count as a change.
    if (m_agents == agents)
        return;
    // Assigned before the signal, so a slot that calls agents() gets the new list.
    m_agents = std::move(agents);
    Q_EMIT agentsChanged();
}

AgentDefinitionsService::Found AgentDefinitionsService::scanAgentDefinitions(const QList<QUrl> &projectPaths)
{
    Found found;
    found.user = agentfiles::scanAgentFolder(agentfiles::userAgentsFolder());
    for (const QString &path : libraryfiles::uniqueFolderPaths(projectPaths)) {
        QList<ScannedAgent> scanned = agentfiles::scanAgentFolder(agentfiles::projectAgentsFolder(path));
        // A project left out here has nothing to keep its old records, so mirrorAgentDefinitions
        // removes them.
        if (!scanned.isEmpty())
            found.projects.append({ path, scanned });
    }
    return found;
}

// Runs no prepare step, so it doesn't write the built-in files.
void AgentDefinitionsService::syncAgentDefinitions(store::ModelContext &context,
                                                   const QList<QUrl> &projectPaths)
{
    mirrorAgentDefinitions(context, scanAgentDefinitions(projectPaths));
}

// Matches records to files by path. With a.md and b.md stored and b.md and c.md found, b.md is
// updated, c.md gets a new record and the record of a.md is removed.
void AgentDefinitionsService::mirrorAgentDefinitions(store::ModelContext &context, const Found &found)
{
    const std::vector<store::Ref<AgentDefinition>> existing
        = librarymirror::fetchOrNone<AgentDefinition>(context);
    const QHash<QString, store::Ref<AgentDefinition>> index = librarymirror::indexByFilePath(existing);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> seen;
    QSet<const AgentDefinition *> kept;

    auto mirror
        = [&](const ScannedAgent &scanned, DefinitionScope scope, const store::Ref<Project> &project) {
              // A file reached twice in one pass (the home folder given as a project) stays one record.
              if (seen.contains(scanned.filePath))
                  return;
              seen.insert(scanned.filePath);
              if (const auto record = index.value(scanned.filePath)) {
                  apply(scanned, *record, now);
                  kept.insert(record.get());
                  return;
              }
              auto record = AgentDefinition::create(scanned.name, scanned.displayName, scanned.description,
                                                    scanned.systemPrompt, scanned.allowedTools, scanned.model,
                                                    scanned.icon, scanned.colorHex, scope, project,
                                                    scanned.filePath, false);
              // A record that already has a context after create() must not be inserted a second
              // time.
              if (!record->context())
                  context.insert(record);
              kept.insert(record.get());
          };

    // User files go first: when a path also turns up under a project, `seen` skips the second
    // visit and a new record gets user scope.
    for (const ScannedAgent &scanned : found.user)
        mirror(scanned, DefinitionScope::user, nullptr);
    const QHash<QString, store::Ref<Project>> projectsByPath = librarymirror::projectsByFolder(context);
    for (const auto &[path, scannedList] : found.projects) {
        // A folder without a stored project gives a default Ref; its files are still mirrored,
        // with project scope.
        const store::Ref<Project> project = projectsByPath.value(path);
        for (const ScannedAgent &scanned : scannedList)
            mirror(scanned, DefinitionScope::project, project);
    }

    // `existing` was fetched before the inserts, so new records are not looked at here. If two old
    // records share a path, the index returns just one of them and the other is removed.
    for (const auto &record : existing) {
        if (!kept.contains(record.get()))
            context.remove(record);
    }
    context.save();
}

std::optional<QString> AgentDefinitionsService::loadSystemPrompt(const AgentDefinition &agent) const
{
    return agentfiles::loadSystemPrompt(agent.filePath());
}

// The file is written before the record is touched, so an exception from the file save leaves the
// record as it was.
void AgentDefinitionsService::saveAgent(AgentDefinition &agent, const QString &name,
                                        const QString &displayName, const QString &description,
                                        const QString &systemPrompt, const std::optional<QStringList> &tools,
                                        const std::optional<QString> &model, const QString &icon,
                                        const QString &colorHex,
                                        const std::optional<libraryfiles::FileText> &textWhenMissing,
                                        const std::optional<QStringList> &keysToWrite)
{
    const AgentSaveTarget target = agentfiles::saveAgentFile(
        agent.filePath(), agent.name(),
        { name, displayName, description, systemPrompt, tools, model, icon, colorHex }, textWhenMissing,
        keysToWrite);
    // The record reads what the file says now, as a scan would: a line the save kept keeps its value.
    apply(agentfiles::agentOfText(target.text, target.filePath), agent, QDateTime::currentDateTimeUtc());
    // A rename moves the file. With the old path still on the record, the next pass would remove
    // it and insert a new one for the moved file.
    agent.setFilePath(target.filePath);
}

QString AgentDefinitionsService::createUserAgent(const QString &name)
{
    return agentfiles::createUserAgent(name);
}

QString AgentDefinitionsService::createProjectAgent(const QString &name, const QUrl &projectURL)
{
    return agentfiles::createProjectAgent(name, libraryfiles::folderPath(projectURL));
}

// The record stays in the store until a pass no longer finds the file.
void AgentDefinitionsService::deleteAgentFile(const AgentDefinition &agent)
{
    agentfiles::deleteAgentFile(agent.filePath());
}

QStringList AgentDefinitionsService::parseToolList(const std::optional<QString> &text)
{
    return agentfiles::parseToolList(text);
}

} // namespace corvane
