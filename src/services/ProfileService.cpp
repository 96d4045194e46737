/*
 * Creates, edits, orders and deletes profile records in one store context, and makes or removes
 * the folders that go with them. Instance methods that edit follow one path: change the records,
 * save, then post a notification so that listeners can read the new state. createProfile and
 * deleteProfile pass a failed save on to the caller; the other edits log it and notify all the
 * same. The static start-up steps each open a context of their own and save through a temporary
 * service, without notifying. Folder names come from the profile id, and refusalToRemove rebuilds
 * that path before a deletion may touch the disk.
 */
#include "services/ProfileService.h"

#include "agent/AgentProfile.h"
#include "platform/Failure.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvane {

using store::FetchDescriptor;
using store::Ref;

namespace {

QString homeFolder(const QString &name)
{
    return QDir(AppPaths::home()).filePath(name);
}

// This form is the folder name on disk and is also what refusalToRemove compares with. Changing it
// would make folders of existing profiles look like ones the user chose.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A profile's folders hold its sign-in: owner-only.
QString makeFolder(const QString &path)
{
    // Throwing lets the nested folder methods stop at the first folder that cannot be made.
    if (!PrivateFiles::makeFolder(path))
        throw ProfileError(QStringLiteral("Could not create the folder %1.").arg(path));
    return path;
}

// "~" and "~/..." name the home folder; a relative path is taken inside the home folder, since
// the application's working folder means nothing to the user.
QString expandedOverride(const QString &text)
{
    // With /home/a as home, "~/x" and "x" both give /home/a/x, since mid(1) keeps the slash, and
    // "/opt/x/" gives /opt/x. "~other" is not special and becomes /home/a/~other.
    QString path = text;
    if (path == QLatin1String("~"))
        path = AppPaths::home();
    else if (path.startsWith(QLatin1String("~/")))
        path = AppPaths::home() + path.mid(1);
    return QDir::cleanPath(QDir(AppPaths::home()).absoluteFilePath(path));
}

QString canonical(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist. The fallback then tidies the text
    // without resolving links.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : c;
}

} // namespace

