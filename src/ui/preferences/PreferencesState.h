#pragma once

#include "model/Chat.h"
#include "model/Workspace.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

namespace design {
struct DesignColors;
}

// The ten tabs of the settings window, in sidebar order; the raw values are the enumerators'.
enum class PreferencesTab {
    general = 0,
    appearance,
    profiles,
    models,
    sourceControl,
    tools,
    shortcuts,
    archivedChats,
    archivedWorkspaces,
    updates
};

inline constexpr std::array<PreferencesTab, 10> allPreferencesTabs {
    PreferencesTab::general,   PreferencesTab::appearance,    PreferencesTab::profiles,
    PreferencesTab::models,    PreferencesTab::sourceControl, PreferencesTab::tools,
    PreferencesTab::shortcuts, PreferencesTab::archivedChats, PreferencesTab::archivedWorkspaces,
    PreferencesTab::updates
};

std::optional<PreferencesTab> preferencesTabFromRaw(int raw);
QString title(PreferencesTab tab);
QString iconName(PreferencesTab tab);
// The header symbol's tint in the given palette's colours.
QColor iconTint(PreferencesTab tab, const design::DesignColors &colors);

// What one settings window shows: the tab, and the archived chat or workspace selected on the two
// archive tabs. Assigning the current value again announces nothing. Main thread only.
class PreferencesStateModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    PreferencesTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(PreferencesTab tab);
    store::Ref<Chat> selectedArchivedChat() const { return m_selectedArchivedChat; }
    void setSelectedArchivedChat(const store::Ref<Chat> &chat);
    store::Ref<Workspace> selectedArchivedWorkspace() const { return m_selectedArchivedWorkspace; }
    void setSelectedArchivedWorkspace(const store::Ref<Workspace> &workspace);

signals:
    void changed();

private:
    PreferencesTab m_selectedTab = PreferencesTab::general;
    store::Ref<Chat> m_selectedArchivedChat;
    store::Ref<Workspace> m_selectedArchivedWorkspace;
};

} // namespace corvane
