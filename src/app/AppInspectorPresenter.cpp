/*
 * Connects the inspector to the application's own views and windows. Pages are built as widgets
 * under the caller's parent, while diffs, file previews and skill versions are passed on to
 * separate window controllers. The two issue pages share one pattern: a view is created inside an
 * InspectorIssuePage, its signals are forwarded to the page, and the page is returned, so the
 * caller deals with the page alone.
 */
#include "app/AppInspectorPresenter.h"

#include "ui/agents/RunAgentPanelController.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/RunAgentPresenter.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/SkillVersionPreviewWindowController.h"

#include <QVBoxLayout>

namespace corvane {

QWidget *AppInspectorPresenter::makeModifiedPage(InspectorViewModel &inspector, QWidget *parent)
{
    // The page receives this presenter as well, so the presenter has to stay alive for as long as
    // the page uses it.
    return new ModifiedView(inspector, this, parent);
}

void AppInspectorPresenter::showDiff(const QUrl &workingDirectory, const QString &filePath,
                                     const QUrl &fileURL, QWidget *)
{
    DiffWindowController::open(workingDirectory, filePath, fileURL);
}
namespace {

// The issue inspector's Run Agent opens the agents tool's panel.
class AppRunAgentPresenter : public RunAgentPresenter
{
public:
    void showRunAgentPanel(
        const store::Ref<Issue> &issue, const store::Ref<Project> &project, store::ModelContext &context,
        QWidget *, std::function<void(const store::Ref<Workspace> &, bool openWorkspace)> onStarted) override
    {
        RunAgentPanelController::open(
            issue, project, context,
            [onStarted](store::Ref<Workspace> workspace, store::Ref<AutomationRun>, bool open) {
                // The panel also reports the automation run, which the inspector's callback has no
                // place for and which is dropped here. The callback may be unset; calling an empty
                // std::function would throw.
                if (onStarted)
                    onStarted(workspace, open);
            });
    }
};

// The layout belongs to the page and makes the view fill it without margins. The same page is
// returned so that callers can end with this call.
InspectorIssuePage *pageHolding(QWidget *view, InspectorIssuePage *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return page;
}

} // namespace

void AppInspectorPresenter::showFilePreview(const QUrl &url, QWidget *)
{
    FilePreviewWindowController::open(url);
}

void AppInspectorPresenter::showSkillVersionPreview(const store::Ref<SkillVersion> &version,
                                                    const QString &skillName, QWidget *)
{
    SkillVersionPreviewWindowController::open(version, skillName);
}

InspectorIssuePage *AppInspectorPresenter::makeIssuePlanPage(const store::Ref<Issue> &issue, QWidget *parent)
{
    auto *page = new InspectorIssuePage(parent);
    auto *view = new IssuePlanInspectorView(issue, page);
    QObject::connect(view, &IssuePlanInspectorView::onDisconnect, page, &InspectorIssuePage::onDisconnect);
    return pageHolding(view, page);
}

InspectorIssuePage *
AppInspectorPresenter::makeIssueDetailPage(IssueDetailViewModel &editor, const store::Ref<Issue> &issue,
                                           std::shared_ptr<store::ModelContainer> container, QWidget *parent)
{
    auto *page = new InspectorIssuePage(parent);
    auto *view = new IssueDetailInspectorView(editor, issue, std::move(container), page);
    // One object without state serves all issue pages. Being static, it stays valid however long a
    // view holds its address.
    static AppRunAgentPresenter runAgent;
    view->setRunAgentPresenter(&runAgent);
    QObject::connect(view, &IssueDetailInspectorView::onSelectWorkspace, page,
                     &InspectorIssuePage::onSelectWorkspace);
    return pageHolding(view, page);
}

} // namespace corvane
