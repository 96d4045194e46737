/*
 * Implements the inspector's presenter interface with the application's concrete views and
 * windows, keeping no state of its own between calls.
 */
#pragma once

#include "ui/inspector/InspectorPresenter.h"

namespace corvane {

// The inspector's pages and windows in the application.
class AppInspectorPresenter : public InspectorPresenter
{
public:
    QWidget *makeModifiedPage(InspectorViewModel &inspector, QWidget *parent) override;
    // The three show functions don't use `parent`: the windows they open aren't tied to the widget
    // that asked. The make functions do use it, as the Qt parent that owns the returned page.
    void showFilePreview(const QUrl &url, QWidget *parent) override;
    void showDiff(const QUrl &workingDirectory, const QString &filePath, const QUrl &fileURL,
                  QWidget *parent) override;
    void showSkillVersionPreview(const store::Ref<SkillVersion> &version, const QString &skillName,
                                 QWidget *parent) override;
    InspectorIssuePage *makeIssuePlanPage(const store::Ref<Issue> &issue, QWidget *parent) override;
    InspectorIssuePage *makeIssueDetailPage(IssueDetailViewModel &editor, const store::Ref<Issue> &issue,
                                            std::shared_ptr<store::ModelContainer> container,
                                            QWidget *parent) override;
};

} // namespace corvane
