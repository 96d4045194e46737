/*
 * Holds the actions behind the Agents tool: loading a definition into editor values, saving them,
 * and creating or deleting files through the service. Editor values come either from a record, in
 * loadEditor(), or from file text, in valuesOfText(). save() compares the edited values with those
 * on disk to find which front-matter keys to write, then takes the stored names back into the
 * editor. Changes reach the views through the changed signal.
 */
#include "ui/agents/AgentsToolModel.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"

namespace corvane {

AgentsToolModel::AgentsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                                 QObject *parent)
    : LibraryEditorModel(std::move(container), std::move(projectPaths), parent)
    , m_service(std::make_unique<AgentDefinitionsService>())
{
    // Both service signals are passed on as changed, so a view needs to listen to this model only.
    connect(m_service.get(), &AgentDefinitionsService::agentsChanged, this, &AgentsToolModel::changed);
    connect(m_service.get(), &LibraryService::isLoadingChanged, this, &AgentsToolModel::changed);
}

void AgentsToolModel::reload()
{
    markReloaded();
    m_service->reload(m_container->mainContext(), m_projectPaths);
    // Sent here too, so listeners hear of a reload even if the service reports no difference.
    Q_EMIT changed();
}

void AgentsToolModel::loadEditor(const AgentDefinition &agent)
{
    AgentEditorValues values;
    values.name = agent.name();
    values.displayName = agent.displayName();
    values.description = agent.descriptionText();
    // The prompt the service loads comes first; the record's own copy is used only when that gives
    // nothing.
    values.systemPrompt = m_service->loadSystemPrompt(agent).value_or(agent.systemPrompt());
    values.toolsText = toolsText(agent.allowedTools());
    values.model = agent.model().value_or(QString());
    values.icon = agent.icon();
    values.colorHex = agent.colorHex();
    loadFile(agent.filePath(), values);
}

// Must fill the same members in the same form as loadEditor(), because save() compares the result
// with the edited values and a difference in form would count as an edit.
AgentEditorValues AgentsToolModel::valuesOfText(const QString &text, const QString &path) const
{
    const ScannedAgent agent = agentfiles::agentOfText(text, path);
    AgentEditorValues values;
    values.name = agent.name;
    values.displayName = agent.displayName;
    values.description = agent.description;
    values.systemPrompt = agent.systemPrompt;
    values.toolsText = toolsText(agent.allowedTools);
    values.model = agent.model.value_or(QString());
    values.icon = agent.icon;
    values.colorHex = agent.colorHex;
    return values;
}

// The system prompt is not compared, so a change to it alone gives an empty list; save() passes
// the prompt to the service in any case. If only the model differs, the result is the one key
// key::model.
QStringList AgentsToolModel::changedKeys(const AgentEditorValues &from, const AgentEditorValues &to)
{
    namespace key = agentfiles::agentkey;
    QStringList keys;
    const auto note = [&keys](bool differs, const char *name) {
        if (differs)
            keys << QString::fromLatin1(name);
    };
    note(from.name != to.name, key::name);
    note(from.displayName != to.displayName, key::displayName);
    note(from.description != to.description, key::description);
    note(from.toolsText != to.toolsText, key::tools);
    note(from.model != to.model, key::model);
    note(from.icon != to.icon, key::icon);
    note(from.colorHex != to.colorHex, key::color);
    return keys;
}

bool AgentsToolModel::save()
{
    if (!m_detail || !mayWriteFile())
        return false;
    // Trimmed so that a model of spaces alone is saved as none.
    const QString model = trimSpaces(m_edit.model);
    // Only what the editor changed is written: a renamed agent keeps the display name its file has
    // (or has not), and a quoted name is no new file name.
    std::optional<QStringList> keys;
    // Without values from disk, keys stays unset, which differs from an empty list meaning that no
    // key changed.
    if (const std::optional<AgentEditorValues> onDisk = valuesOnDisk())
        keys = changedKeys(*onDisk, m_edit);
    try {
        m_service->saveAgent(*m_detail, m_edit.name, m_edit.displayName, m_edit.description,
                             m_edit.systemPrompt, parseToolsText(m_edit.toolsText),
                             model.isEmpty() ? std::nullopt : std::optional(model), m_edit.icon,
                             m_edit.colorHex, loadedText(), keys);
    } catch (const LibraryError &error) {
        // A refused save leaves here, before the saved values or the record are touched by the
        // steps below.
        return failSave(error.description());
    }
    // The path is read again from the record because saving under another name can move the file.
    followSavedFile(m_detail->filePath());
    saveRecords("AgentsTool", "saving the definition's record failed:");
    clearSaveError();
    m_service->reload(m_container->mainContext(), m_projectPaths);
    // The name shown is the one stored: a blank name kept the old stem.
    m_edit.name = m_detail->name();
    // A display name the file does not give follows the name.
    if (keys && !keys->contains(QLatin1String(agentfiles::agentkey::displayName)))
        m_edit.displayName = m_detail->displayName();
    // Taken after the two names are corrected, so that the editor does not count the corrections
    // as unsaved edits.
    m_saved = m_edit;
    Q_EMIT changed();
    return true;
}

bool AgentsToolModel::deleteAgent(const store::Ref<AgentDefinition> &agent)
{
    if (!agent)
        return false;
    if (!trashLibraryFile(agent->filePath(), { QStringLiteral(".claude/agents") },
                          tr("Not a file of an agents folder: %1")))
        return false;
    // The detail is closed before the reload, so the editor does not stay on a definition whose
    // file is gone.
    closeDetail();
    reload();
    return true;
}

void AgentsToolModel::createAgent()
{
    // The callback picks the folder: with a project the file goes there, otherwise to the user's
    // agents. The list is reloaded only if creation succeeded.
    const bool created = createFromSheet([this](const QString &name, const std::optional<QUrl> &project) {
        if (project)
            m_service->createProjectAgent(name, *project);
        else
            m_service->createUserAgent(name);
    });
    if (created)
        reload();
}

std::optional<QStringList> AgentsToolModel::parseToolsText(const QString &text)
{
    const QString trimmed = trimSpacesAndLineBreaks(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    QStringList tools;
    // "Read, ,Edit" splits into "Read", a blank and "Edit". The split skips only empty pieces, so
    // the blank one is dropped after trimming.
    for (const QString &piece : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tool = trimSpaces(piece);
        if (!tool.isEmpty())
            tools << tool;
    }
    return tools;
}

// No list and an empty list both give empty text, which parseToolsText() reads back as no list.
QString AgentsToolModel::toolsText(const std::optional<QStringList> &tools)
{
    return tools.value_or(QStringList()).join(QStringLiteral(", "));
}

QString AgentsToolModel::displayTitle(const AgentDefinition &agent)
{
    return agent.displayName().isEmpty() ? agent.name() : agent.displayName();
}

} // namespace corvane
