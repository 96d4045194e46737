/*
 * Copies a stored profile into a plain value for launches and works out whether a tool's
 * environment must name the profile's folder. The inherited folder, from the tool's variable or
 * else the home directory, is compared with the profile's own. Only when they differ does
 * `applyProfileFolder` change the environment, in either of its two forms, so the comparison has
 * to read the environment before it is edited.
 */
#include "agent/AgentProfile.h"

#include "model/Profile.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvane {

AgentProfile AgentProfile::from(const std::shared_ptr<const Profile> &profile)
{
    AgentProfile result;
    // Without a profile `hasRecord` stays false, so `isAlive` holds; an expired record, by
    // contrast, makes it false.
    if (!profile)
        return result;
    result.id = profile->id();
    result.name = profile->name();
    result.isDefault = profile->isDefault();
    result.configDirPath = profile->configDirPath();
    result.codexHomeDir = profile->codexHomeDir();
    result.accountEmail = profile->accountEmail();
    result.record = profile;
    result.hasRecord = true;
    return result;
}

std::optional<QString> AgentProfile::ownClaudeFolder(const QProcessEnvironment &inherited) const
{
    return profile_folders::ownFolder(configDirPath, profile_folders::inheritedClaudeFolder(inherited));
}

std::optional<QString> AgentProfile::ownCodexHome(const QProcessEnvironment &inherited) const
{
    return profile_folders::ownFolder(codexHomeDir, profile_folders::inheritedCodexHome(inherited));
}

namespace profile_folders {

namespace {

QString inheritedOr(const QProcessEnvironment &inherited, const QString &name, const QString &inHome)
{
    const QString value = inherited.value(name);
    // A variable that is set but empty counts as absent: with home /home/u, an empty CODEX_HOME
    // gives /home/u/.codex.
    return value.isEmpty() ? QDir(AppPaths::home()).filePath(inHome) : value;
}

// Links and spelling ("~/.claude/", "a/../.claude") do not make two folders of one.
QString sameFolderKey(const QString &path)
{
    // The canonical path is empty when nothing exists there. The fallback then only tidies the
    // text, without resolving links: under /home/u, "a/../.claude" becomes "/home/u/.claude".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(AppPaths::home()).absoluteFilePath(path)) : canonical;
}

} // namespace

QString inheritedClaudeFolder(const QProcessEnvironment &inherited)
{
    return inheritedOr(inherited, QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral(".claude"));
}

QString inheritedCodexHome(const QProcessEnvironment &inherited)
{
    return inheritedOr(inherited, QStringLiteral("CODEX_HOME"), QStringLiteral(".codex"));
}

std::optional<QString> ownFolder(const std::optional<QString> &folder, const QString &inheritedFolder)
{
    // A folder of spaces alone counts as none. The keys serve only the comparison; the folder is
    // returned as it was written.
    if (!folder || folder->trimmed().isEmpty() || sameFolderKey(*folder) == sameFolderKey(inheritedFolder))
        return std::nullopt;
    return folder;
}

std::optional<QString> ownClaudeFolder(const QString &configDirPath, const QProcessEnvironment &inherited)
{
    return ownFolder(configDirPath, inheritedClaudeFolder(inherited));
}

void applyProfileFolder(QProcessEnvironment &environment, const std::optional<AgentProfile> &profile,
                        const ProfileFolderVariables &variables)
{
    // By the profile's own folder, not by which profile is the default one.
    const std::optional<QString> folder
        = profile ? ((*profile).*variables.ownFolder)(environment) : std::nullopt;
    if (!folder)
        return;
    environment.insert(variables.folderVariable, *folder);
    // The key is dropped only along with a folder change; a profile on the inherited folder keeps
    // it.
    environment.remove(variables.apiKeyVariable);
}

void applyProfileFolder(QStringList &entries, const std::optional<AgentProfile> &profile,
                        const ProfileFolderVariables &variables)
{
    QProcessEnvironment inherited;
    // Splits at the first "=" only, so "A=b=c" gives the name "A" and the value "b=c". Of
    // duplicate names the last one counts.
    for (const QString &entry : std::as_const(entries))
        inherited.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    const std::optional<QString> folder
        = profile ? ((*profile).*variables.ownFolder)(inherited) : std::nullopt;
    if (!folder)
        return;
    // The "=" belongs to the prefix so that a longer name is spared: "CODEX_HOME=" does not match
    // "CODEX_HOME_X=1".
    const QString folderPrefix = QString(variables.folderVariable) + QLatin1Char('=');
    const QString keyPrefix = QString(variables.apiKeyVariable) + QLatin1Char('=');
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const QString &entry) {
                                     return entry.startsWith(folderPrefix) || entry.startsWith(keyPrefix);
                                 }),
                  entries.end());
    // Earlier entries for the variable are gone by now, duplicates included, so exactly one
    // remains.
    entries << folderPrefix + *folder;
}

} // namespace profile_folders

} // namespace corvane
