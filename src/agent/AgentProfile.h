#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// What the tool drivers read of a chat's profile: enough to build the tools' environment and
// one log line. The session fills it from its stored `Profile`; `record` (when set) is that
// stored record, held weakly: a relaunch after the profile is gone uses the default
// environment.
// TODO(model): build this from `Profile` once the stored profile record exists.
struct AgentProfile {
    QUuid id;
    QString name;
    bool isDefault = false;
    QString configDirPath;
    std::optional<QString> codexHomeDir;
    std::optional<QString> accountEmail;
    QPointer<QObject> record;
    bool hasRecord = false;

    // False once the stored record this was made from has been destroyed.
    bool isAlive() const { return !hasRecord || !record.isNull(); }
};

} // namespace corvane
