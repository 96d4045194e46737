#pragma once

#include "model/Profile.h"
#include "platform/NotificationCenter.h"
#include "services/ProfileAuthMonitor.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <QWidget>
#include <memory>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace corvane {

class ProfileCard;

namespace store {
class ModelContainer;
class ModelContext;
} // namespace store

// The Profiles tab of the settings window: every profile as a card, in stored order, and where
// profiles are added, renamed, recoloured, reordered, deleted and signed in. It reads and writes
// the application's main context (through PreferencesHost) and keeps the sign-in states in its
// own monitor, which lives as long as the pane.
class ProfilesPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit ProfilesPreferencesView(QWidget *parent = nullptr);
    ~ProfilesPreferencesView() override;

    const std::vector<store::Ref<Profile>> &profiles() const { return m_profiles; }
    bool isLoading() const { return m_isLoading; }
    ProfileAuthMonitor *authMonitor() const { return m_authMonitor; }
    QList<ProfileCard *> cards() const { return m_cards; }
    ProfileCard *card(const QUuid &profileId) const;
    QPushButton *addProfileButton() const { return m_addButton; }
    // The "Add Profile" button in the pane's look.
    static QPushButton *makeAddProfileButton(QWidget *parent);
    QLabel *loadingLabel() const { return m_loadingLabel; }
    // What went wrong with the last change, or why asked-for files were kept; hidden when empty.
    QLabel *noticeLabel() const { return m_notice; }
    // The open sheet or delete confirmation, if any.
    QDialog *presentedSheet() const { return m_sheet; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

    store::Ref<Profile> profilePendingRename() const { return m_pendingRename; }
    store::Ref<Profile> profilePendingDeletion() const { return m_pendingDeletion; }
    store::Ref<Profile> profilePendingClaudeLogin() const { return m_pendingClaudeLogin; }
    store::Ref<Profile> profilePendingCodexLogin() const { return m_pendingCodexLogin; }
    store::Ref<Profile> profilePendingCodexApiKey() const { return m_pendingCodexApiKey; }
    bool showAddProfileSheet() const { return m_showAddSheet; }

    // Reads the profiles again; without a store the list stays as it is.
    void loadProfiles();
    // The first display: load, look at the sign-ins not known yet, leave the loading state.
    void finishLoading();

    // What the card actions do.
    void moveProfile(const store::Ref<Profile> &profile, int offset);
    // Deletes the profile (never the default one); with `removeFiles`, also its folder when
    // Corvane made it, away from the window's thread.
    void removeProfile(const store::Ref<Profile> &profile, bool removeFiles);
    enum class ModelField { defaultModel, commitMessageModel };
    void setModelField(const store::Ref<Profile> &profile, ModelField field,
                       const std::optional<QString> &modelId);
    void pickIcon(const store::Ref<Profile> &profile, const std::optional<QString> &iconName);

    void presentAddProfile();
    void presentRename(const store::Ref<Profile> &profile);
    void presentDeletion(const store::Ref<Profile> &profile);
    void presentClaudeLogin(const store::Ref<Profile> &profile);
    void presentCodexLogin(const store::Ref<Profile> &profile);
    void presentCodexApiKey(const store::Ref<Profile> &profile);

    // Replaceable for tests: where the codex sign-in runs for a profile without a codex home.
    void setHomeFolder(const QString &home) { m_home = home; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    store::ModelContext *mainContext() const;
    void rebuildCards();
    void refreshAuthStates();
    void wireCard(ProfileCard *card);
    void showNotice(const QString &text);
    void closeSheet();
    void presentSheet(QDialog *sheet);
    static QCoro::Task<> removeFolder(QPointer<ProfilesPreferencesView> pane, QString path);

    std::vector<store::Ref<Profile>> m_profiles;
    store::Ref<Profile> m_pendingRename;
    store::Ref<Profile> m_pendingDeletion;
    store::Ref<Profile> m_pendingClaudeLogin;
    store::Ref<Profile> m_pendingCodexLogin;
    store::Ref<Profile> m_pendingCodexApiKey;
    bool m_showAddSheet = false;
    bool m_isLoading = true;
    bool m_firstShown = false;
    ProfileAuthMonitor *m_authMonitor;
    // The store whose records the pane holds, kept while they are shown.
    std::shared_ptr<store::ModelContainer> m_container;
    ObserverToken m_profilesObserver;

    QStackedLayout *m_pages = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_addButton = nullptr;
    QList<ProfileCard *> m_cards;
    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_confirmation;
    QString m_home;
};

} // namespace corvane
