#pragma once

#include "model/Profile.h"
#include "ui/sidebar/SidebarPresenter.h"

#include <QDialog>
#include <QLabel>
#include <QStringList>

namespace corvane::test {

// The sidebar's presenter for views tested alone: an empty row of dots, the profile's name as the
// header, no pinned tools; every window or sheet asked for is recorded in `shown`, and the
// profile sheets are plain dialogs.
class SidebarPresenterDouble : public SidebarPresenter
{
public:
    ProfileDotsWidget *makeProfileDots(const std::vector<store::Ref<Profile>> &, const std::optional<QUuid> &,
                                       QWidget *parent) override
    {
        return new ProfileDotsWidget(parent);
    }
    QWidget *makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent) override
    {
        return new QLabel(profile ? profile->name() : QString(), parent);
    }
    PinnedToolsWidget *makePinnedTools(const std::optional<QString> &, QWidget *) override { return nullptr; }
    bool hasSettingsWindow() const override { return false; }
    QUrl helpAddress(const QString &) const override { return {}; }
    bool hasFeedbackForm() const override { return true; }
    void showConnectPullRequest(const store::Ref<Workspace> &, QWidget *) override
    {
        shown << QStringLiteral("connect pull request");
    }
    void showImport(const store::Ref<Project> &, std::shared_ptr<store::ModelContainer>, QWidget *,
                    std::function<void(const ImportedWorkspaces &)>) override
    {
        shown << QStringLiteral("import");
    }
    void showSettings(QWidget *) override { shown << QStringLiteral("settings"); }
    void showFeedback(const QString &ticketType, QWidget *) override
    {
        shown << QStringLiteral("feedback: ") + ticketType;
    }
    QDialog *showAddProfile(QWidget *parent) override
    {
        return openSheet(QStringLiteral("add profile"), parent);
    }
    QDialog *showRenameProfile(const store::Ref<Profile> &, QWidget *parent) override
    {
        return openSheet(QStringLiteral("rename profile"), parent);
    }
    QDialog *showSignIn(const store::Ref<Profile> &, QWidget *parent) override
    {
        return openSheet(QStringLiteral("sign in"), parent);
    }

    QStringList shown;

private:
    // A plain open sheet that goes when closed.
    QDialog *openSheet(const QString &what, QWidget *parent)
    {
        shown << what;
        auto *sheet = new QDialog(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return sheet;
    }
};

} // namespace corvane::test
