/*
 * Maps the settings tabs to what is drawn for them and holds what a settings window has selected.
 * A raw row number becomes a tab only after a range check, and that tab then picks its title,
 * symbol name and tint through plain switches. The state model stores the chosen tab and archived
 * items, and its setters emit one shared changed() signal that carries no detail, so listeners
 * read the getters again.
 */
#include "ui/preferences/PreferencesState.h"

#include "ui/design/DesignTokens.h"

namespace corvane {

// The enumerators run from 0 without gaps, so a range check is enough before the cast: 0 gives
// general and 9 gives updates, while -1 and 10 give nullopt.
std::optional<PreferencesTab> preferencesTabFromRaw(int raw)
{
    if (raw < 0 || raw >= int(allPreferencesTabs.size()))
        return std::nullopt;
    return PreferencesTab(raw);
}

QString title(PreferencesTab tab)
{
    switch (tab) {
    case PreferencesTab::general:
        return QObject::tr("General");
    case PreferencesTab::appearance:
        return QObject::tr("Appearance");
    case PreferencesTab::profiles:
        return QObject::tr("Profiles");
    case PreferencesTab::models:
        return QObject::tr("Models");
    case PreferencesTab::sourceControl:
        return QObject::tr("Source Control");
    case PreferencesTab::tools:
        return QObject::tr("Tools");
    case PreferencesTab::shortcuts:
        return QObject::tr("Shortcuts");
    case PreferencesTab::archivedChats:
        return QObject::tr("Archived Chats");
    case PreferencesTab::archivedWorkspaces:
        return QObject::tr("Archived Workspaces");
    case PreferencesTab::updates:
        return QObject::tr("Updates");
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new tab lacks its case.
    return {};
}

QString iconName(PreferencesTab tab)
{
    switch (tab) {
    case PreferencesTab::general:
        return QStringLiteral("gearshape");
    case PreferencesTab::appearance:
        return QStringLiteral("paintbrush");
    case PreferencesTab::profiles:
        return QStringLiteral("person.2.fill");
    case PreferencesTab::models:
        return QStringLiteral("cpu");
    case PreferencesTab::sourceControl:
        return QStringLiteral("arrow.triangle.branch");
    case PreferencesTab::tools:
        return QStringLiteral("wrench.and.screwdriver");
    case PreferencesTab::shortcuts:
        return QStringLiteral("keyboard");
    case PreferencesTab::archivedChats:
        return QStringLiteral("archivebox");
    case PreferencesTab::archivedWorkspaces:
        return QStringLiteral("folder.badge.minus");
    case PreferencesTab::updates:
        return QStringLiteral("arrow.down.circle");
    }
    return {};
}

QColor iconTint(PreferencesTab tab, const design::DesignColors &colors)
{
    switch (tab) {
    case PreferencesTab::general:
        return colors.secondary;
    case PreferencesTab::appearance:
        return colors.pink;
    case PreferencesTab::profiles:
        return colors.purple;
    case PreferencesTab::models:
        return colors.indigo;
    case PreferencesTab::sourceControl:
        return colors.orange;
    case PreferencesTab::tools:
        return colors.yellow;
    case PreferencesTab::shortcuts:
        return colors.teal;
    // The design system has no brown; the archive tabs share the orange family's tint.
    case PreferencesTab::archivedChats:
    case PreferencesTab::archivedWorkspaces:
        // A factor of 130 divides the colour's brightness by 1.3, leaving about 77 percent of it.
        return colors.orange.darker(130);
    case PreferencesTab::updates:
        return colors.blue;
    }
    return colors.secondary;
}

// The early return keeps a sidebar and this model from answering each other endlessly, since
// repeating the current tab emits nothing.
void PreferencesStateModel::setSelectedTab(PreferencesTab tab)
{
    if (tab == m_selectedTab)
        return;
    // Stored before the signal goes out, so a directly connected listener already reads the new
    // tab.
    m_selectedTab = tab;
    emit changed();
}

// An empty reference clears the selection and is announced like any other change.
void PreferencesStateModel::setSelectedArchivedChat(const store::Ref<Chat> &chat)
{
    if (chat == m_selectedArchivedChat)
        return;
    m_selectedArchivedChat = chat;
    emit changed();
}

void PreferencesStateModel::setSelectedArchivedWorkspace(const store::Ref<Workspace> &workspace)
{
    if (workspace == m_selectedArchivedWorkspace)
        return;
    m_selectedArchivedWorkspace = workspace;
    emit changed();
}

} // namespace corvane
