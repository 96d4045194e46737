#pragma once

#include "library/LibraryError.h"
#include "library/LibraryFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class AgentFileErrorKind {
    fileAlreadyExists, // agent name
    fileNotFound, // file path
    invalidName, // a name that cannot be one file name
    outsideLibraryFolder, // a path that is not a file of an agents folder
};

class AgentDefinitionsServiceError : public LibraryItemError<AgentFileErrorKind>
{
public:
    AgentDefinitionsServiceError(Kind kind, const QString &text);
    static QString describe(Kind kind, const QString &text);
};

// The values of one sub-agent definition file.
struct AgentFileValues {
    QString name;
    QString displayName;
    QString description;
    QString systemPrompt;
    std::optional<QStringList> allowedTools; // none: the definition sets no tools
    std::optional<QString> model;
    QString icon;
    QString colorHex;
    bool operator==(const AgentFileValues &other) const = default;
};

struct ScannedAgent : AgentFileValues {
    QString filePath;
    bool operator==(const ScannedAgent &other) const = default;
};

// A built-in sub-agent written into the user's agents folder when its file is missing.
struct BuiltinAgent {
    QString name;
    QString displayName;
    QString description;
    QStringList tools;
    QString icon;
    QString colorHex;
    QString systemPrompt;
};

// Where a save wrote the definition and under which name.
struct AgentSaveTarget {
    QString filePath;
    QString name;
    QString text; // as written
};

// Sub-agent definition files under ".claude/agents" of the home folder and of projects.
namespace agentfiles {

// The front-matter key of each value but the system prompt, which is the body.
namespace agentkey {
inline constexpr char name[] = "name";
inline constexpr char displayName[] = "display-name";
inline constexpr char description[] = "description";
inline constexpr char tools[] = "tools";
inline constexpr char model[] = "model";
inline constexpr char icon[] = "icon";
inline constexpr char color[] = "color";
} // namespace agentkey

QString userAgentsFolder();
QString projectAgentsFolder(const QString &projectPath);

QString defaultIcon(); // "person.crop.circle"
QString defaultColor(); // "#7B61FF"

// Optional brackets, comma-separated, blanks trimmed, empty items dropped, no quoting.
QStringList parseToolList(const std::optional<QString> &text);

QList<ScannedAgent> scanAgentFolder(const QString &folder);
std::optional<ScannedAgent> parseAgentFile(const QString &filePath);
// The agent a file's text describes.
ScannedAgent agentOfText(const QString &text, const QString &filePath);

QString agentFileText(const AgentFileValues &values);
QString agentTemplate(const QString &name);

QString createUserAgent(const QString &name);
QString createProjectAgent(const QString &name, const QString &projectPath);
// Writes the definition, first moving the file when the (trimmed) name no longer matches its file name.
// A blank name keeps `currentName`.
// A file gone from disk is written as `textWhenMissing` (the text the editor read) with the values
// changed, when there is one. With `keysToWrite`, only those keys are written (and the file moves
// only for "name"): every other line stays as it is, whatever the values say of it.
AgentSaveTarget saveAgentFile(const QString &filePath, const QString &currentName, AgentFileValues values,
                              const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt,
                              const std::optional<QStringList> &keysToWrite = std::nullopt);
void deleteAgentFile(const QString &filePath);
std::optional<QString> loadSystemPrompt(const QString &filePath);

const QList<BuiltinAgent> &builtinAgents();
QString builtinAgentFileText(const BuiltinAgent &agent);
// Writes each built-in definition whose file is missing; never overwrites, never fails.
void ensureBuiltinAgentFiles();

} // namespace agentfiles
} // namespace corvane
