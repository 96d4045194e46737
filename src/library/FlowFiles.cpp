/*
 * Turns the Markdown files of automation flows into values and back, and supplies the default
 * flows. Reading runs from the file's text through parseFrontmatter into flowOfText, which puts
 * defaults in place of absent keys; writing runs through flowEntries, which leaves out what reads
 * back the same when absent. The two must stay in step: a key handled by one has to be handled by
 * the other. Saving hands both to saveMarkdownItem as callbacks. Nothing is remembered between
 * calls except the list of default flows, built once.
 */
#include "library/FlowFiles.h"

#include "library/AgentFiles.h"
#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"
#include "library/MarkdownItems.h"

namespace corvane {

using namespace libraryfiles;

// The text is a flow name for some kinds and a path for others, so each message places it
// accordingly. It is static because the constructor calls it while the base class is still being
// built.
QString AutomationFlowsServiceError::describe(Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::fileAlreadyExists:
        return QStringLiteral("A flow named '") + text + QStringLiteral("' already exists");
    case Kind::fileNotFound:
        return QStringLiteral("Flow file not found: ") + text;
    case Kind::invalidName:
        return QStringLiteral("'") + text + QStringLiteral("' cannot be used as a file name");
    case Kind::outsideLibraryFolder:
        return QStringLiteral("'") + text + QStringLiteral("' is not inside a flows folder");
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a new kind has no message.
    return text;
}

AutomationFlowsServiceError::AutomationFlowsServiceError(Kind kind, const QString &text)
    : LibraryItemError(kind, text, describe(kind, text))
{
}

namespace flowfiles {

namespace {

using Kind = AutomationFlowsServiceError::Kind;

// Shared by user and project flows, which differ only in the folder. The same name goes to the
// helper as the item's name and into the template's text, so the new file's "name" key starts out
// equal to the name asked for.
QString createIn(const QString &folder, const QString &name)
{
    return createMarkdownItem<AutomationFlowsServiceError>(folder, name, flowTemplate(name));
}

// An absent key and a text parseFlag does not recognise both count as false, so "skip-review:
// maybe" leaves the review phase on.
bool flagValue(const QHash<QString, QString> &keys, const QString &key)
{
    return keys.contains(key) && parseFlag(keys.value(key)).value_or(false);
}

} // namespace

QString userFlowsFolder()
{
    return homeFolder() + QStringLiteral("/.claude/flows");
}

QString projectFlowsFolder(const QString &projectPath)
{
    return normalizedFolderPath(projectPath) + QStringLiteral("/.corvane/flows");
}

// Used in two ways: flowOfText applies it at every reading of a file without an "icon" key, while
// flowTemplate writes it into the new file. Changing it therefore changes flows that lack the key,
// but not those already created from the template.
QString defaultIcon()
{
    return QStringLiteral("bolt.fill");
}

QString defaultColor()
{
    return QStringLiteral("#3D8BFF");
}

// Applies to files without a "permission-mode" key and to new files from the template. The two
// default flows do not use it; they set "acceptAll" themselves.
QString defaultPermissionMode()
{
    return QStringLiteral("acceptEdits");
}

// Three outcomes, so a caller can tell an explicit false from text that is no flag: " Yes " gives
// true, "0" gives false and "on" gives none.
std::optional<bool> parseFlag(const QString &text)
{
    const QString value = trimSpaces(text).toLower();
    if (value == QLatin1String("true") || value == QLatin1String("yes") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("no") || value == QLatin1String("0"))
        return false;
    return std::nullopt;
}

QList<ScannedFlow> scanFlowFolder(const QString &folder)
{
    return scanMarkdownItems(folder, &parseFlowFile);
}

// None means only that the text could not be read. A readable file always gives a flow, even
// without front matter.
std::optional<ScannedFlow> parseFlowFile(const QString &filePath)
{
    const std::optional<QString> text = readUtf8(filePath);
    if (!text)
        return std::nullopt;
    return flowOfText(*text, filePath);
}

// Cannot fail: with no front matter the key table is empty, the whole text becomes the prompt and
// every other value takes its default. It is also the reader passed to saveMarkdownItem, so it
// works on text alone and uses the path just for the fallback name and the filePath field.
ScannedFlow flowOfText(const QString &text, const QString &filePath)
{
    const FrontmatterDocument doc = parseFrontmatter(text);
    const auto &keys = doc.frontmatter;
    ScannedFlow flow;
    // The file's name is used only when the key is absent. A "name:" line with nothing after it
    // gives an empty name, not the file's.
    flow.name = keys.contains(QStringLiteral("name")) ? keys.value(QStringLiteral("name"))
                                                      : stem(lastComponent(filePath));
    flow.description = keys.value(QStringLiteral("description"));
    // The fallback covers a missing key only; a key present with an empty value stays empty. The
    // same goes for the color and the permission mode.
    flow.icon = keys.value(QStringLiteral("icon"), defaultIcon());
    flow.colorHex = keys.value(QStringLiteral("color"), defaultColor());
    flow.coordinatorPrompt = doc.body;
    flow.availableAgentNames = agentfiles::parseToolList(keys.value(QStringLiteral("agents")));
    // Presence of the key matters, not just its value: without it the optional stays unset and
    // every gate runs, while a "gates" line, even one listing nothing, sets a list.
    if (keys.contains(QStringLiteral("gates")))
        flow.enabledGateNames = agentfiles::parseToolList(keys.value(QStringLiteral("gates")));
    flow.skipImplementationPhase = flagValue(keys, QStringLiteral("skip-implementation"));
    flow.skipReviewPhase = flagValue(keys, QStringLiteral("skip-review"));
    flow.requiresExistingDiff = flagValue(keys, QStringLiteral("requires-diff"));
    flow.permissionModeRaw = keys.value(QStringLiteral("permission-mode"), defaultPermissionMode());
    flow.defaultOpenWorkspace = flagValue(keys, QStringLiteral("default-open-workspace"));
    flow.filePath = filePath;
    return flow;
}

namespace {

// The order of the entries is the order of lines in a newly written file, and mergeFrontmatter
// uses such an order to place keys a file lacked. Insert a new key where it should appear.
FrontmatterEntries flowEntries(const FlowValues &values)
{
    const QString yes = QStringLiteral("true");
    FrontmatterEntries entries { { QStringLiteral("name"), values.name } };
    if (!values.description.isEmpty())
        entries.append({ QStringLiteral("description"), values.description });
    entries.append({ QStringLiteral("icon"), values.icon });
    entries.append({ QStringLiteral("color"), values.colorHex });
    if (!values.availableAgentNames.isEmpty()) {
        // Written as one bracketed line: planner and reviewer become "[planner, reviewer]". Names
        // are joined as they are, without quoting.
        entries.append(
            { QStringLiteral("agents"),
              QLatin1Char('[') + values.availableAgentNames.join(QStringLiteral(", ")) + QLatin1Char(']') });
    }
    // Unlike the agents, an empty list is written too, as "gates: []". Leaving it out would read
    // back as unset and turn "no gates" into "every gate".
    if (values.enabledGateNames) {
        entries.append(
            { QStringLiteral("gates"),
              QLatin1Char('[') + values.enabledGateNames->join(QStringLiteral(", ")) + QLatin1Char(']') });
    }
    // Flags are written only when true, since an absent key reads as false. Turning one off thus
    // removes its entry instead of writing "false".
    if (values.skipImplementationPhase)
        entries.append({ QStringLiteral("skip-implementation"), yes });
    if (values.skipReviewPhase)
        entries.append({ QStringLiteral("skip-review"), yes });
    if (values.requiresExistingDiff)
        entries.append({ QStringLiteral("requires-diff"), yes });
    entries.append({ QStringLiteral("permission-mode"), values.permissionModeRaw });
    if (values.defaultOpenWorkspace)
        entries.append({ QStringLiteral("default-open-workspace"), yes });
    return entries;
}

} // namespace

// Builds the whole text from the values alone, so comments and unknown keys of an existing file
// would not survive it. Here it serves the default flows; edits go through saveFlowFile.
QString flowFileText(const FlowValues &values)
{
    return writeFrontmatter(flowEntries(values), values.coordinatorPrompt);
}

// The name appears three times: as the key, in the heading and in the first sentence. Agents,
// gates and flags are left out, so a new flow reads with every gate enabled and all flags false.
QString flowTemplate(const QString &name)
{
    const FrontmatterEntries entries {
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), QStringLiteral("A short description of what this flow does") },
        { QStringLiteral("icon"), defaultIcon() },
        { QStringLiteral("color"), defaultColor() },
        { QStringLiteral("permission-mode"), defaultPermissionMode() },
    };
    return writeFrontmatter(entries,
                            QStringLiteral("# ") + name
                                + QStringLiteral(" Coordinator\n\nYou are the Coordinator for the \"") + name
                                + QStringLiteral("\" automation flow...\n"));
}

