#pragma once

#include "model/Profile.h"
#include "platform/store/Record.h"
#include "services/ProfileAuthMonitor.h"
#include "ui/sheets/SheetDialog.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;

namespace corvane {

class Profile;
class Project;
class Workspace;

namespace store {
class ModelContainer;
}

// What an import into a project created, by id, for the sidebar to show; `notice` tells of the
// sessions that went wrong (empty when none did).
struct ImportedWorkspaces {
    std::vector<QUuid> workspaceIds;
    QString notice;
};

// The footer's row of profile dots. Whatever a presenter builds reports the user's gestures
// through these signals; the sidebar turns them into its own state.
class ProfileDotsWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    using AuthStateSource = std::function<ProfileAuthMonitor::AuthState(const Profile &)>;

    // Takes new profiles in place (a dot drag under way survives); false when the widget cannot,
    // and the sidebar makes a new one.
    virtual bool updateProfiles(const std::vector<store::Ref<Profile>> &, const std::optional<QUuid> &)
    {
        return false;
    }
    // Where the dots read each profile's sign-in state; `update()` redraws them after a change.
    virtual void setAuthStateSource(AuthStateSource) { }

signals:
    void onActivateProfile(const QUuid &profileId);
    void onAddProfile();
    void onRenameProfile(const QUuid &profileId);
    void onSetDefaultProfile(const QUuid &profileId);
    void onDeleteProfile(const QUuid &profileId);
    void onSignInProfile(const QUuid &profileId);
    // A project row was dropped on a profile's dot.
    void onDropProject(const QUuid &projectId, const QUuid &profileId);
    // A dot drag ended with every profile in this order.
    void onReorderProfiles(const QList<QUuid> &profileIds);
};

// The header's row for the shown profile, when a presenter builds one with gestures; they are
// reported through these signals for the sidebar to carry out.
class ProfileHeaderWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setAuthState(const ProfileAuthMonitor::AuthState &state) = 0;

signals:
    void onRenameProfile();
    void onChangeColor(corvane::ProfileColor color);
    // None clears the icon.
    void onChangeIcon(const std::optional<QString> &iconName);
    void onSetDefaultProfile();
    void onSignInProfile();
    void onDeleteProfile();
};

// The profile sheets a presenter builds (add, rename) report their results through these
// signals; the sidebar changes the records and closes the sheet.
class ProfileSheetWidget : public sheets::SheetDialog
{
    Q_OBJECT
public:
    using SheetDialog::SheetDialog;

signals:
    void onCreateProfile(const QString &name, corvane::ProfileColor color,
                         const std::optional<QString> &iconName,
                         const std::optional<QString> &configDirOverride);
    void onRenameProfile(const QString &name);
    void onCancelProfileSheet();
};

// The row of pinned-tool tabs under the header. It reports a tap with the tool's id; the sidebar
// owns the selection and hands it back.
class PinnedToolsWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setSelectedToolId(const std::optional<QString> &toolId) = 0;
    // Reads the tool settings again; false when no tool is left to show.
    virtual bool reloadTools() = 0;

signals:
    void toolTapped(const QString &toolId);
};

// The parts of the sidebar that other subsystems supply; the main window injects one.
// A presenter may serve several windows: what it makes belongs to the caller's parent.
class SidebarPresenter
{
public:
    virtual ~SidebarPresenter();

    // The footer's profile dots.
    virtual ProfileDotsWidget *makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                               const std::optional<QUuid> &activeId, QWidget *parent)
        = 0;
    // The header's row for the profile (none: an empty row). A `ProfileHeaderWidget` gets its
    // gestures connected.
    virtual QWidget *makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent) = 0;
    // The pinned-tool grid, or null when no tool is visible (then the sidebar shows no row).
    virtual PinnedToolsWidget *makePinnedTools(const std::optional<QString> &selectedToolId, QWidget *parent)
        = 0;
    virtual bool hasSettingsWindow() const = 0;
    // Help addresses; an empty one hides its item.
    virtual QUrl helpAddress(const QString &item) const = 0;
    // Whether there is a feedback form; without one the help menu leaves its items out.
    virtual bool hasFeedbackForm() const = 0;

    virtual void showConnectPullRequest(const store::Ref<Workspace> &workspace, QWidget *parent) = 0;
    // The session import window of the project; `onImported` hears of what an import created.
    virtual void showImport(const store::Ref<Project> &project,
                            std::shared_ptr<store::ModelContainer> container, QWidget *parent,
                            std::function<void(const ImportedWorkspaces &)> onImported)
        = 0;
    virtual void showSettings(QWidget *parent) = 0;
    virtual void showFeedback(const QString &ticketType, QWidget *parent) = 0;
    // The profile sheets, open when returned; the sidebar's field stays set until `finished`.
    virtual QDialog *showAddProfile(QWidget *parent) = 0;
    virtual QDialog *showRenameProfile(const store::Ref<Profile> &profile, QWidget *parent) = 0;
    virtual QDialog *showSignIn(const store::Ref<Profile> &profile, QWidget *parent) = 0;
};

} // namespace corvane
