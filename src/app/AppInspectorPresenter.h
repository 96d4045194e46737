#pragma once

#include "ui/inspector/InspectorPresenter.h"

namespace corvane {

// The inspector's pages and windows in the application. Each page the application has built
// overrides its stand-in here.
class AppInspectorPresenter : public InspectorPresenter
{
public:
    void showFilePreview(const QUrl &url, QWidget *parent) override;
    InspectorIssuePage *makeIssuePlanPage(const store::Ref<Issue> &issue, QWidget *parent) override;
    InspectorIssuePage *makeIssueDetailPage(IssueDetailViewModel &editor, const store::Ref<Issue> &issue,
                                            std::shared_ptr<store::ModelContainer> container,
                                            QWidget *parent) override;
};

} // namespace corvane
