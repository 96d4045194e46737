#pragma once

#include "platform/ObservableSource.h"
#include "services/KeyCombo.h"
#include "services/KeyboardShortcutAction.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace corvane {

class NotificationCenter;
class UserDefaults;

// Names of the notifications the settings post on assignment (no user info).
namespace settingsNotifications {
inline const QString textSizeScaleChanged = QStringLiteral("textSizeScaleChanged");
inline const QString appearanceModeChanged = QStringLiteral("appearanceModeChanged");
inline const QString toolSettingsChanged = QStringLiteral("toolSettingsChanged");
inline const QString terminalAppearanceModeChanged = QStringLiteral("terminalAppearanceModeChanged");
inline const QString shortcutSettingsChanged = QStringLiteral("shortcutSettingsChanged");
inline const QString archiveRetentionChanged = QStringLiteral("archiveRetentionChanged");
inline const QString showHiddenFilesChanged = QStringLiteral("showHiddenFilesChanged");
inline const QString modelVisibilityChanged = QStringLiteral("modelVisibilityChanged");
} // namespace settingsNotifications

// The two user-defaults keys of the onboarding flow: read by the launch decision, written by the
// flow's end and by the General settings pane.
namespace onboardingKeys {
inline constexpr char hasCompleted[] = "hasCompletedOnboarding";
inline constexpr char enabled[] = "onboardingEnabled";
} // namespace onboardingKeys

// The application's settings over the user defaults. Keys are read once, at creation; every
// assignment writes its key at once and posts the setting's notification, even when the value is
// unchanged. The Qt change signals fire only when a value actually differs. Main thread only.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    enum class AppearanceMode { system, light, dark };
    // `auto` is a C++ keyword; the case is `automatic`, its raw value "auto".
    enum class TerminalAppearanceMode { automatic, light, dark };
    // Raw value: the number of days.
    enum class ArchiveRetention { never = 0, thirtyDays = 30, sixtyDays = 60, ninetyDays = 90 };

    struct AccountNames {
        QString fullName; // the passwd entry's full name, else the login name
        QString userName; // the login name
    };
    using AccountNamesProvider = std::function<AccountNames()>;
    static AccountNames systemAccountNames();

    // Reads every key of `defaults` once. The shared instance uses the standard defaults, the
    // shared notification centre and the system's account names.
    AppSettings(UserDefaults &defaults, NotificationCenter &center,
                AccountNamesProvider accountNames = &AppSettings::systemAccountNames,
                QObject *parent = nullptr);
    ~AppSettings() override;

    static AppSettings &shared();
    // Tests install their own instance; nullptr goes back to the process-wide one (made on the
    // next access if needed).
    static void setShared(AppSettings *settings);

    // Applies the appearance through the installed applier (the design system's); none installed
    // means nothing to do.
    using AppearanceApplier = std::function<void(AppearanceMode)>;
    static void setAppearanceApplier(AppearanceApplier applier);
    void applyAppearance() const;

    AppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode mode);
    // Observable (ObservableSource): a tracked read is told of changes.
    double textSizeScale() const
    {
        m_textSizeScaleSource.access();
        return m_textSizeScale;
    }
    void setTextSizeScale(double scale);
    TerminalAppearanceMode terminalAppearanceMode() const { return m_terminalAppearanceMode; }
    void setTerminalAppearanceMode(TerminalAppearanceMode mode);
    QString firstName() const { return m_firstName; }
    void setFirstName(const QString &name);
    QString lastName() const { return m_lastName; }
    void setLastName(const QString &name);
    bool enableAllTools() const { return m_enableAllTools; }
    void setEnableAllTools(bool enabled);
    QSet<QString> disabledTools() const { return m_disabledTools; }
    void setDisabledTools(const QSet<QString> &tools);
    // Keyed by the action's raw value; keys naming no action are kept and written back.
    QMap<QString, KeyCombo> customShortcuts() const { return m_customShortcuts; }
    void setCustomShortcuts(const QMap<QString, KeyCombo> &shortcuts);
    void setCustomShortcut(KeyboardShortcutAction action, const KeyCombo &combo);
    void removeCustomShortcut(KeyboardShortcutAction action);
    bool enableSourceControl() const { return m_enableSourceControl; }
    void setEnableSourceControl(bool value);
    bool refreshLocalStatusAuto() const { return m_refreshLocalStatusAuto; }
    void setRefreshLocalStatusAuto(bool value);
    bool fetchAndRefreshServerStatus() const { return m_fetchAndRefreshServerStatus; }
    void setFetchAndRefreshServerStatus(bool value);
    bool addAndRemoveFilesAuto() const { return m_addAndRemoveFilesAuto; }
    void setAddAndRemoveFilesAuto(bool value);
    bool showSourceControlChanges() const { return m_showSourceControlChanges; }
    void setShowSourceControlChanges(bool value);
    bool showHiddenFilesInInspector() const { return m_showHiddenFilesInInspector; }
    void setShowHiddenFilesInInspector(bool value);
    QSet<QString> hiddenModelIdsSet() const
    {
        m_hiddenModelIdsSource.access();
        return m_hiddenModelIds;
    }
    void setHiddenModelIdsSet(const QSet<QString> &ids);
    ArchiveRetention archivedChatRetention() const { return m_archivedChatRetention; }
    void setArchivedChatRetention(ArchiveRetention retention);
    ArchiveRetention archivedWorkspaceRetention() const { return m_archivedWorkspaceRetention; }
    void setArchivedWorkspaceRetention(ArchiveRetention retention);
    QStringList toolOrder() const { return m_toolOrder; }
    void setToolOrder(const QStringList &order);

    // The stored first name, else the first word of the account's full name (possibly empty).
    QString displayFirstName() const;

    void setTool(const QString &toolId, bool enabled);
    void setModel(const QString &modelId, bool visible);

    KeyCombo effectiveKeyCombo(KeyboardShortcutAction action) const;
    // The first other action, in declaration order, whose combination in force equals `combo`.
    std::optional<KeyboardShortcutAction> conflictingAction(const KeyCombo &combo,
                                                            KeyboardShortcutAction excluding) const;

    // Writes the whole map and posts "shortcutSettingsChanged".
    void saveCustomShortcuts();