QString createUserFlow(const QString &name)
{
    return createIn(userFlowsFolder(), name);
}

QString createProjectFlow(const QString &name, const QString &projectPath)
{
    return createIn(projectFlowsFolder(projectPath), name);
}

// The values are taken by copy because they are moved on into the helper. Callers should go on
// with the returned path and name rather than those they passed, since a rename moves the file and
// a blank name is replaced.
FlowSaveTarget saveFlowFile(const QString &filePath, const QString &currentName, FlowValues values,
                            const std::optional<FileText> &textWhenMissing,
                            const std::optional<QStringList> &keysToWrite)
{
    // The helper is generic over the item type: flowOfText reads the existing text, flowEntries
    // lists the keys to write, and the member pointer tells it which value is the body instead of
    // a key.
    SavedMarkdownItem saved = saveMarkdownItem<AutomationFlowsServiceError>(
        filePath, currentName, std::move(values), &flowOfText, &flowEntries, &FlowValues::coordinatorPrompt,
        textWhenMissing, keysToWrite);
    return { std::move(saved.filePath), std::move(saved.name), std::move(saved.text) };
}

void deleteFlowFile(const QString &filePath)
{
    // Both conditions are checked before anything is removed, so a refused path leaves the disk
    // untouched. The suffix test is case-sensitive: "a.MD" is refused. User and project folders
    // are both accepted, whichever the flow came from.
    if (!filePath.endsWith(QLatin1String(".md"))
        || !isDirectChildOfLibraryFolder(
            filePath, { QStringLiteral(".claude/flows"), QStringLiteral(".corvane/flows") }))
        throw AutomationFlowsServiceError(Kind::outsideLibraryFolder, filePath);
    removeItem(filePath);
}

