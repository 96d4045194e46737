#pragma once

#include "model/Profile.h"
#include "platform/NotificationCenter.h"
#include "ui/sidebar/SidebarViewState.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace corvane {

class BusyClock;
class PinnedToolsWidget;
class ProfileDotsWidget;
class ProfileAuthMonitor;
class ProfileProjectListPage;
class SidebarPresenter;
class WindowStateModel;
namespace sheets {
class SheetDialog;
}

// The left column of a main window: header, one project page per profile (following the
// window's active profile), and the footer; it presents the sheets and confirmations that its
// state asks for, one state field each.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    SidebarView(SidebarViewModel *model, WindowStateModel *windowState,
                std::shared_ptr<SidebarPresenter> presenter, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarViewState *state() const { return m_state; }
    SidebarViewModel *model() const { return m_model; }
    QStackedWidget *pages() const { return m_pages; }
    ProfileProjectListPage *page(const QUuid &profileId) const;
    ProfileProjectListPage *currentPage() const;
    BusyClock *busyClock() const { return m_clock; }
    QToolButton *toggleButton() const { return m_toggle; }
    QToolButton *settingsButton() const { return m_settings; }
    QWidget *footer() const { return m_footer; }
    ProfileDotsWidget *profileDots() const { return m_dots; }
    // The pinned-tool grid under the header; null while no tool is visible.
    PinnedToolsWidget *pinnedTools() const { return m_tools; }
    QMenu *helpMenu() const { return m_helpMenu; }
    ProfileAuthMonitor *authMonitor() const { return m_authMonitor.get(); }
    // The open confirmation or sheet (null when none is up).
    QMessageBox *confirmation() const { return m_confirmation; }
    QWidget *sheet() const { return m_sheet; }
    // A line that needs no answer (kept folders, failed saves).
    QLabel *noticeLabel() const { return m_notice; }

    // The two confirmations; the destructive button is named "destructiveButton".
    static QMessageBox *removeProjectConfirmation(const store::Ref<Project> &project, QWidget *parent);
    static QMessageBox *deleteProfileConfirmation(const store::Ref<Profile> &profile, QWidget *parent);
    static QMessageBox *
    archiveConfirmation(const store::Ref<Workspace> &workspace,
                        const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status, QWidget *parent);

    // Rebuilds pages and footer from the model's profiles.
    void reloadProfiles();

signals:
    // What the sidebar reports to its window.
    void onToggleSidebar();
    void onSelectChat(const store::Ref<Chat> &chat);
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);
    void onSelectProject(const store::Ref<Project> &project);
    void onSelectTool(const QString &toolId);
    void onClearSelection();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void syncPage();
    void pageBy(int step);
    void rebuildFooter();
    void reloadPinnedTools();
    void presentPending();
    void presentRemoveProject();
    void presentArchive();
    void presentRename();
    void presentDeleteProfile();
    void presentProfileSheet();
    void createProfile(const QString &name, ProfileColor color, const std::optional<QString> &iconName,
                       const std::optional<QString> &configDirOverride);
    void renamePendingProfile(const QString &name);
    void setDefaultProfile(const store::Ref<Profile> &profile);
    void changeProfileAppearance(const store::Ref<Profile> &profile, std::optional<ProfileColor> color,
                                 std::optional<std::optional<QString>> iconName);
    void presentSettings();
    void presentNewWorkspace();
    void showNotice(const QString &text);

    SidebarViewModel *m_model;
    WindowStateModel *m_windowState;
    std::shared_ptr<SidebarPresenter> m_presenter;
    SidebarViewState *m_state;
    BusyClock *m_clock;
    std::unique_ptr<ProfileAuthMonitor> m_authMonitor;
    QWidget *m_headerRow = nullptr;
    QToolButton *m_toggle = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_footer = nullptr;
    ProfileDotsWidget *m_dots = nullptr;
    QWidget *m_toolsRow = nullptr;
    PinnedToolsWidget *m_tools = nullptr;
    QMenu *m_helpMenu = nullptr;
    QToolButton *m_settings = nullptr;
    QToolButton *m_help = nullptr;
    QLabel *m_notice = nullptr;
    std::vector<ProfileProjectListPage *> m_pageList;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QWidget> m_sheet;
    // What the open presentation shows, so that a change of state opens only what is new.
    const void *m_presented = nullptr;
    int m_wheelAccumulator = 0;
    ObserverToken m_profilesObserver;
};

} // namespace corvane
