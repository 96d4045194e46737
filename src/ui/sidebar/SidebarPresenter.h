#pragma once

#include "platform/store/Record.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

#include <optional>
#include <vector>

class QWidget;

namespace corvane {

class Profile;
class Project;
class Workspace;

// The parts of the sidebar that later windows and sheets supply; the main window injects one.
// This base is what stands in until they exist: plain buttons and a "not available yet" note.
class SidebarPresenter
{
public:
    virtual ~SidebarPresenter();

    // The footer's profile dots: one plain button per profile in its colour.
    virtual QWidget *makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                     const std::optional<QUuid> &activeId,
                                     std::function<void(const QUuid &)> activate, QWidget *parent);
    // The header's row: the profile's name.
    virtual QWidget *makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent);
    // The enabled pinned tools (none until tools land: no grid row).
    virtual std::vector<QString> pinnedTools() const { return {}; }
    virtual bool hasSettingsWindow() const { return false; }
    // Help addresses; an empty one hides its item.
    virtual QUrl helpAddress(const QString &item) const;

    virtual void showConnectPullRequest(const store::Ref<Workspace> &workspace, QWidget *parent);
    virtual void showImport(const store::Ref<Project> &project, QWidget *parent);
    virtual void showSettings(QWidget *parent);
    virtual void showAddProfile(QWidget *parent);
    virtual void showRenameProfile(const store::Ref<Profile> &profile, QWidget *parent);
    virtual void showSignIn(const store::Ref<Profile> &profile, QWidget *parent);
    virtual void showFeedback(QWidget *parent);

protected:
    static void notAvailableYet(const QString &what, QWidget *parent);
};

} // namespace corvane
