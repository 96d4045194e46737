/*
 * Keeps the stored AutomationFlow records in line with the flow definition files of the user's
 * folder and of projects. scanner() packs the work into a step that writes default files and a
 * step that scans folders and returns a Mirror, which updates, inserts and removes records in the
 * context it is given. publish() then takes the stored flows into m_flows and signals a change.
 * saveFlow writes the file and refills the record from the written text, while creating and
 * deleting leave the records to a later pass.
 */
#include "library/AutomationFlowsService.h"

#include <QSet>

namespace corvane {

namespace {

// Sets neither the update time nor the file path, scope or project; both callers set the time
// themselves, and saveFlow sets the path too.
void applyValues(const FlowValues &values, AutomationFlow &flow)
{
    flow.setName(values.name);
    flow.setDescriptionText(values.description);
    flow.setIcon(values.icon);
    flow.setColorHex(values.colorHex);
    flow.setCoordinatorPrompt(values.coordinatorPrompt);
    flow.setAvailableAgentNames(values.availableAgentNames);
    flow.setEnabledGateNames(values.enabledGateNames);
    flow.setSkipImplementationPhase(values.skipImplementationPhase);
    flow.setSkipReviewPhase(values.skipReviewPhase);
    flow.setRequiresExistingDiff(values.requiresExistingDiff);
    flow.setPermissionModeRaw(values.permissionModeRaw);
    flow.setDefaultOpenWorkspace(values.defaultOpenWorkspace);
}

} // namespace

AutomationFlowsService::AutomationFlowsService(QObject *parent)
    : LibraryService(parent)
{
}

LibraryService::Scanner AutomationFlowsService::scanner(const QList<QUrl> &projectPaths) const
{
    Scanner made;
    made.prepare = [] { flowfiles::ensureDefaultFlowFiles(); };
    // Takes its own copy of the project paths, as the reference passed to scanner() may be gone
    // when this runs.
    made.read = [projectPaths] {
        // Held by shared pointer because the Mirror outlives this call and needs the scan result
        // when it runs.
        auto found = std::make_shared<const Found>(scanFlows(projectPaths));
        return Mirror([found](store::ModelContext &context) { mirrorFlows(context, *found); });
    };
    return made;
}

void AutomationFlowsService::publish(store::ModelContext &modelContext)
{
    std::vector<store::Ref<AutomationFlow>> flows = librarymirror::fetchOrNone<AutomationFlow>(modelContext);
    librarymirror::sortByName(flows);
    // An unchanged list sends no signal, so listeners don't refresh after a pass that changed
    // nothing in it.
    if (m_flows == flows)
        return;
    // The new list must be in place before the signal, or a slot reading the flows would get the
    // old one.
    m_flows = std::move(flows);
    Q_EMIT flowsChanged();
}

AutomationFlowsService::Found AutomationFlowsService::scanFlows(const QList<QUrl> &projectPaths)
{
    Found found;
    found.user = flowfiles::scanFlowFolder(flowfiles::userFlowsFolder());
    // Goes over unique folders, so a project listed twice is scanned once.
    for (const QString &path : libraryfiles::uniqueFolderPaths(projectPaths)) {
        QList<ScannedFlow> scanned = flowfiles::scanFlowFolder(flowfiles::projectFlowsFolder(path));
        // Left out of Found, a project without flow files loses the records it had when
        // mirrorFlows runs.
        if (!scanned.isEmpty())
            found.projects.append({ path, scanned });
    }
    return found;
}

void AutomationFlowsService::syncFlows(store::ModelContext &context, const QList<QUrl> &projectPaths)
{
    mirrorFlows(context, scanFlows(projectPaths));
}

// The file path identifies a flow: a known path updates its record, a new one creates a record,
// and records whose path wasn't found are removed. If x.json were stored and only y.json found,
// y.json would be inserted and x.json's record removed.
void AutomationFlowsService::mirrorFlows(store::ModelContext &context, const Found &found)
{
    const std::vector<store::Ref<AutomationFlow>> existing
        = librarymirror::fetchOrNone<AutomationFlow>(context);
    const QHash<QString, store::Ref<AutomationFlow>> index = librarymirror::indexByFilePath(existing);
    const QHash<QString, store::Ref<Project>> projectsByPath = librarymirror::projectsByFolder(context);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> seen;
    // Raw pointers are enough for the check at the end, since `existing` holds references to the
    // records compared.
    QSet<const AutomationFlow *> kept;

    auto mirror = [&](const ScannedFlow &scanned, DefinitionScope scope, const store::Ref<Project> &project) {
        // The first visit to a path decides. User flows are mirrored before projects, so a path in
        // both lists is handled as a user flow.
        if (seen.contains(scanned.filePath))
            return;
        seen.insert(scanned.filePath);
        // Scope and project are not updated here; they are set only when a record is created.
        if (const auto record = index.value(scanned.filePath)) {
            applyValues(scanned, *record);
            record->setUpdatedAt(now);
            kept.insert(record.get());
            return;
        }
        auto record = AutomationFlow::create(
            scanned.name, scanned.description, scanned.icon, scanned.colorHex, scanned.coordinatorPrompt,
            scanned.availableAgentNames, scanned.enabledGateNames, scanned.skipImplementationPhase,
            scanned.skipReviewPhase, scanned.requiresExistingDiff, scanned.permissionModeRaw, scope, project,
            scanned.filePath, scanned.defaultOpenWorkspace, false);
        // create() can return a record that already has a context, and only one without is
        // inserted.
        if (!record->context())
            context.insert(record);
        kept.insert(record.get());
    };

    for (const ScannedFlow &scanned : found.user)
        mirror(scanned, DefinitionScope::user, nullptr);
    for (const auto &[path, scannedList] : found.projects) {
        // Without a stored project for the folder this is a default Ref, and the flows are
        // mirrored all the same.
        const store::Ref<Project> project = projectsByPath.value(path);
        for (const ScannedFlow &scanned : scannedList)
            mirror(scanned, DefinitionScope::project, project);
    }

    // Runs after both loops, because until then a record not in `kept` may still be matched by a
    // project's file.
    for (const auto &record : existing) {
        if (!kept.contains(record.get()))
            context.remove(record);
    }
    // One save covers the updates, inserts and removals of the whole pass.
    context.save();
}

QString AutomationFlowsService::createUserFlow(const QString &name)
{
    return flowfiles::createUserFlow(name);
}

QString AutomationFlowsService::createProjectFlow(const QString &name, const QUrl &projectURL)
{
    return flowfiles::createProjectFlow(name, libraryfiles::folderPath(projectURL));
}

void AutomationFlowsService::saveFlow(
    AutomationFlow &flow, const QString &name, const QString &description, const QString &icon,
    const QString &colorHex, const QString &coordinatorPrompt, const QStringList &availableAgentNames,
    const std::optional<QStringList> &enabledGateNames, bool skipImplementationPhase, bool skipReviewPhase,
    bool requiresExistingDiff, const QString &permissionModeRaw, bool defaultOpenWorkspace,
    const std::optional<libraryfiles::FileText> &textWhenMissing,
    const std::optional<QStringList> &keysToWrite)
{
    // Filled by position, so the order must follow FlowValues. The three flags in a row and the
    // neighbouring strings would compile just as well when swapped.
    FlowValues values { name,
                        description,
                        icon,
                        colorHex,
                        coordinatorPrompt,
                        availableAgentNames,
                        enabledGateNames,
                        skipImplementationPhase,
                        skipReviewPhase,
                        requiresExistingDiff,
                        permissionModeRaw,
                        defaultOpenWorkspace };
    // Runs before the record changes: it needs the old path and name, and if it throws the record
    // keeps its values.
    const FlowSaveTarget target
        = flowfiles::saveFlowFile(flow.filePath(), flow.name(), values, textWhenMissing, keysToWrite);
    // The record reads what the file says now, as a scan would: a line the save kept keeps its value.
    applyValues(flowfiles::flowOfText(target.text, target.filePath), flow);
    // The save can move the file, and mirrorFlows finds records by path; an old path here would
    // make the next pass replace this record with a new one.
    flow.setFilePath(target.filePath);
    flow.setUpdatedAt(QDateTime::currentDateTimeUtc());
}

// Only the file goes; the record is removed by the next mirrorFlows that doesn't find its path.
void AutomationFlowsService::deleteFlowFile(const AutomationFlow &flow)
{
    flowfiles::deleteFlowFile(flow.filePath());
}

std::optional<QString> AutomationFlowsService::loadCoordinatorPrompt(const AutomationFlow &flow) const
{
    return flowfiles::loadCoordinatorPrompt(flow.filePath());
}

} // namespace corvane
