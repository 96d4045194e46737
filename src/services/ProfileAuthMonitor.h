#pragma once

#include "model/Profile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

// Keeps, for the profiles it is shown, whether each is signed in to claude and to codex, and
// records every confirmed sign-in on the profile. It never signs anybody in or out. Each sidebar
// and the profiles settings own one; monitors share nothing. Main thread only.
class ProfileAuthMonitor : public QObject
{
    Q_OBJECT
public:
    struct AuthState {
        enum class Kind { signedIn, unknown, probing, signedOut, error };
        Kind kind = Kind::unknown;
        std::optional<QString> email; // signedIn only

        static AuthState signedIn(std::optional<QString> email)
        {
            return { Kind::signedIn, std::move(email) };
        }
        static AuthState unknown() { return { Kind::unknown, std::nullopt }; }
        static AuthState probing() { return { Kind::probing, std::nullopt }; }
        static AuthState signedOut() { return { Kind::signedOut, std::nullopt }; }
        static AuthState error() { return { Kind::error, std::nullopt }; }

        friend bool operator==(const AuthState &a, const AuthState &b)
        {
            return a.kind == b.kind && (a.kind != Kind::signedIn || a.email == b.email);
        }
        friend bool operator!=(const AuthState &a, const AuthState &b) { return !(a == b); }
    };

    explicit ProfileAuthMonitor(QObject *parent = nullptr);
    ~ProfileAuthMonitor() override;

    AuthState state(const Profile &profile) const;
    AuthState codexState(const Profile &profile) const;
    const QHash<QUuid, AuthState> &states() const { return m_states; }
    const QHash<QUuid, AuthState> &codexStates() const { return m_codexStates; }
    const QSet<QUuid> &inFlight() const { return m_inFlight; }

    // Starts a claude look unless one is under way for the profile; returns at once.
    void probeClaude(const store::Ref<Profile> &profile);
    // Reads the codex state now.
    void probeCodex(const store::Ref<Profile> &profile);
    // Looks, per tool, at every profile whose state is unknown.
    void probeIfNeeded(const std::vector<store::Ref<Profile>> &profiles);

    // The alert that stops a new chat in a project whose profile never signed in; "Open Settings"
    // opens the profiles tab through the current SignInAlertHost.
    static void showSignInRequiredAlert(const std::optional<QString> &profileName);
    static QString signInRequiredInformativeText(const std::optional<QString> &profileName);

    // Time limit of one claude look (tests shorten it).
    void setClaudeTimeoutMs(int ms) { m_claudeTimeoutMs = ms; }

Q_SIGNALS:
    void statesChanged();
    void codexStatesChanged();
    void inFlightChanged();

private:
    static QCoro::Task<> lookAtClaude(QPointer<ProfileAuthMonitor> monitor, std::weak_ptr<Profile> profile,
                                      QUuid id, std::optional<QString> configDir, int timeoutMs);
    void setState(const QUuid &id, const AuthState &state);
    void setCodexState(const QUuid &id, const AuthState &state);

    QHash<QUuid, AuthState> m_states;
    QHash<QUuid, AuthState> m_codexStates;
    QSet<QUuid> m_inFlight;
    int m_claudeTimeoutMs;
};

} // namespace corvane
