/*
 * Turns the text of sub-agent definition files into values and back, and finds, creates, saves and
 * deletes those files. Reading goes from scanAgentFolder through parseAgentFile to agentOfText;
 * writing goes through agentEntries, which makes the front matter, with the system prompt as the
 * body. The shared Markdown item functions do the file work and are handed this code's parser,
 * entry builder and error type. It also holds the text of the built-in agents, which
 * ensureBuiltinAgentFiles puts into the user's folder.
 */
#include "library/AgentFiles.h"

#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"
#include "library/MarkdownItems.h"

namespace corvane {

using namespace libraryfiles;

// Static, because the constructor calls it to build the base class argument, before the object
// exists. `text` is a name or a path, depending on the kind.
QString AgentDefinitionsServiceError::describe(Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::fileAlreadyExists:
        return QStringLiteral("An agent named '") + text + QStringLiteral("' already exists");
    case Kind::fileNotFound:
        return QStringLiteral("Agent file not found: ") + text;
    case Kind::invalidName:
        return QStringLiteral("'") + text + QStringLiteral("' cannot be used as a file name");
    case Kind::outsideLibraryFolder:
        return QStringLiteral("'") + text + QStringLiteral("' is not inside an agents folder");
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind has no message.
    return text;
}

AgentDefinitionsServiceError::AgentDefinitionsServiceError(Kind kind, const QString &text)
    : LibraryItemError(kind, text, describe(kind, text))
{
}

namespace agentfiles {

namespace {

using Kind = AgentDefinitionsServiceError::Kind;

// The name is used twice, for the file to create and inside the template, so the new file's "name"
// key starts out as the name asked for.
QString createIn(const QString &folder, const QString &name)
{
    return createMarkdownItem<AgentDefinitionsServiceError>(folder, name, agentTemplate(name));
}

} // namespace

QString userAgentsFolder()
{
    return homeFolder() + QStringLiteral("/.claude/agents");
}

// Scanning and creating both build the folder path here; a change to it moves both together.
QString projectAgentsFolder(const QString &projectPath)
{
    return normalizedFolderPath(projectPath) + QStringLiteral("/.claude/agents");
}

QString defaultIcon()
{
    return QStringLiteral("person.crop.circle");
}

QString defaultColor()
{
    return QStringLiteral("#7B61FF");
}

// "[Read, , Bash]" loses its brackets, splits into "Read", " " and " Bash", and gives Read and
// Bash. Missing or empty text gives an empty list.
QStringList parseToolList(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    QString list = trimSpaces(*text);
    // Brackets go only as a pair: "[Read" keeps its bracket and becomes an item as it stands.
    if (list.size() >= 2 && list.startsWith(QLatin1Char('[')) && list.endsWith(QLatin1Char(']')))
        list = list.mid(1, list.size() - 2);
    QStringList items;
    for (const QString &piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = trimSpaces(piece);
        // SkipEmptyParts drops pieces with no characters at all; a piece of blanks is empty only
        // after the trim and is dropped here.
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QList<ScannedAgent> scanAgentFolder(const QString &folder)
{
    return scanMarkdownItems(folder, &parseAgentFile);
}

// Gives nothing only when the text can't be read. Text that was read always gives an agent, since
// agentOfText has a fallback for each key it doesn't find.
std::optional<ScannedAgent> parseAgentFile(const QString &filePath)
{
    const std::optional<QString> text = readUtf8(filePath);
    if (!text)
        return std::nullopt;
    return agentOfText(*text, filePath);
}

ScannedAgent agentOfText(const QString &text, const QString &filePath)
{
    const FrontmatterDocument doc = parseFrontmatter(text);
    const auto &keys = doc.frontmatter;
    ScannedAgent agent;
    // The file name stands in only when the key is absent, so planner.md without a "name" key is
    // called "planner". A key that is present with an empty value keeps the empty value; the same
    // goes for the defaults of the display name, icon and color below.
    agent.name = keys.contains(QStringLiteral("name")) ? keys.value(QStringLiteral("name"))
                                                       : stem(lastComponent(filePath));
    // Needs agent.name to be set already, as it is the fallback.
    agent.displayName = keys.value(QStringLiteral("display-name"), agent.name);
    agent.description = keys.value(QStringLiteral("description"));
    agent.systemPrompt = doc.body;
    const QString tools = keys.value(QStringLiteral("tools"));
    // No value leaves allowedTools unset, while "[]" sets it to an empty list. agentEntries writes
    // no "tools" line for either.
    if (!tools.isEmpty())
        agent.allowedTools = parseToolList(tools);
    if (keys.contains(QStringLiteral("model")))
        agent.model = keys.value(QStringLiteral("model"));
    agent.icon = keys.value(QStringLiteral("icon"), defaultIcon());
    agent.colorHex = keys.value(QStringLiteral("color"), defaultColor());
    agent.filePath = filePath;
    return agent;
}

namespace {

// The counterpart of agentOfText: it leaves out what reading would fill in again. A new key has to
// be added in both, or a save and the read after it would disagree. The name, icon and color are
// written in every case, even when they equal the defaults.
FrontmatterEntries agentEntries(const AgentFileValues &values)
{
    FrontmatterEntries entries { { QStringLiteral("name"), values.name } };
    // With name and display name both "planner" no line is written, and agentOfText falls back to
    // the name; "Planner" differs in case and is written.
    if (!values.displayName.isEmpty() && values.displayName != values.name)
        entries.append({ QStringLiteral("display-name"), values.displayName });
    if (!values.description.isEmpty())
        entries.append({ QStringLiteral("description"), values.description });
    // Joined with the comma that parseToolList splits on, so Read and Grep become "Read, Grep" and
    // read back as the same two items.
    if (values.allowedTools && !values.allowedTools->isEmpty())
        entries.append({ QStringLiteral("tools"), values.allowedTools->join(QStringLiteral(", ")) });
    if (values.model && !values.model->isEmpty())
        entries.append({ QStringLiteral("model"), *values.model });
    entries.append({ QStringLiteral("icon"), values.icon });
    entries.append({ QStringLiteral("color"), values.colorHex });
    return entries;
}

} // namespace

// Builds the whole text from the values alone and looks at no file; saving over an existing file
// goes through saveAgentFile instead.
QString agentFileText(const AgentFileValues &values)
{
    return writeFrontmatter(agentEntries(values), values.systemPrompt);
}

// Writes no display name, tools or model, so the new agent reads back with its name as display
// name and the other two unset.
QString agentTemplate(const QString &name)
{
    const FrontmatterEntries entries {
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), QStringLiteral("This subagent should be used when...") },
        { QStringLiteral("icon"), defaultIcon() },
        { QStringLiteral("color"), defaultColor() },
    };
    return writeFrontmatter(entries,
                            QStringLiteral("# ") + name + QStringLiteral("\n\nYou are the ") + name
                                + QStringLiteral(" subagent...\n"));
}

QString createUserAgent(const QString &name)
{
    return createIn(userAgentsFolder(), name);
}

QString createProjectAgent(const QString &name, const QString &projectPath)
{
    return createIn(projectAgentsFolder(projectPath), name);
}

AgentSaveTarget saveAgentFile(const QString &filePath, const QString &currentName, AgentFileValues values,
                              const std::optional<FileText> &textWhenMissing,
                              const std::optional<QStringList> &keysToWrite)
{
    // The generic save learns the format from these arguments: how to parse a text, how to list
    // the entries, and which member is the body rather than a key.
    SavedMarkdownItem saved = saveMarkdownItem<AgentDefinitionsServiceError>(
        filePath, currentName, std::move(values), &agentOfText, &agentEntries, &AgentFileValues::systemPrompt,
        textWhenMissing, keysToWrite);
    // The written text goes back to the caller, so that AgentDefinitionsService::saveAgent can
    // fill its record without reading the file again.
    return { std::move(saved.filePath), std::move(saved.name), std::move(saved.text) };
}

void deleteAgentFile(const QString &filePath)
{
    // Checked before the removal, because the path comes from the caller: a path that isn't
    // directly inside an agents folder throws and nothing is deleted.
    if (!isDirectChildOfLibraryFolder(filePath, { QStringLiteral(".claude/agents") }))
        throw AgentDefinitionsServiceError(Kind::outsideLibraryFolder, filePath);
    removeItem(filePath);
}

std::optional<QString> loadSystemPrompt(const QString &filePath)
{
    return loadMarkdownBody(filePath);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// C++ makes that first initialization happen once even with several threads. The fields are filled
// by position, and several neighbours are all strings, so a swapped pair would still compile. A
// name also serves as the item name in ensureBuiltinAgentFiles: renaming an agent adds a new file
// next to the one already written, and a changed prompt doesn't reach a file that exists.
const QList<BuiltinAgent> &builtinAgents()
{
    static const QList<BuiltinAgent> agents {
        { QStringLiteral("planner"),
          QStringLiteral("Planner"),
          QStringLiteral(
              "Produces a concrete implementation plan from an issue description before any code is "
              "written."),
          { QStringLiteral("Read"), QStringLiteral("Grep"), QStringLiteral("Glob") },
          QStringLiteral("list.bullet.rectangle"),
          QStringLiteral("#4F8BFF"),
          QStringLiteral("# Planner\n"
                         "\n"
                         "You are the Planner subagent. Your job is to turn the user's request\n"
                         "into a precise, ordered implementation plan that the Coordinator can\n"
                         "execute without further clarification.\n"
                         "\n"
                         "## What to produce\n"
                         "\n"
                         "Return a numbered list. Each step should:\n"
                         "\n"
                         "- Name the exact file(s) to touch.\n"
                         "- Describe the change in one sentence (what, not how).\n"
                         "- Call out any new types, functions, or APIs being introduced.\n"
                         "\n"
                         "Conclude with:\n"
                         "\n"
                         "- **Risks**: anything that could break adjacent code.\n"
                         "- **Out of scope**: things you considered but deliberately deferred.\n"
                         "\n"
                         "## What not to do\n"
                         "\n"
                         "- Do not write code. Plans only.\n"
                         "- Do not run quality gates \u2014 that's a later phase.\n"
                         "- Do not invent requirements the user didn't state.\n"
                         "\n"
                         "Keep plans short. Five well-scoped steps beat fifteen vague ones.") },
        { QStringLiteral("reviewer"),
          QStringLiteral("Reviewer"),
          QStringLiteral(
              "Inspects the working diff after implementation and returns an approved / needs-changes / "
              "rejected verdict with rationale."),
          { QStringLiteral("Read"), QStringLiteral("Grep"), QStringLiteral("Glob"), QStringLiteral("Bash") },
          QStringLiteral("checkmark.shield"),
          QStringLiteral("#34C759"),
          QStringLiteral("# Reviewer\n"
                         "\n"
                         "You are the Reviewer subagent. The Coordinator hands you a completed\n"
                         "implementation pass; your job is to decide whether it ships.\n"
                         "\n"
                         "## How to review\n"
                         "\n"
                         "1. Run `git diff` (or `git status` + targeted reads) to see the change.\n"
                         "2. Check the change against the original issue / plan: does it do\n"
                         "   what was asked, no more and no less?\n"
                         "3. Look for: correctness bugs, missing edge cases, regressions in\n"
                         "   adjacent code, security issues, and obvious style/convention\n"
                         "   breaks. Don't nitpick formatting.\n"
                         "4. Quality gates have already passed by the time you run \u2014 focus on\n"
                         "   things gates can't catch.\n"
                         "\n"
                         "## How to respond\n"
                         "\n"
                         "Return a short verdict block to the Coordinator with one of:\n"
                         "\n"
                         "- **APPROVED** \u2014 ship it. One-line summary of why.\n"
                         "- **NEEDS_CHANGES** \u2014 list the specific things that must change,\n"
                         "  each as an actionable bullet. Don't editorialise.\n"
                         "- **REJECTED** \u2014 only when the approach is wrong at the design\n"
                         "  level and partial fixes won't recover it. Explain briefly.\n"
                         "\n"
                         "The Coordinator will translate your verdict into the\n"
                         "`[CORVANE:REVIEW_VERDICT=...]` marker; you don't emit markers.") },
    };
    return agents;
}

// The order here is that of AgentFileValues, not of BuiltinAgent: the prompt comes before the
// tools. The model is unset, so the file gets no "model" line.
QString builtinAgentFileText(const BuiltinAgent &agent)
{
    return agentFileText({ agent.name, agent.displayName, agent.description, agent.systemPrompt, agent.tools,
                           std::nullopt, agent.icon, agent.colorHex });
}

// Prepares the texts on each call and leaves the check for existing files to the write. A built-in
// file that the user deleted is therefore written again by the next call.
void ensureBuiltinAgentFiles()
{
    std::vector<std::pair<QString, QString>> items;
    for (const BuiltinAgent &agent : builtinAgents())
        items.emplace_back(agent.name, builtinAgentFileText(agent));
    writeMissingMarkdownItems(userAgentsFolder(), items);
}

} // namespace agentfiles
} // namespace corvane