Q_SIGNALS:
    void appearanceModeChanged();
    void textSizeScaleChanged();
    void terminalAppearanceModeChanged();
    void firstNameChanged();
    void lastNameChanged();
    void enableAllToolsChanged();
    void disabledToolsChanged();
    void customShortcutsChanged();
    void enableSourceControlChanged();
    void refreshLocalStatusAutoChanged();
    void fetchAndRefreshServerStatusChanged();
    void addAndRemoveFilesAutoChanged();
    void showSourceControlChangesChanged();
    void showHiddenFilesInInspectorChanged();
    void hiddenModelIdsSetChanged();
    void archivedChatRetentionChanged();
    void archivedWorkspaceRetentionChanged();
    void toolOrderChanged();

private:
    void load();
    void loadNames();
    void post(const QString &name) const;

    UserDefaults &m_defaults;
    NotificationCenter &m_center;
    AccountNamesProvider m_accountNames;

    AppearanceMode m_appearanceMode = AppearanceMode::system;
    double m_textSizeScale = 1.0;
    TerminalAppearanceMode m_terminalAppearanceMode = TerminalAppearanceMode::automatic;
    QString m_firstName;
    QString m_lastName;
    bool m_enableAllTools = true;
    QSet<QString> m_disabledTools;
    QMap<QString, KeyCombo> m_customShortcuts;
    bool m_enableSourceControl = true;
    bool m_refreshLocalStatusAuto = true;
    bool m_fetchAndRefreshServerStatus = true;
    bool m_addAndRemoveFilesAuto = true;
    bool m_showSourceControlChanges = true;
    bool m_showHiddenFilesInInspector = true;
    QSet<QString> m_hiddenModelIds;
    ArchiveRetention m_archivedChatRetention = ArchiveRetention::never;
    ArchiveRetention m_archivedWorkspaceRetention = ArchiveRetention::never;
    QStringList m_toolOrder;
    ObservableSource m_textSizeScaleSource;
    ObservableSource m_hiddenModelIdsSource;
};

QString rawValue(AppSettings::AppearanceMode mode);
std::optional<AppSettings::AppearanceMode> appearanceModeFromRaw(const QString &raw);
QString rawValue(AppSettings::TerminalAppearanceMode mode);
std::optional<AppSettings::TerminalAppearanceMode> terminalAppearanceModeFromRaw(const QString &raw);

int rawValue(AppSettings::ArchiveRetention retention);
// Exactly 0, 30, 60 or 90; no case for anything else.
std::optional<AppSettings::ArchiveRetention> archiveRetentionFromRaw(qint64 days);
std::array<AppSettings::ArchiveRetention, 4> allArchiveRetentions();
// "Never", "After 30 days", ...
QString displayLabel(AppSettings::ArchiveRetention retention);

} // namespace corvane
