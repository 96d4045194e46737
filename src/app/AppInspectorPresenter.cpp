#include "app/AppInspectorPresenter.h"

#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/windows/FilePreviewWindowController.h"

#include <QVBoxLayout>

namespace corvane {

namespace {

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
    QObject::connect(view, &IssueDetailInspectorView::onSelectWorkspace, page,
                     &InspectorIssuePage::onSelectWorkspace);
    return pageHolding(view, page);
}

} // namespace corvane
