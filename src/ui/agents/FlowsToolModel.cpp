/*
 * Keeps the editor's working copy of a flow in step with its file and the two services that list
 * flows and agents. A flow enters through loadForm, which copies the record into FlowEditorValues;
 * the tick setters then work on a copy of m_edit and hand it back through setEdit. Saving compares
 * m_edit with the values on disk, passes the service the keys that differ, then makes the result
 * the new m_saved. Creating, saving and removing each end in a reload of the flows when they
 * succeed, and views learn of it through the changed signal.
 */
#include "ui/agents/FlowsToolModel.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "model/QualityGate.h"
#include "platform/Log.h"
#include "platform/store/StoreError.h"

#include <algorithm>
#include <set>

namespace corvane {

FlowsToolModel::FlowsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                               QObject *parent)
    : LibraryEditorModel(std::move(container), std::move(projectPaths), parent)
    , m_service(std::make_unique<AutomationFlowsService>())
    , m_agentsService(std::make_unique<AgentDefinitionsService>())
{
    // The services' signals are all forwarded as one changed signal, so a listener needs no
    // connection to either service.
    connect(m_service.get(), &AutomationFlowsService::flowsChanged, this, &FlowsToolModel::changed);
    connect(m_service.get(), &LibraryService::isLoadingChanged, this, &FlowsToolModel::changed);
    connect(m_agentsService.get(), &AgentDefinitionsService::agentsChanged, this, &FlowsToolModel::changed);
}

// Rescans flows and agents, while reloadFlows leaves the agents alone because saving, creating or
// removing a flow does not touch them. The explicit signal at the end tells listeners even if
// neither service reports a change.
void FlowsToolModel::reloadServices()
{
    markReloaded();
    m_service->reload(m_container->mainContext(), m_projectPaths);
    m_agentsService->reload(m_container->mainContext(), m_projectPaths);
    Q_EMIT changed();
}

void FlowsToolModel::reloadFlows()
{
    m_service->reload(m_container->mainContext(), m_projectPaths);
    Q_EMIT changed();
}

void FlowsToolModel::loadForm(const AutomationFlow &flow)
{
    FlowEditorValues values;
    values.name = flow.name();
    values.description = flow.descriptionText();
    values.icon = flow.icon();
    values.colorHex = flow.colorHex();
    // The prompt is asked of the service first; the copy on the record is the fallback when the
    // service returns none.
    values.coordinatorPrompt = m_service->loadCoordinatorPrompt(flow).value_or(flow.coordinatorPrompt());
    values.availableAgentNames = flow.availableAgentNames();
    values.enabledGateNames = flow.enabledGateNames();
    values.skipImpl = flow.skipImplementationPhase();
    values.skipReview = flow.skipReviewPhase();
    values.requiresDiff = flow.requiresExistingDiff();
    values.permissionModeRaw = flow.permissionModeRaw();
    values.defaultOpenWorkspace = flow.defaultOpenWorkspace();
    loadFile(flow.filePath(), values);
}

// Fills the same twelve values as loadForm, but from parsed text instead of a stored record. A
// value left out here would keep its struct default and could then look edited when compared with
// the form.
FlowEditorValues FlowsToolModel::valuesOfText(const QString &text, const QString &path) const
{
    const ScannedFlow flow = flowfiles::flowOfText(text, path);
    FlowEditorValues values;
    values.name = flow.name;
    values.description = flow.description;
    values.icon = flow.icon;
    values.colorHex = flow.colorHex;
    values.coordinatorPrompt = flow.coordinatorPrompt;
    values.availableAgentNames = flow.availableAgentNames;
    values.enabledGateNames = flow.enabledGateNames;
    values.skipImpl = flow.skipImplementationPhase;
    values.skipReview = flow.skipReviewPhase;
    values.requiresDiff = flow.requiresExistingDiff;
    values.permissionModeRaw = flow.permissionModeRaw;
    values.defaultOpenWorkspace = flow.defaultOpenWorkspace;
    return values;
}

// The coordinator prompt has no key here, so a change to the prompt alone gives an empty list.
// Lists are compared in order: agents a, b against b, a counts as a difference and yields the
// agents key.
QStringList FlowsToolModel::changedKeys(const FlowEditorValues &from, const FlowEditorValues &to)
{
    namespace key = flowfiles::flowkey;
    QStringList keys;
    const auto note = [&keys](bool differs, const char *name) {
        if (differs)
            keys << QString::fromLatin1(name);
    };
    note(from.name != to.name, key::name);
    note(from.description != to.description, key::description);
    note(from.icon != to.icon, key::icon);
    note(from.colorHex != to.colorHex, key::color);
    note(from.availableAgentNames != to.availableAgentNames, key::agents);
    note(from.enabledGateNames != to.enabledGateNames, key::gates);
    note(from.skipImpl != to.skipImpl, key::skipImplementation);
    note(from.skipReview != to.skipReview, key::skipReview);
    note(from.requiresDiff != to.requiresDiff, key::requiresDiff);
    note(from.permissionModeRaw != to.permissionModeRaw, key::permissionMode);
    note(from.defaultOpenWorkspace != to.defaultOpenWorkspace, key::defaultOpenWorkspace);
    return keys;
}

