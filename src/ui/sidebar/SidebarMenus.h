#pragma once

#include "platform/store/Record.h"

#include <QString>

#include <functional>
#include <vector>

class QMenu;

namespace corvane {

class Profile;
class Project;
class Workspace;

// What a project row's menu can ask for.
struct ProjectMenuActions {
    std::function<void()> showOverview;
    std::function<void()> showSettings;
    std::function<void()> newWorkspace;
    std::function<void()> newWorktreeWorkspace;
    std::function<void()> importSession;
    std::function<void(const store::Ref<Profile> &)> moveToProfile; // empty: no move offered
    std::function<void()> removeProject;
};

// What a workspace row's menu can ask for.
struct WorkspaceMenuActions {
    std::function<void()> closeSessions;
    std::function<void()> connectPullRequest;
    std::function<void()> rename;
    std::function<void()> archive;
};

// The one builder of each row's menu: the context menu and the hover button show the same list.
void buildProjectMenu(QMenu &menu, const store::Ref<Project> &project, const std::vector<store::Ref<Profile>> &profiles,
                      const ProjectMenuActions &actions);
void buildWorkspaceMenu(QMenu &menu, const store::Ref<Workspace> &workspace, bool hasActiveSession, bool isArchiving,
                        const WorkspaceMenuActions &actions);

// Opens a file-manager window on a folder.
void revealFolder(const QString &path);

} // namespace corvane