std::optional<QString> loadCoordinatorPrompt(const QString &filePath)
{
    return loadMarkdownBody(filePath);
}

// Built on the first call, which C++ guarantees to happen once even with several threads; the
// reference stays valid for the rest of the program. The names also identify the files in
// ensureDefaultFlowFiles, so renaming a default flow yields a second file beside one already
// written under the old name.
const QList<FlowValues> &defaultFlows()
{
    static const QList<FlowValues> flows = [] {
        FlowValues build;
        build.name = QStringLiteral("build-and-test");
        build.description = QStringLiteral(
            "Plan, implement, validate against quality gates, then review. The canonical end-to-end flow.");
        build.icon = QStringLiteral("hammer.fill");
        build.colorHex = QStringLiteral("#3D8BFF");
        // The prompt below calls these two agents by name, so the list and the prompt have to
        // change together. The gates stay unset, which lets all of the project's gates run.
        build.availableAgentNames = QStringList { QStringLiteral("planner"), QStringLiteral("reviewer") };
        build.permissionModeRaw = QStringLiteral("acceptAll");
        build.defaultOpenWorkspace = true;
        build.coordinatorPrompt
            = QStringLiteral("# Build-and-Test Coordinator\n"
                             "\n"
                             "You are the Coordinator for the \"build-and-test\" automation flow.\n"
                             "Your job is to drive the issue to a reviewable diff inside the\n"
                             "workspace, then hand off to the human.\n"
                             "\n"
                             "## Subagents available\n"
                             "\n"
                             "- `planner` \u2014 call first to produce an implementation plan.\n"
                             "- `reviewer` \u2014 call after implementation is complete to get a\n"
                             "  verdict on the diff.\n"
                             "\n"
                             "## Phase loop\n"
                             "\n"
                             "1. **Plan** \u2014 invoke `planner` with the issue context. Read the\n"
                             "   plan back to yourself; do not execute it until step 2.\n"
                             "2. **Implement** \u2014 make the code changes the plan describes.\n"
                             "   Stay in scope; defer anything the plan marked out-of-scope.\n"
                             "3. **Validate** \u2014 when the implementation pass is done, emit\n"
                             "   `[CORVANE:READY_FOR_VALIDATION]` on its own line. Quality\n"
                             "   gates run automatically; you'll receive their output as your\n"
                             "   next user turn if anything fails. Loop back to step 2 with\n"
                             "   the failure feedback.\n"
                             "4. **Review** \u2014 when gates pass, invoke `reviewer`. Translate\n"
                             "   the reviewer's verdict into:\n"
                             "     - `[CORVANE:REVIEW_VERDICT=approved]`\n"
                             "     - `[CORVANE:REVIEW_VERDICT=needs_changes]` (with feedback)\n"
                             "     - `[CORVANE:REVIEW_VERDICT=rejected]`\n"
                             "\n"
                             "## Ground rules\n"
                             "\n"
                             "- Do not modify files outside what the issue requires.\n"
                             "- Do not commit, push, or open PRs \u2014 the human does that after\n"
                             "  approval.\n"
                             "- If you're blocked on a question only the human can answer,\n"
                             "  stop and explain what you need rather than guessing.");

        // Lists no agents, so its file gets no "agents" line, and its prompt does the work without
        // subagents.
        FlowValues quick;
        quick.name = QStringLiteral("quick-fix");
        quick.description = QStringLiteral("Skip planning and review \u2014 implement directly, then run "
                                           "gates. For small, well-scoped fixes.");
        quick.icon = QStringLiteral("bolt.fill");
        quick.colorHex = QStringLiteral("#FF9F0A");
        // Goes with the prompt, whose loop stops once the gates pass and leaves the diff to the
        // human.
        quick.skipReviewPhase = true;
        quick.permissionModeRaw = QStringLiteral("acceptAll");
        quick.defaultOpenWorkspace = true;
        // Refers to "build-and-test" by name, so a rename of that flow has to be repeated here.
        quick.coordinatorPrompt
            = QStringLiteral("# Quick-Fix Coordinator\n"
                             "\n"
                             "You are the Coordinator for the \"quick-fix\" flow. Use this for\n"
                             "small, obvious fixes where planning and review would add more\n"
                             "friction than value.\n"
                             "\n"
                             "## Loop\n"
                             "\n"
                             "1. Read the issue. If it isn't a small, well-scoped change,\n"
                             "   stop and recommend the human run `build-and-test` instead.\n"
                             "2. Make the change directly.\n"
                             "3. Emit `[CORVANE:READY_FOR_VALIDATION]` on its own line so\n"
                             "   quality gates run.\n"
                             "4. On gate failure, fix and re-emit the marker. On gate pass,\n"
                             "   stop \u2014 the human will review the diff.\n"
                             "\n"
                             "## Ground rules\n"
                             "\n"
                             "- Stay surgical. Don't refactor adjacent code.\n"
                             "- Don't commit or open PRs.");
        return QList<FlowValues> { build, quick };
    }();
    return flows;
}

// Texts are built for all default flows, then the helper writes those whose files are missing. A
// user's edits to a default flow therefore stay, while a deleted one comes back at the next call.
void ensureDefaultFlowFiles()
{
    std::vector<std::pair<QString, QString>> items;
    for (const FlowValues &flow : defaultFlows())
        items.emplace_back(flow.name, flowFileText(flow));
    writeMissingMarkdownItems(userFlowsFolder(), items);
}

} // namespace flowfiles
} // namespace corvane
