#pragma once

#include "model/WorkspaceCreationMode.h"
#include "platform/store/Record.h"

#include <QUuid>

namespace corvane {

class Project;
class Workspace;

// Asks the sidebar's root view for the new-workspace sheet; a new id for every request, on which
// the presentation keys.
struct NewWorkspaceSheetRequest {
    QUuid id = QUuid::createUuid();
    store::Ref<Project> project;
    WorkspaceCreationMode mode = WorkspaceCreationMode::simple;
};

// Asks the sidebar's root view for the rename-workspace sheet.
struct WorkspaceRenameRequest {
    QUuid id = QUuid::createUuid();
    store::Ref<Workspace> workspace;
};

} // namespace corvane
