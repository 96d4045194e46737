#include "ui/agents/AgentsToolModel.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "platform/Log.h"
#include "platform/Trash.h"
#include "platform/store/StoreError.h"

namespace corvane {

AgentsToolModel::AgentsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                                 QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_projectPaths(std::move(projectPaths))
    , m_service(std::make_unique<AgentDefinitionsService>())
{
    connect(m_service.get(), &AgentDefinitionsService::agentsChanged, this, &AgentsToolModel::changed);
    connect(m_service.get(), &LibraryService::isLoadingChanged, this, &AgentsToolModel::changed);
}

AgentsToolModel::Counts AgentsToolModel::counts() const
{
    Counts counts;
    counts.total = int(agents().size());
    for (const auto &agent : agents()) {
        if (agent->scopeRaw() == QLatin1String("project"))
            ++counts.project;
        else
            ++counts.user;
    }
    return counts;
}

void AgentsToolModel::setProjectPaths(const QList<QUrl> &paths)
{
    if (m_projectPaths == paths)
        return;
    m_projectPaths = paths;
    reload();
}

void AgentsToolModel::reload()
{
    m_hasReloaded = true;
    m_service->reload(m_container->mainContext(), m_projectPaths);
    Q_EMIT changed();
}

void AgentsToolModel::openEditor(const store::Ref<AgentDefinition> &agent)
{
    if (!agent)
        return;
    m_detail = agent;
    loadEditor(*agent);
}

void AgentsToolModel::showGrid()
{
    m_detail.reset();
    Q_EMIT changed();
}

void AgentsToolModel::setEdit(const AgentEditorValues &values)
{
    if (m_edit == values)
        return;
    m_edit = values;
    Q_EMIT changed();
}

void AgentsToolModel::loadEditor(const AgentDefinition &agent)
{
    AgentEditorValues values;
    values.name = agent.name();
    values.displayName = agent.displayName();
    values.description = agent.descriptionText();
    values.systemPrompt = m_service->loadSystemPrompt(agent).value_or(agent.systemPrompt());
    values.toolsText = toolsText(agent.allowedTools());
    values.model = agent.model().value_or(QString());
    values.icon = agent.icon();
    values.colorHex = agent.colorHex();
    m_edit = values;
    m_saved = values;
    Q_EMIT changed();
}

bool AgentsToolModel::save()
{
    if (!m_detail)
        return false;
    const QString model = trimSpaces(m_edit.model);
    try {
        m_service->saveAgent(*m_detail, m_edit.name, m_edit.displayName, m_edit.description,
                             m_edit.systemPrompt, parseToolsText(m_edit.toolsText),
                             model.isEmpty() ? std::nullopt : std::optional(model), m_edit.icon,
                             m_edit.colorHex);
    } catch (const LibraryError &error) {
        m_saveError = error.description();
        Q_EMIT changed();
        return false;
    }
    try {
        m_container->mainContext().save();
    } catch (const store::StoreError &error) {
        // The file holds the change; the next scan brings the record in line.
        clog("AgentsTool") << "saving the definition's record failed:" << error.description();
    }
    m_saveError.reset();
    m_service->reload(m_container->mainContext(), m_projectPaths);
    // The name shown is the one stored: a blank name kept the old stem.
    m_edit.name = m_detail->name();
    m_saved = m_edit;
    Q_EMIT changed();
    return true;
}

void AgentsToolModel::restoreOriginal()
{
    if (!m_detail)
        return;
    m_saveError.reset();
    loadEditor(*m_detail);
}

bool AgentsToolModel::deleteAgent(const store::Ref<AgentDefinition> &agent)
{
    if (!agent)
        return false;
    const QString path = agent->filePath();
    std::optional<QString> failure;
    if (!libraryfiles::isDirectChildOfLibraryFolder(path, { QStringLiteral(".claude/agents") }))
        failure = tr("Not a file of an agents folder: %1").arg(path);
    else if (!Trash::moveToTrash(path))
        failure = tr("Could not move %1 to the trash").arg(path);
    if (failure) {
        m_saveError = failure;
        Q_EMIT changed();
        return false;
    }
    m_detail.reset();
    reload();
    return true;
}

void AgentsToolModel::setCreateName(const QString &name)
{
    if (m_createName == name)
        return;
    m_createName = name;
    Q_EMIT changed();
}

void AgentsToolModel::setCreateLocation(const AgentLocation &location)
{
    if (m_createLocation == location)
        return;
    m_createLocation = location;
    Q_EMIT changed();
}

void AgentsToolModel::startCreate()
{
    m_createName.clear();
    m_createLocation = AgentLocation::user();
    m_createError.reset();
    m_showCreateSheet = true;
    Q_EMIT changed();
}

void AgentsToolModel::cancelCreate()
{
    m_showCreateSheet = false;
    Q_EMIT changed();
}

void AgentsToolModel::createAgent()
{
    const QString name = trimSpaces(m_createName);
    if (name.isEmpty())
        return;
    try {
        if (m_createLocation.project)
            m_service->createProjectAgent(name, *m_createLocation.project);
        else
            m_service->createUserAgent(name);
    } catch (const LibraryError &error) {
        m_createError = error.description();
        Q_EMIT changed();
        return;
    }
    m_showCreateSheet = false;
    reload();
}

std::optional<QStringList> AgentsToolModel::parseToolsText(const QString &text)
{
    const QString trimmed = trimSpacesAndLineBreaks(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    QStringList tools;
    for (const QString &piece : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tool = trimSpaces(piece);
        if (!tool.isEmpty())
            tools << tool;
    }
    return tools;
}

QString AgentsToolModel::toolsText(const std::optional<QStringList> &tools)
{
    return tools.value_or(QStringList()).join(QStringLiteral(", "));
}

QString AgentsToolModel::displayTitle(const AgentDefinition &agent)
{
    return agent.displayName().isEmpty() ? agent.name() : agent.displayName();
}

} // namespace corvane
