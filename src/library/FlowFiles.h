#pragma once

#include "library/LibraryError.h"
#include "library/LibraryFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class FlowFileErrorKind {
    fileAlreadyExists, // the flow name
    fileNotFound, // a path
    invalidName, // a name that cannot be one file name
    outsideLibraryFolder, // a path that is not a file of a flows folder
};

class AutomationFlowsServiceError : public LibraryItemError<FlowFileErrorKind>
{
public:
    AutomationFlowsServiceError(Kind kind, const QString &text);
    static QString describe(Kind kind, const QString &text);
};

// The values of one flow file.
struct FlowValues {
    QString name;
    QString description;
    QString icon;
    QString colorHex;
    QString coordinatorPrompt;
    QStringList availableAgentNames;
    std::optional<QStringList> enabledGateNames; // none: every gate of the project runs
    bool skipImplementationPhase = false;
    bool skipReviewPhase = false;
    bool requiresExistingDiff = false;
    QString permissionModeRaw;
    bool defaultOpenWorkspace = false;
    bool operator==(const FlowValues &other) const = default;
};

struct ScannedFlow : FlowValues {
    QString filePath;
    bool operator==(const ScannedFlow &other) const = default;
};

struct FlowSaveTarget {
    QString filePath;
    QString name;
    QString text; // as written
};

// Flow files: the user's in the home folder's ".claude/flows", a project's in its ".corvane/flows".
namespace flowfiles {

QString userFlowsFolder();
QString projectFlowsFolder(const QString &projectPath);

QString defaultIcon(); // "bolt.fill"
QString defaultColor(); // "#3D8BFF"
QString defaultPermissionMode(); // "acceptEdits"

// "true"/"yes"/"1" and "false"/"no"/"0", case-insensitive; anything else is none.
std::optional<bool> parseFlag(const QString &text);

QList<ScannedFlow> scanFlowFolder(const QString &folder);
std::optional<ScannedFlow> parseFlowFile(const QString &filePath);
// The flow a file's text describes.
ScannedFlow flowOfText(const QString &text, const QString &filePath);

QString flowFileText(const FlowValues &values);
QString flowTemplate(const QString &name);

QString createUserFlow(const QString &name);
QString createProjectFlow(const QString &name, const QString &projectPath);
// The front-matter key of each value but the prompt, which is the body.
namespace flowkey {
inline constexpr char name[] = "name";
inline constexpr char description[] = "description";
inline constexpr char icon[] = "icon";
inline constexpr char color[] = "color";
inline constexpr char agents[] = "agents";
inline constexpr char gates[] = "gates";
inline constexpr char skipImplementation[] = "skip-implementation";
inline constexpr char skipReview[] = "skip-review";
inline constexpr char requiresDiff[] = "requires-diff";
inline constexpr char permissionMode[] = "permission-mode";
inline constexpr char defaultOpenWorkspace[] = "default-open-workspace";
} // namespace flowkey

// Writes the flow, first moving the file when the (trimmed) name no longer matches its file name.
// A blank name keeps `currentName`.
// A file gone from disk is written as `textWhenMissing` (the text the editor read) with the values
// changed, when there is one. With `keysToWrite`, only those keys are written (and the file moves
// only for "name"): every other line stays as it is, whatever the values say of it.
FlowSaveTarget saveFlowFile(const QString &filePath, const QString &currentName, FlowValues values,
                            const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt,
                            const std::optional<QStringList> &keysToWrite = std::nullopt);
void deleteFlowFile(const QString &filePath);
std::optional<QString> loadCoordinatorPrompt(const QString &filePath);

const QList<FlowValues> &defaultFlows();
// Writes each default flow whose file is missing from the user's flows folder; never overwrites.
void ensureDefaultFlowFiles();

} // namespace flowfiles
} // namespace corvane