bool FlowsToolModel::saveFlow()
{
    if (!m_detail || !mayWriteFile())
        return false;
    // Only what the editor changed is written: a permission mode it does not offer stays as written.
    std::optional<QStringList> keys;
    // When there are no values on disk to compare with, keys stays unset. That is distinct from an
    // empty list, which means the comparison was made and found no differing key.
    if (const std::optional<FlowEditorValues> onDisk = valuesOnDisk())
        keys = changedKeys(*onDisk, m_edit);
    try {
        m_service->saveFlow(*m_detail, m_edit.name, m_edit.description, m_edit.icon, m_edit.colorHex,
                            m_edit.coordinatorPrompt, m_edit.availableAgentNames, m_edit.enabledGateNames,
                            m_edit.skipImpl, m_edit.skipReview, m_edit.requiresDiff, m_edit.permissionModeRaw,
                            m_edit.defaultOpenWorkspace, loadedText(), keys);
    } catch (const LibraryError &error) {
        // Returning here leaves m_edit and m_saved as they were, so a refused save does not lose
        // what was typed.
        return failSave(error.description());
    }
    // The path is read from the record after the service has saved, not from a copy taken before.
    followSavedFile(m_detail->filePath());
    saveRecords("FlowsTool", "saving the flow's record failed:");
    clearSaveError();
    // The name shown is the one stored: a blank name kept the old stem.
    m_edit.name = m_detail->name();
    // Must follow the name correction above, otherwise the baseline would hold the typed name
    // instead of the stored one.
    m_saved = m_edit;
    reloadFlows();
    return true;
}

// A null reference is refused without an error. The file must lie in one of the two listed flows
// folders; if trashing fails, the detail stays open and nothing is reloaded.
bool FlowsToolModel::removeFlow(const store::Ref<AutomationFlow> &flow)
{
    if (!flow)
        return false;
    if (!trashLibraryFile(flow->filePath(),
                          { QStringLiteral(".claude/flows"), QStringLiteral(".corvane/flows") },
                          tr("Not a file of a flows folder: %1")))
        return false;
    closeDetail();
    reloadFlows();
    return true;
}

// Ticking appends and never duplicates. Unticking a in the list a, b and ticking it again gives b,
// a, so the order follows the latest ticks.
void FlowsToolModel::setAgentTicked(const QString &name, bool ticked)
{
    FlowEditorValues values = m_edit;
    if (ticked) {
        if (!values.availableAgentNames.contains(name))
            values.availableAgentNames << name;
    } else {
        values.availableAgentNames.removeAll(name);
    }
    setEdit(values);
}

// Turning the filter on keeps an existing list or starts an empty one. Turning it off drops the
// list, so gates ticked earlier are not back when it is turned on again.
void FlowsToolModel::setGateFilter(bool on)
{
    FlowEditorValues values = m_edit;
    if (on)
        values.enabledGateNames = values.enabledGateNames.value_or(QStringList());
    else
        values.enabledGateNames.reset();
    setEdit(values);
}

// Ticking a gate while no filter is set also turns the filter on, with that gate alone. Unticking
// the last gate leaves an empty list, not an unset one, so gateCountText then says "0 gates"
// rather than "all gates".
void FlowsToolModel::setGateTicked(const QString &name, bool ticked)
{
    FlowEditorValues values = m_edit;
    QStringList gates = values.enabledGateNames.value_or(QStringList());
    if (ticked) {
        if (!gates.contains(name))
            gates << name;
    } else {
        gates.removeAll(name);
    }
    values.enabledGateNames = gates;
    setEdit(values);
}

// The set removes duplicate names and sorts them. A failed fetch is logged and gives an empty
// list.
QStringList FlowsToolModel::allGateNames() const
{
    std::set<QString> names;
    try {
        for (const auto &gate : m_container->mainContext().fetch<QualityGate>())
            names.insert(gate->name());
    } catch (const store::StoreError &error) {
        clog("FlowsTool") << "fetching the quality gates failed:" << error.description();
    }
    // QString's operator< compares UTF-16 code units: upper case before lower case.
    return QStringList(names.begin(), names.end());
}

void FlowsToolModel::createFlow()
{
    // The callback picks the destination: with a project the flow goes to that project, without
    // one to the user's flows.
    const bool created = createFromSheet([this](const QString &name, const std::optional<QUrl> &project) {
        if (project)
            m_service->createProjectFlow(name, *project);
        else
            m_service->createUserFlow(name);
    });
    if (created)
        reloadFlows();
}

QString FlowsToolModel::agentCountText(int count)
{
    return count == 1 ? tr("1 agent") : tr("%1 agents").arg(count);
}

QString FlowsToolModel::gateCountText(const std::optional<QStringList> &gates)
{
    if (!gates)
        return tr("all gates");
    return gates->size() == 1 ? tr("1 gate") : tr("%1 gates").arg(gates->size());
}

} // namespace corvane