ProfileError::ProfileError(const QString &description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{
}

// The context is held by reference and must outlive the service.
ProfileService::ProfileService(store::ModelContext &context)
    : m_context(context)
{
}

void ProfileService::notifyChanged() const
{
    NotificationCenter::shared().post(profileNotifications::profilesDidChange);
}

void ProfileService::saveIgnoringFailure() const
{
    try {
        m_context.save();
    } catch (const store::StoreError &error) {
        clog("ProfileService") << "save failed:" << error.description();
    }
}

std::vector<Ref<Profile>> ProfileService::fetchProfiles() const
{
    try {
        // createdAt settles the order of profiles that share a sortOrder.
        return m_context.fetch(FetchDescriptor<Profile> {
            {}, { Profile::Keys::sortOrder.ascending(), Profile::Keys::createdAt.ascending() } });
    } catch (const store::StoreError &) {
        return {};
    }
}

Ref<Profile> ProfileService::defaultProfile() const
{
    try {
        // A null result means either that no profile is marked or that the read failed; callers
        // cannot tell which.
        return m_context.fetchFirst(Profile::Keys::isDefault == true);
    } catch (const store::StoreError &) {
        return nullptr;
    }
}

Ref<Profile> ProfileService::createProfile(const QString &name, ProfileColor color,
                                           const std::optional<QString> &iconName,
                                           const std::optional<QString> &configDirOverride)
{
    // Chosen before the record exists because the folder names below are built from it.
    const QUuid id = QUuid::createUuid();

    QString configDirPath;
    const QString trimmed = configDirOverride ? configDirOverride->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        configDirPath = expandedOverride(trimmed);
        QDir().mkpath(configDirPath); // the tool makes it later if we cannot
    } else {
        // May throw, but nothing has been inserted yet, so no record is left behind.
        configDirPath = profileDirectory(id);
    }

    qint64 sortOrder = 0;
    const auto profiles = fetchProfiles();
    if (!profiles.empty()) {
        // One above the highest order, not the count, because deletions leave gaps: orders 0, 1
        // and 5 give 6.
        const auto last
            = std::max_element(profiles.begin(), profiles.end(),
                               [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
        sortOrder = (*last)->sortOrder() + 1;
    }

    // The false among the last arguments is the default mark; ensureDefaultProfile passes true in
    // that place.
    auto profile = store::make<Profile>(id, name, configDirPath, iconName, profile_color::hex(color),
                                        sortOrder, QDateTime::currentDateTimeUtc(), std::nullopt,
                                        std::nullopt, false, std::nullopt);
    try {
        // This makes "Profiles/<ID>" too, so a profile with a chosen claude folder still gets its
        // codex home under the application's own root.
        profile->setCodexHomeDir(codexHomeDirectory(id));
    } catch (const ProfileError &error) {
        logFailure("ProfileService", QStringLiteral("Making the codex home of a new profile"), error);
        // The profile works without its own codex home until the next start makes one.
    }

    m_context.insert(profile);
    try {
        m_context.save();
    } catch (const store::StoreError &) {
        // Not left behind for a later save to store.
        m_context.remove(profile);
        throw;
    }
    notifyChanged();
    return profile;
}

void ProfileService::renameProfile(const Ref<Profile> &profile, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == profile->name())
        return;
    profile->setName(trimmed);
    saveIgnoringFailure();
    notifyChanged();
}

void ProfileService::updateProfileAppearance(const Ref<Profile> &profile, std::optional<ProfileColor> color,
                                             std::optional<std::optional<QString>> iconName)
{
    if (color)
        profile->setColorHex(profile_color::hex(*color));
    // Only the outer optional is unwrapped; an inner nullopt is passed on and clears the icon.
    if (iconName)
        profile->setIconName(*iconName);
    saveIgnoringFailure();
    notifyChanged();
}

void ProfileService::setDefaultProfile(const Ref<Profile> &profile)
{
    if (profile->isDefault())
        return;
    // Clears each mark found, not just the first, so a store holding several defaults ends with
    // one. Old and new marks go into the same save.
    for (const auto &other : fetchProfiles()) {
        if (other->isDefault())
            other->setIsDefault(false);
    }
    profile->setIsDefault(true);
    saveIgnoringFailure();
    notifyChanged();
}

std::optional<QString> ProfileService::refusalToRemove(const QString &configDirPath, const QUuid &profileId)
{
    // Kept for the link test further down, which must see the path as given: canonical() resolves
    // links and would hide one.
    const QFileInfo info(configDirPath);
    const QString path = canonical(configDirPath);
    // The parent test appends a slash so that /home/al is not taken for a parent of /home/alice.
    // The root needs its own comparison because it would become "//".
    const QString home = canonical(AppPaths::home());

    // Never the home folder, anything above it, or the tools' own folders, whatever the path.
    if (path == QLatin1String("/") || home == path || home.startsWith(path + QLatin1Char('/'))
        || path == canonical(homeFolder(QStringLiteral(".claude")))
        || path == canonical(homeFolder(QStringLiteral(".codex"))))
        return QStringLiteral(
                   "The folder %1 was left in place: it is your home folder, one of its parents or an "
                   "agent tool's own folder.")
            .arg(configDirPath);

    // Only the folder this program made for exactly this profile.
    const QString ours = canonical(profilesRoot()) + QLatin1Char('/') + idText(profileId);
    // Equality is strict: "Profiles" itself and "Profiles/<ID>/codex" are both refused. A link to
    // the profile's own folder has the same canonical path, so only the link test stops it.
    if (info.isSymLink() || path != ours)
        return QStringLiteral(
                   "The folder %1 was left in place: it was chosen for the profile, not created by "
                   "Corvane.")
            .arg(configDirPath);
    return std::nullopt;
}

ProfileService::DeleteOutcome ProfileService::deleteProfile(const Ref<Profile> &profile, bool removeFiles)
{
    DeleteOutcome outcome;
    if (profile->isDefault())
        return outcome;

    // Without a default profile this is null and the projects are left with no profile, which
    // assignOrphanProjectsToDefault mends at a later start once a default exists.
    const Ref<Profile> fallback = defaultProfile();
    for (const auto &project : profile->projects().toVector())
        project->setProfile(fallback);

    // Read now because both are needed after the record has been removed.
    const QString configDirPath = profile->configDirPath();
    const QUuid id = profile->id();
    m_context.remove(profile);
    m_context.save(); // a failure propagates; nothing on disk is touched then
    outcome.deleted = true;

    // A folder that is already missing leaves filesRemoved false with no reason given. The same
    // pair results when removeRecursively cannot delete everything.
    if (removeFiles && !configDirPath.isEmpty() && QFileInfo::exists(configDirPath)) {
        if (const auto refusal = refusalToRemove(configDirPath, id)) {
            outcome.filesKeptReason = *refusal;
            clog("ProfileService") << *refusal;
        } else {
            outcome.filesRemoved = QDir(configDirPath).removeRecursively();
        }
    }
    notifyChanged();
    return outcome;
}

void ProfileService::reorderProfiles(const std::vector<Ref<Profile>> &profiles)
{
    // Positions become the orders, so the third profile gets 2. Pass the full list: a profile left
    // out keeps its old number and may tie with another.
    for (std::size_t i = 0; i < profiles.size(); ++i)
        profiles[i]->setSortOrder(qint64(i));
    saveIgnoringFailure();
    notifyChanged();
}

QString ProfileService::profilesRoot()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Profiles"));
}

