/*
 * Binds the sidebar's requests to the application's own windows, sheets and widgets, without any
 * state of its own, so the calls may come in any order.
 */
#pragma once

#include "ui/sidebar/SidebarPresenter.h"

namespace corvane {

// The sidebar's parts in the application: the pinned-tool grid, the build's web addresses,
// its feedback form and its session import window.
class AppSidebarPresenter : public SidebarPresenter
{
public:
    // Empty for an item without an address key.
    QUrl helpAddress(const QString &item) const override;
    bool hasFeedbackForm() const override;
    void showFeedback(const QString &ticketType, QWidget *parent) override;
    void showImport(const store::Ref<Project> &project, std::shared_ptr<store::ModelContainer> container,
                    QWidget *parent, std::function<void(const ImportedWorkspaces &)> onImported) override;
    // Null when no tool is visible.
    PinnedToolsWidget *makePinnedTools(const std::optional<QString> &selectedToolId,
                                       QWidget *parent) override;
    // Constant, unlike hasFeedbackForm(), since showSettings() opens its window without any
    // condition.
    bool hasSettingsWindow() const override { return true; }
    void showSettings(QWidget *parent) override;
    // Does nothing for a null workspace.
    void showConnectPullRequest(const store::Ref<Workspace> &workspace, QWidget *parent) override;
    QDialog *showAddProfile(QWidget *parent) override;
    QDialog *showRenameProfile(const store::Ref<Profile> &profile, QWidget *parent) override;
    // The sheet is deleted when it closes, so the returned pointer must not be kept past that.
    QDialog *showSignIn(const store::Ref<Profile> &profile, QWidget *parent) override;
    ProfileDotsWidget *makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                       const std::optional<QUuid> &activeId, QWidget *parent) override;
    QWidget *makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent) override;
};

} // namespace corvane
