#pragma once

#include <QString>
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
};

} // namespace corvane
