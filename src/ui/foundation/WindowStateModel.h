#pragma once

#include "platform/ObservableSource.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace corvane {

// The small observable state of one main window, shared by its panes. Only the active profile
// outlives the window (under "windowState.activeProfileId"); every window starts with the sidebar
// expanded, the inspector collapsed and nothing selected. Main thread only.
class WindowStateModel : public QObject
{
    Q_OBJECT
public:
    static constexpr char activeProfileIdKey[] = "windowState.activeProfileId";

    explicit WindowStateModel(QObject *parent = nullptr);

    bool isSidebarCollapsed() const;
    void setIsSidebarCollapsed(bool collapsed);
    bool isInspectorCollapsed() const;
    void setIsInspectorCollapsed(bool collapsed);
    std::optional<QUuid> selectedWorkspaceId() const;
    void setSelectedWorkspaceId(const std::optional<QUuid> &id);
    std::optional<QUuid> selectedChatIdInWorkspace() const;
    void setSelectedChatIdInWorkspace(const std::optional<QUuid> &id);
    std::optional<QUuid> activeProfileId() const;
    // Always written to the user defaults, even when unchanged; none removes the key.
    void setActiveProfileId(const std::optional<QUuid> &id);

Q_SIGNALS:
    void isSidebarCollapsedChanged();
    void isInspectorCollapsedChanged();
    void selectedWorkspaceIdChanged();
    void selectedChatIdInWorkspaceChanged();
    void activeProfileIdChanged();

private:
    bool m_sidebarCollapsed = false;
    bool m_inspectorCollapsed = true;
    std::optional<QUuid> m_selectedWorkspaceId;
    std::optional<QUuid> m_selectedChatIdInWorkspace;
    std::optional<QUuid> m_activeProfileId;
    ObservableSource m_sidebarSource, m_inspectorSource, m_workspaceSource, m_chatSource, m_profileSource;
};

} // namespace corvane
