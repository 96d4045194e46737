/*
 * Builds a list of suggested commands by probing one folder for well-known marker files. The
 * markers are tried in a fixed order (npm, Cargo, Swift, Go, Python, make) and their results add
 * up, so a folder with both package.json and Makefile gets the npm entries first and the make
 * entries last. Only package.json is opened and parsed; for the others it is enough that the name
 * exists.
 */
#include "git/RunCommandPreset.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

bool exists(const QDir &folder, const QString &marker)
{
    return QFileInfo::exists(folder.filePath(marker));
}

// Label and command are the same text here; a preset whose label differs from its command is
// appended directly.
void addSame(QList<RunCommandPreset> &presets, const QStringList &commands, const QString &marker)
{
    for (const QString &command : commands)
        presets.append({ command, command, marker });
}

// Adds nothing when package.json is missing, unreadable or malformed, so detection goes on with
// the other markers.
void addNodeScripts(QList<RunCommandPreset> &presets, const QDir &folder)
{
    const QString marker = QStringLiteral("package.json");
    // A FIFO or device named like the marker must not stall the proposal.
    const RegularFileRead read = readRegularFile(folder.filePath(marker), 4 * 1024 * 1024);
    if (!read.ok())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    // A missing key yields an undefined value, so this one test covers both an absent "scripts"
    // and one of the wrong type.
    const QJsonValue scriptsValue = document.object().value(QStringLiteral("scripts"));
    if (!scriptsValue.isObject())
        return;
    const QJsonObject scripts = scriptsValue.toObject();
    // One script that is not a string rejects the whole set: { "dev": "vite", "test": 1 } gives no
    // npm presets, not even the one for dev.
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
        if (!it.value().isString())
            return;
    // This table, not the file, sets the order and the choice: scripts "test", "lint" and "dev"
    // give npm run dev, then npm test, and nothing for lint.
    const std::pair<const char *, const char *> known[] = { { "dev", "npm run dev" },
                                                            { "start", "npm start" },
                                                            { "build", "npm run build" },
                                                            { "test", "npm test" } };
    for (const auto &[key, command] : known)
        if (scripts.contains(QLatin1String(key)))
            presets.append({ QString::fromLatin1(command), QString::fromLatin1(command), marker });
}

} // namespace

QList<RunCommandPreset> RunCommandPreset::detect(const QUrl &folderURL)
{
    const QDir folder(folderURL.toLocalFile());
    QList<RunCommandPreset> presets;

    addNodeScripts(presets, folder);

    if (exists(folder, QStringLiteral("Cargo.toml")))
        addSame(presets,
                { QStringLiteral("cargo run"), QStringLiteral("cargo build"), QStringLiteral("cargo test") },
                QStringLiteral("Cargo.toml"));

    if (exists(folder, QStringLiteral("Package.swift")))
        addSame(presets,
                { QStringLiteral("swift run"), QStringLiteral("swift build"), QStringLiteral("swift test") },
                QStringLiteral("Package.swift"));

    if (exists(folder, QStringLiteral("go.mod"))) {
        const QString marker = QStringLiteral("go.mod");
        presets.append({ QStringLiteral("go run ."), QStringLiteral("go run ."), marker });
        presets.append({ QStringLiteral("go build"), QStringLiteral("go build"), marker });
        // The label stays short while the command covers the packages in sub-folders too.
        presets.append({ QStringLiteral("go test"), QStringLiteral("go test ./..."), marker });
    }

    // main.py alone yields nothing, since it counts only next to one of the two project files.
    // With both project files present the presets appear once, attributed to pyproject.toml.
    const bool hasPyproject = exists(folder, QStringLiteral("pyproject.toml"));
    const bool hasRequirements = exists(folder, QStringLiteral("requirements.txt"));
    const bool hasMain = exists(folder, QStringLiteral("main.py"));
    if (hasPyproject || hasRequirements) {
        const QString marker
            = hasPyproject ? QStringLiteral("pyproject.toml") : QStringLiteral("requirements.txt");
        if (hasMain)
            addSame(presets, { QStringLiteral("python main.py") }, marker);
        addSame(presets, { QStringLiteral("pytest") }, marker);
    }

    if (exists(folder, QStringLiteral("Makefile")))
        addSame(presets,
                { QStringLiteral("make"), QStringLiteral("make build"), QStringLiteral("make test") },
                QStringLiteral("Makefile"));

    // Xcode projects build and run only on macOS (xcodebuild, open, osascript): no presets here.
    return presets;
}

} // namespace corvane
