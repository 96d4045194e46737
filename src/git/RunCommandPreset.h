#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace corvane {

// A ready-made run command offered for a project, derived from a marker file in its folder.
struct RunCommandPreset {
    QString name; // offered label; becomes the action's name
    QString command; // shell command line; becomes the action's command
    QString detectedBy; // the marker that produced it

    bool operator==(const RunCommandPreset &) const = default;

    // The presets for a project folder, by marker in a fixed order; never fails. Looks only at
    // the folder itself, not its sub-folders.
    static QList<RunCommandPreset> detect(const QUrl &folder);
};

} // namespace corvane
