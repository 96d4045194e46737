/*
 * Keeps a sign-in state per profile id for two tools, one hash for each, and signals when an entry
 * changes. A claude look is a coroutine: probeClaude marks the id as in flight and starts
 * lookAtClaude, which ends once the tool has answered, while a codex look is over before
 * probeCodex returns. Both update the hash first and then write the confirmed account and time to
 * the profile record, saving through the record's own context. Entries belong to ids, not records,
 * so they outlast a deleted profile.
 */
#include "services/ProfileAuthMonitor.h"

#include "platform/Failure.h"
#include "services/ProfileService.h"
#include "services/SignInAlertHost.h"

#include <QDateTime>

namespace corvane {

ProfileAuthMonitor::ProfileAuthMonitor(QObject *parent)
    : QObject(parent)
    , m_claudeTimeoutMs(ProfileService::authStatusTimeoutMs)
{
}

// A look still running is not cancelled: its QPointer to the monitor turns null and it stops when
// the answer arrives.
ProfileAuthMonitor::~ProfileAuthMonitor() = default;

ProfileAuthMonitor::AuthState ProfileAuthMonitor::state(const Profile &profile) const
{
    return m_states.value(profile.id(), AuthState::unknown());
}

ProfileAuthMonitor::AuthState ProfileAuthMonitor::codexState(const Profile &profile) const
{
    return m_codexStates.value(profile.id(), AuthState::unknown());
}

void ProfileAuthMonitor::setState(const QUuid &id, const AuthState &state)
{
    const auto it = m_states.constFind(id);
    // Emails count only between two signedIn states, so a changed account signals but a repeated
    // signedOut does not. A missing entry equals nothing, so the first write for an id is stored
    // and signalled.
    if (it != m_states.cend() && *it == state)
        return;
    m_states.insert(id, state);
    Q_EMIT statesChanged();
}

void ProfileAuthMonitor::setCodexState(const QUuid &id, const AuthState &state)
{
    const auto it = m_codexStates.constFind(id);
    if (it != m_codexStates.cend() && *it == state)
        return;
    m_codexStates.insert(id, state);
    Q_EMIT codexStatesChanged();
}

void ProfileAuthMonitor::probeClaude(const store::Ref<Profile> &profile)
{
    const QUuid id = profile->id();
    if (m_inFlight.contains(id))
        return;
    // Must come before the coroutine starts: it runs at once up to its first suspension and could
    // finish inside the call, and its removal of the id would then come too early.
    m_inFlight.insert(id);
    Q_EMIT inFlightChanged();
    setState(id, AuthState::probing());
    // Runs on without being awaited; it holds the monitor and the profile weakly.
    lookAtClaude(this, profile, id, ProfileService::claudeConfigDir(*profile), m_claudeTimeoutMs);
}

// The parameters are values because the coroutine outlives its caller's frame. The id travels
// separately so that the in-flight mark can be cleared even when the profile is gone.
QCoro::Task<> ProfileAuthMonitor::lookAtClaude(QPointer<ProfileAuthMonitor> monitor,
                                               std::weak_ptr<Profile> profile, QUuid id,
                                               std::optional<QString> configDir, int timeoutMs)
{
    // The task in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
    auto look = ProfileService::fetchAuthStatus(std::move(configDir), timeoutMs);
    const auto status = co_await std::move(look);
    if (!monitor)
        co_return;
    // Cleared ahead of the new state, so a slot on inFlightChanged still reads probing for this
    // id.
    monitor->m_inFlight.remove(id);
    Q_EMIT monitor->inFlightChanged();
    // No answer becomes error, not unknown, so probeIfNeeded does not try again; a direct
    // probeClaude does.
    if (!status) {
        monitor->setState(id, AuthState::error());
        co_return;
    }
    if (!status->loggedIn) {
        monitor->setState(id, AuthState::signedOut());
        co_return;
    }
    monitor->setState(id, AuthState::signedIn(status->email));
    const auto record = profile.lock();
    if (!record || record->isDeleted() || !record->context())
        co_return; // deleted meanwhile: the state stays, nothing is written
    // An answer without an address replaces a stored one here, whereas probeCodex keeps it.
    if (record->accountEmail() != status->email)
        record->setAccountEmail(status->email);
    record->setLastLoginAt(QDateTime::currentDateTimeUtc());
    try {
        record->context()->save();
    } catch (const store::StoreError &error) {
        logFailure("ProfileAuthMonitor", QStringLiteral("Saving the sign-in"), error);
    }
}

void ProfileAuthMonitor::probeCodex(const store::Ref<Profile> &profile)
{
    const QUuid id = profile->id();
    // Set even though the look ends within this call: the result then differs from probing, so
    // listeners hear of it even when it confirms the earlier state.
    setCodexState(id, AuthState::probing());
    const auto status = ProfileService::codexAuthStatus(profile->codexHomeDir());
    // An unreadable answer counts as signed out; a codex look never yields error.
    if (!status || !status->loggedIn) {
        setCodexState(id, AuthState::signedOut());
        return;
    }
    // An answer without an address keeps the one we know.
    setCodexState(id, AuthState::signedIn(status->email ? status->email : profile->codexAccountEmail()));
    if (status->email && status->email != profile->codexAccountEmail())
        profile->setCodexAccountEmail(status->email);
    profile->setCodexLastLoginAt(QDateTime::currentDateTimeUtc());
    if (profile->context() && !profile->isDeleted()) {
        try {
            profile->context()->save();
        } catch (const store::StoreError &error) {
            logFailure("ProfileAuthMonitor", QStringLiteral("Saving the codex sign-in"), error);
        }
    }
}

void ProfileAuthMonitor::probeIfNeeded(const std::vector<store::Ref<Profile>> &profiles)
{
    // The tools are judged separately: with claude signedIn and codex unknown, just codex is read.
    // States left by an earlier look, including signedOut and error, are not looked at again.
    for (const auto &profile : profiles) {
        if (state(*profile).kind == AuthState::Kind::unknown)
            probeClaude(profile);
        if (codexState(*profile).kind == AuthState::Kind::unknown)
            probeCodex(profile);
    }
}

QString ProfileAuthMonitor::signInRequiredInformativeText(const std::optional<QString> &profileName)
{
    if (profileName && !profileName->isEmpty())
        return QStringLiteral(
                   "The \"%1\" profile isn't signed into Claude or ChatGPT yet. Sign in before creating a "
                   "new chat.")
            .arg(*profileName);
    return QStringLiteral("Sign in to Claude or ChatGPT on this profile before creating a new chat.");
}

void ProfileAuthMonitor::showSignInRequiredAlert(const std::optional<QString> &profileName)
{
    SignInAlertHost &host = SignInAlertHost::current();
    if (host.runAlert(QStringLiteral("Sign in to get started"), signInRequiredInformativeText(profileName),
                      QStringLiteral("Open Settings"), QStringLiteral("Cancel")))
        host.openProfilesSettings();
}

} // namespace corvane
