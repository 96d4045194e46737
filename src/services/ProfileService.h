#pragma once

#include "model/Profile.h"
#include "platform/store/ModelContainer.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane {

namespace profileNotifications {
// Posted after every change made through a ProfileService (no user info).
inline const QString profilesDidChange = QStringLiteral("profilesDidChange");
} // namespace profileNotifications

// A profile folder could not be made.
class ProfileError : public std::runtime_error
{
public:
    explicit ProfileError(const QString &description);
    QString description() const { return m_description; }

private:
    QString m_description;
};

// Agent profiles: their records, folders and start-up steps, and the readers of the two agent
// tools' sign-in state. Instances work in one store context on the main thread and keep nothing
// else; callers make one when they need it.
class ProfileService
{
public:
    explicit ProfileService(store::ModelContext &context);
    store::ModelContext &context() const { return m_context; }

    // Sorted by sortOrder, then createdAt; empty when the fetch fails.
    std::vector<store::Ref<Profile>> fetchProfiles() const;
    // The first profile marked default, or none.
    store::Ref<Profile> defaultProfile() const;

    // A new, saved, non-default profile. Without an override (or with one that is blank) its
    // claude folder is "Profiles/<ID>" in the application-support folder; its codex home is
    // that folder's "codex". Throws ProfileError when the profile folder cannot be made and
    // store::StoreError when the save fails (the record is then taken out again).
    store::Ref<Profile> createProfile(const QString &name, ProfileColor color,
                                      const std::optional<QString> &iconName,
                                      const std::optional<QString> &configDirOverride);
    // Trims the name; a blank or unchanged name changes nothing.
    void renameProfile(const store::Ref<Profile> &profile, const QString &name);
    // An absent colour or icon leaves that field alone; an icon of none clears it.
    void updateProfileAppearance(const store::Ref<Profile> &profile, std::optional<ProfileColor> color,
                                 std::optional<std::optional<QString>> iconName);
    void setDefaultProfile(const store::Ref<Profile> &profile);

    struct DeleteOutcome {
        bool deleted = false; // false only for the default profile
        bool filesRemoved = false; // the profile folder was removed
        QString filesKeptReason; // why asked-for files were left in place (for the user)
    };
    // Moves the profile's projects to the default profile, deletes the record and, when asked,
    // removes its folder: only a folder this program made under "Profiles/<ID>", never a folder
    // the user chose. The default profile is never deleted. Throws store::StoreError when the
    // save fails; nothing is removed from disk then.
    DeleteOutcome deleteProfile(const store::Ref<Profile> &profile, bool removeFiles);
    void reorderProfiles(const std::vector<store::Ref<Profile>> &profiles);

    // "Corvane/Profiles" under the user's data folder; not made here.
    static QString profilesRoot();
    // Make "Profiles/<ID>" and "Profiles/<ID>/codex"; throw ProfileError.
    static QString profileDirectory(const QUuid &id);
    static QString codexHomeDirectory(const QUuid &id);
    // Whether deleting a profile with its files may remove this folder, and if not, why.
    static std::optional<QString> refusalToRemove(const QString &configDirPath, const QUuid &profileId);

    // Start-up steps, run in this order once the store is open; each works in a context of its
    // own. The first returns the id of the default profile (records do not leave their context).
    static std::optional<QUuid> ensureDefaultProfile(store::ModelContainer &container);
    static void assignOrphanProjectsToDefault(store::ModelContainer &container);
    static void backfillCodexHomes(store::ModelContainer &container);

    // The claude folder handed to the tool for a profile: none when its folder is the one the
    // application inherited (the tool's own), else its configDirPath.
    static std::optional<QString> claudeConfigDir(const Profile &profile);

    // After a claude sign-in: records the account and the time on the profile when the tool
    // confirms it. Ignores every failure.
    static QCoro::Task<> refreshClaudeLogin(store::Ref<Profile> profile);

    // What `claude auth status --json` answers.
    struct AuthStatus {
        bool loggedIn = false;
        std::optional<QString> email;
        std::optional<QString> orgName;
        std::optional<QString> subscriptionType;
    };

    // What a codex home's "auth.json" says.
    struct CodexAuthStatus {
        bool loggedIn = false;
        std::optional<QString> email;
        std::optional<QString> authMode;
    };

    // Long enough for a slow first start of the tool; a hung tool reads as an unreadable state.
    static constexpr int authStatusTimeoutMs = 30000;

    // The `claude` executable, or nothing when it is not installed.
    static std::optional<QString> findClaudeExecutable();

    // Runs `claude auth status --json` against the given configuration folder (none: the tool's
    // own default). Nothing when the tool is missing, fails to start, does not finish within the
    // timeout or prints anything but a JSON object. Never prompts: no terminal, no input.
    static QCoro::Task<std::optional<AuthStatus>> fetchAuthStatus(std::optional<QString> configDirPath,
                                                                  int timeoutMs = authStatusTimeoutMs);

    // The child's environment for the query: ours with NO_COLOR=1; with a folder, CLAUDE_CONFIG_DIR
    // points at it and ANTHROPIC_API_KEY is removed so the key of another account cannot answer.
    static QProcessEnvironment authStatusEnvironment(const std::optional<QString> &configDirPath,
                                                     QProcessEnvironment base
                                                     = QProcessEnvironment::systemEnvironment());

    // Reads "auth.json" in the codex home (none: ~/.codex). Nothing when the file is missing or
    // is not a JSON object.
    static std::optional<CodexAuthStatus> codexAuthStatus(const std::optional<QString> &codexHomeDir);

    // The "email" claim of a JSON Web Token's payload; the signature is not checked.
    static std::optional<QString> emailFromIdToken(const QString &token);

    // The parsed answer of the claude query; exposed for the onboarding checklist's tests.
    static std::optional<AuthStatus> parseAuthStatus(const QByteArray &output);

private:
    void notifyChanged() const;
    void saveIgnoringFailure() const;

    store::ModelContext &m_context;
};

} // namespace corvane
