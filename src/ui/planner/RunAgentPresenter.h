#pragma once

#include "platform/store/Record.h"

#include <QString>

#include <functional>

class QWidget;

namespace corvane {

class Issue;
class Project;
class Workspace;
namespace store {
class ModelContext;
}

// Opens the Run Agent panel for an issue; the agents tools build it and the window injects a
// presenter that shows it.
class RunAgentPresenter
{
public:
    virtual ~RunAgentPresenter();

    // `onStarted` gets the run's new workspace and whether the user asked to open it.
    virtual void
    showRunAgentPanel(const store::Ref<Issue> &issue, const store::Ref<Project> &project,
                      store::ModelContext &context, QWidget *parent,
                      std::function<void(const store::Ref<Workspace> &, bool openWorkspace)> onStarted)
        = 0;
};

} // namespace corvane