QString ProfileService::profileDirectory(const QUuid &id)
{
    // The root gets a call of its own so that it is made by the same owner-only helper as the
    // folder inside it.
    makeFolder(profilesRoot());
    return makeFolder(QDir(profilesRoot()).filePath(idText(id)));
}

QString ProfileService::codexHomeDirectory(const QUuid &id)
{
    return makeFolder(QDir(profileDirectory(id)).filePath(QStringLiteral("codex")));
}

std::optional<QString> ProfileService::claudeConfigDir(const Profile &profile)
{
    return profile_folders::ownClaudeFolder(profile.configDirPath());
}

std::optional<QUuid> ProfileService::ensureDefaultProfile(store::ModelContainer &container)
{
    auto context = container.newContext();
    std::vector<Ref<Profile>> profiles;
    try {
        profiles = context->fetch(FetchDescriptor<Profile> {});
    } catch (const store::StoreError &error) {
        logFailure("ProfileService", QStringLiteral("Reading the profiles"), error);
    }

    // The first profile points at the tools' own folders in the home folder, so a sign-in made
    // outside the application applies to it. refusalToRemove protects those folders by name.
    if (profiles.empty()) {
        auto profile = store::make<Profile>(
            QUuid::createUuid(), QStringLiteral("Default"), homeFolder(QStringLiteral(".claude")),
            std::nullopt, profile_color::hex(ProfileColor::blue), 0, QDateTime::currentDateTimeUtc(),
            std::nullopt, std::nullopt, true, std::nullopt);
        profile->setCodexHomeDir(homeFolder(QStringLiteral(".codex")));
        context->insert(profile);
        ProfileService(*context).saveIgnoringFailure();
        return profile->id();
    }

    for (const auto &profile : profiles) {
        if (profile->isDefault())
            return profile->id();
    }
    // The fetch above asks for no order, so which profile is promoted is up to the store.
    profiles.front()->setIsDefault(true);
    ProfileService(*context).saveIgnoringFailure();
    return profiles.front()->id();
}

void ProfileService::assignOrphanProjectsToDefault(store::ModelContainer &container)
{
    auto context = container.newContext();
    try {
        // Without a default there is nothing to assign to, and without orphans nothing to save, so
        // both cases leave early.
        const auto defaults = context->fetch(FetchDescriptor<Profile> { Profile::Keys::isDefault == true });
        if (defaults.empty())
            return;
        const auto orphans = context->fetch(FetchDescriptor<Project> { Project::Keys::profile == nullptr });
        if (orphans.empty())
            return;
        for (const auto &project : orphans)
            project->setProfile(defaults.front());
    } catch (const store::StoreError &) {
        return;
    }
    ProfileService(*context).saveIgnoringFailure();
}

void ProfileService::backfillCodexHomes(store::ModelContainer &container)
{
    auto context = container.newContext();
    std::vector<Ref<Profile>> profiles;
    try {
        profiles = context->fetch(FetchDescriptor<Profile> {});
    } catch (const store::StoreError &) {
        return;
    }
    // Spares the save when each profile already has a codex home.
    bool lacking = false;
    for (const auto &profile : profiles) {
        if (profile->codexHomeDir())
            continue;
        lacking = true;
        if (profile->isDefault()) {
            profile->setCodexHomeDir(homeFolder(QStringLiteral(".codex")));
            continue;
        }
        try {
            profile->setCodexHomeDir(codexHomeDirectory(profile->id()));
        } catch (const ProfileError &error) {
            // The field stays empty, so the next start tries this profile again; the remaining
            // profiles are still handled.
            logFailure("ProfileService", QStringLiteral("Making a codex home"), error);
        }
    }
    if (lacking)
        ProfileService(*context).saveIgnoringFailure();
}

QCoro::Task<> ProfileService::refreshClaudeLogin(Ref<Profile> profile)
{
    // Worked out before the reference is dropped below, since the record may be gone by the time
    // the tool answers.
    const std::optional<QString> folder = claudeConfigDir(*profile);
    if (!findClaudeExecutable())
        co_return;
    std::weak_ptr<Profile> weak = profile;
    profile.reset(); // a deletion while the tool runs wins
    // The task in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
    auto look = fetchAuthStatus(folder);
    const auto status = co_await std::move(look);
    // The record may have been deleted during the wait, so it is checked afresh. An unreadable or
    // signed-out answer also leaves the stored account and time as they were.
    const auto current = weak.lock();
    if (!current || current->isDeleted() || !current->context() || !status || !status->loggedIn)
        co_return;
    // Written without comparing, so an answer with no address clears the stored one. No
    // profilesDidChange is posted for this change.
    current->setAccountEmail(status->email);
    current->setLastLoginAt(QDateTime::currentDateTimeUtc());
    try {
        current->context()->save();
    } catch (const store::StoreError &error) {
        logFailure("ProfileService", QStringLiteral("Saving the sign-in"), error);
    }
}

} // namespace corvane
