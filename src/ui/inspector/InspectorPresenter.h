#pragma once

#include "platform/store/Record.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane {

class InspectorViewModel;
class Issue;
class IssueDetailViewModel;
class SkillVersion;
class Workspace;
namespace store {
class ModelContainer;
}

// A page about an issue (the workspace's plan, or a planner issue). What a presenter builds reports
// the user's gestures through these signals.
class InspectorIssuePage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    // The user disconnected the issue from the workspace.
    void onDisconnect();
    // The user opened one of the issue's workspaces.
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);
};

// The inspector's pages and windows that other subsystems supply; the main window injects one.
// A presenter may serve several windows: what it makes belongs to the caller's parent.
class InspectorPresenter
{
public:
    virtual ~InspectorPresenter();

    // The source-control page over the window's inspector state.
    virtual QWidget *makeModifiedPage(InspectorViewModel &inspector, QWidget *parent) = 0;
    // The workspace's linked issue as a plan.
    virtual InspectorIssuePage *makeIssuePlanPage(const store::Ref<Issue> &issue, QWidget *parent) = 0;
    // A planner issue in its editor.
    virtual InspectorIssuePage *
    makeIssueDetailPage(IssueDetailViewModel &editor, const store::Ref<Issue> &issue,
                        std::shared_ptr<store::ModelContainer> container, QWidget *parent)
        = 0;
    // The read-only preview window of a file.
    virtual void showFilePreview(const QUrl &url, QWidget *parent) = 0;
    // The diff window of a changed file: its committed version beside its working copy.
    virtual void showDiff(const QUrl &workingDirectory, const QString &filePath, const QUrl &fileURL,
                          QWidget *parent)
        = 0;
    // The read-only preview window of a stored skill version.
    virtual void showSkillVersionPreview(const store::Ref<SkillVersion> &version, const QString &skillName,
                                         QWidget *parent)
        = 0;

    // Opens a file in the given workspace's editor; without a workspace, in a preview window.
    void openFile(const QUrl &url, const std::optional<QUuid> &workspaceId, QWidget *parent);
};

} // namespace corvane
