#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvane {

class Profile;

// What the tool drivers read of a chat's profile: enough for the tools' environment and one log
// line. Made from the stored `Profile`, which it holds weakly: a relaunch after the profile has
// been deleted uses the default environment.
struct AgentProfile {
    QUuid id;
    QString name;
    bool isDefault = false;
    QString configDirPath;
    std::optional<QString> codexHomeDir;
    std::optional<QString> accountEmail;
    std::weak_ptr<const Profile> record;
    bool hasRecord = false;

    static AgentProfile from(const std::shared_ptr<const Profile> &profile);

    // False once the stored record this was made from is gone.
    bool isAlive() const { return !hasRecord || !record.expired(); }

    // The folder a launch for this profile hands the tool. None when the profile has no folder or
    // its folder is the one the application inherited (`CLAUDE_CONFIG_DIR`, else ~/.claude;
    // `CODEX_HOME`, else ~/.codex): that profile runs with the inherited environment, whichever
    // profile is the default one.
    std::optional<QString> ownClaudeFolder(const QProcessEnvironment &inherited
                                           = QProcessEnvironment::systemEnvironment()) const;
    std::optional<QString> ownCodexHome(const QProcessEnvironment &inherited
                                        = QProcessEnvironment::systemEnvironment()) const;
};

namespace profile_folders {

QString inheritedClaudeFolder(const QProcessEnvironment &inherited);
QString inheritedCodexHome(const QProcessEnvironment &inherited);
// `folder` when it is set and names another folder than `inheritedFolder`, else none.
std::optional<QString> ownFolder(const std::optional<QString> &folder, const QString &inheritedFolder);
// The same for a stored profile's claude folder.
std::optional<QString> ownClaudeFolder(const QString &configDirPath,
                                       const QProcessEnvironment &inherited
                                       = QProcessEnvironment::systemEnvironment());

// A tool's environment for a profile: the variable naming the tool's folder, set to the profile's
// own folder, and the API key variable, which would sign the tool in as someone else and goes.
struct ProfileFolderVariables {
    std::optional<QString> (AgentProfile::*ownFolder)(const QProcessEnvironment &) const;
    QLatin1String folderVariable;
    QLatin1String apiKeyVariable;
};
// Nothing changes without a profile or when its folder is the inherited one.
void applyProfileFolder(QProcessEnvironment &environment, const std::optional<AgentProfile> &profile,
                        const ProfileFolderVariables &variables);
// The same on "NAME=value" entries.
void applyProfileFolder(QStringList &entries, const std::optional<AgentProfile> &profile,
                        const ProfileFolderVariables &variables);

} // namespace profile_folders

} // namespace corvane
