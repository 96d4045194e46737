#include "ServicesTestSupport.h"

#include "model/Project.h"
#include "platform/Coro.h"
#include "platform/NotificationCenter.h"
#include "services/ProfileService.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

using namespace corvane;
using store::Ref;

class ProfileServiceTest : public test::ServicesTest
{
protected:
    void SetUp() override
    {
        test::ServicesTest::SetUp();
        m_token = NotificationCenter::shared().addObserver(profileNotifications::profilesDidChange, nullptr,
                                                           [this](auto &&, auto &&) { ++changes; });
    }

    Ref<Profile> addProfile(const QString &name, qint64 sortOrder, bool isDefault = false,
                            const QDateTime &createdAt = QDateTime::currentDateTimeUtc())
    {
        auto p
            = store::make<Profile>(QUuid::createUuid(), name, tempPath(name), std::nullopt, std::nullopt,
                                   sortOrder, createdAt, std::nullopt, std::nullopt, isDefault, std::nullopt);
        context().insert(p);
        context().save();
        return p;
    }

    Ref<Project> addProject(const QString &name, const Ref<Profile> &profile)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0);
        context().insert(project);
        project->setProfile(profile);
        context().save();
        return project;
    }

    QStringList names(const std::vector<Ref<Profile>> &profiles)
    {
        QStringList out;
        for (const auto &p : profiles)
            out << p->name();
        return out;
    }

    QString profileFolder(const Profile &p) const
    {
        return supportPath() + "/Profiles/" + p.id().toString(QUuid::WithoutBraces).toUpper();
    }

    int changes = 0;

private:
    ObserverToken m_token;
};

TEST_F(ProfileServiceTest, FirstStartMakesTheDefaultProfileWithoutFolders)
{
    const auto id = ProfileService::ensureDefaultProfile(container());
    ASSERT_TRUE(id);
    ProfileService service(context());
    const auto profiles = service.fetchProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    const auto &p = profiles.front();
    EXPECT_EQ(p->id(), *id);
    EXPECT_EQ(p->name(), "Default");
    EXPECT_TRUE(p->isDefault());
    EXPECT_EQ(p->colorHex(), "#0A84FF");
    EXPECT_EQ(p->sortOrder(), 0);
    EXPECT_EQ(p->configDirPath(), homePath() + "/.claude");
    EXPECT_EQ(p->codexHomeDir(), homePath() + "/.codex");
    EXPECT_FALSE(QFileInfo::exists(homePath() + "/.claude"));
    EXPECT_FALSE(QFileInfo::exists(homePath() + "/.codex"));
    EXPECT_EQ(service.defaultProfile(), p);

    // Later starts keep it.
    EXPECT_EQ(ProfileService::ensureDefaultProfile(container()), id);
    EXPECT_EQ(service.fetchProfiles().size(), 1u);
    EXPECT_EQ(changes, 0);
}

TEST_F(ProfileServiceTest, StartUpStepsRepairAStore)
{
    auto a = addProfile("A", 3);
    auto b = addProfile("B", 1);
    auto orphan = addProject("orphan", nullptr);
    auto owned = addProject("owned", b);

    const auto id = ProfileService::ensureDefaultProfile(container());
    // The first profile the store returns (insertion order) becomes the default.
    EXPECT_EQ(id, a->id());
    test::waitUntil([&] { return a->isDefault(); }, 2000);
    EXPECT_TRUE(a->isDefault());
    EXPECT_FALSE(b->isDefault());

    ProfileService::assignOrphanProjectsToDefault(container());
    ProfileService::backfillCodexHomes(container());
    test::waitUntil([&] { return orphan->profile() && b->codexHomeDir(); }, 2000);
    EXPECT_EQ(orphan->profile(), a);
    EXPECT_EQ(owned->profile(), b);
    EXPECT_EQ(a->codexHomeDir(), homePath() + "/.codex");
    EXPECT_EQ(b->codexHomeDir(), profileFolder(*b) + "/codex");
    EXPECT_TRUE(QFileInfo(profileFolder(*b) + "/codex").isDir());
    EXPECT_EQ(changes, 0);
}

TEST_F(ProfileServiceTest, CreateProfileMakesItsFolders)
{
    ProfileService::ensureDefaultProfile(container());
    ProfileService service(context());
    const auto p = service.createProfile("Work", ProfileColor::green, QString("star"), std::nullopt);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->name(), "Work");
    EXPECT_EQ(p->colorHex(), "#30D158");
    EXPECT_EQ(p->iconName(), "star");
    EXPECT_FALSE(p->isDefault());
    EXPECT_EQ(p->sortOrder(), 1);
    EXPECT_EQ(p->configDirPath(), profileFolder(*p));
    EXPECT_EQ(p->codexHomeDir(), profileFolder(*p) + "/codex");
    EXPECT_TRUE(QFileInfo(profileFolder(*p) + "/codex").isDir());
    EXPECT_FALSE(p->hasChanges());

    // A chosen folder: trimmed, tilde expanded, made; the codex home stays in the own folder.
    const auto q
        = service.createProfile("Other", ProfileColor::red, std::nullopt, QString("  ~/.claude-work \n"));
    EXPECT_EQ(q->configDirPath(), homePath() + "/.claude-work");
    EXPECT_TRUE(QFileInfo(homePath() + "/.claude-work").isDir());
    EXPECT_EQ(q->codexHomeDir(), profileFolder(*q) + "/codex");

    const auto r = service.createProfile("Blank", ProfileColor::gray, std::nullopt, QString("   "));
    EXPECT_EQ(r->configDirPath(), profileFolder(*r));
    EXPECT_EQ(names(service.fetchProfiles()), (QStringList { "Default", "Work", "Other", "Blank" }));
}

TEST_F(ProfileServiceTest, ProfileFoldersAreForTheirOwnerOnly)
{
    const mode_t previous = ::umask(022);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    ProfileService service(context());
    const auto p = service.createProfile("Work", ProfileColor::green, std::nullopt, std::nullopt);
    EXPECT_EQ(modeOf(ProfileService::profilesRoot()), 0700);
    EXPECT_EQ(modeOf(profileFolder(*p)), 0700);
    EXPECT_EQ(modeOf(profileFolder(*p) + "/codex"), 0700);
    ::umask(previous);
}

TEST_F(ProfileServiceTest, SortOrderOfANewProfile)
{
    ProfileService service(context());
    EXPECT_EQ(service.createProfile("First", ProfileColor::blue, std::nullopt, std::nullopt)->sortOrder(), 0);
    addProfile("B", 1);
    addProfile("C", 5);
    EXPECT_EQ(service.createProfile("Next", ProfileColor::blue, std::nullopt, std::nullopt)->sortOrder(), 6);
}

TEST_F(ProfileServiceTest, RenameRecolourAndDefault)
{
    auto def = addProfile("Default", 0, true);
    auto p = addProfile("Old", 1);
    ProfileService service(context());

    for (const QString &ignored : { QString("   "), QString("Old"), QString(" Old\n") })
        service.renameProfile(p, ignored);
    EXPECT_EQ(changes, 0);
    service.renameProfile(p, "  Work \t");
    EXPECT_EQ(p->name(), "Work");
    EXPECT_EQ(changes, 1);

    p->setIconName(QString("bolt"));
    service.updateProfileAppearance(p, std::nullopt, std::nullopt);
    EXPECT_EQ(p->iconName(), "bolt");
    service.updateProfileAppearance(p, ProfileColor::teal,
                                    std::optional<std::optional<QString>>(std::in_place, std::nullopt));
    EXPECT_EQ(p->iconName(), std::nullopt);
    EXPECT_EQ(p->colorHex(), "#64D2FF");
    EXPECT_EQ(changes, 3);

    service.setDefaultProfile(def);
    EXPECT_EQ(changes, 3);
    service.setDefaultProfile(p);
    EXPECT_TRUE(p->isDefault());
    EXPECT_FALSE(def->isDefault());
    EXPECT_EQ(service.defaultProfile(), p);
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ProfileServiceTest, ReorderAndOrderOfEqualSortOrders)
{
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    auto b = addProfile("B", 0, false, t0.addSecs(2));
    auto a = addProfile("A", 0, false, t0.addSecs(1));
    auto c = addProfile("C", 0, false, t0.addSecs(3));
    ProfileService service(context());
    EXPECT_EQ(names(service.fetchProfiles()), (QStringList { "A", "B", "C" }));
    service.reorderProfiles({ c, a, b });
    EXPECT_EQ(c->sortOrder(), 0);
    EXPECT_EQ(a->sortOrder(), 1);
    EXPECT_EQ(b->sortOrder(), 2);
    EXPECT_EQ(names(service.fetchProfiles()), (QStringList { "C", "A", "B" }));
    EXPECT_EQ(changes, 1);
}

TEST_F(ProfileServiceTest, DeletingMovesProjectsAndRemovesOnlyOwnFolders)
{
    auto def = addProfile("Default", 0, true);
    ProfileService service(context());
    auto work = service.createProfile("Work", ProfileColor::blue, std::nullopt, std::nullopt);
    auto project = addProject("app", work);
    const QString folder = work->configDirPath();
    writeFile(folder + "/settings.json", "{}");
    changes = 0;

    // The default profile is never deleted.
    auto outcome = service.deleteProfile(def, true);
    EXPECT_FALSE(outcome.deleted);
    EXPECT_EQ(changes, 0);

    outcome = service.deleteProfile(work, true);
    EXPECT_TRUE(outcome.deleted);
    EXPECT_TRUE(outcome.filesRemoved);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(project->profile(), def);
    EXPECT_EQ(names(service.fetchProfiles()), QStringList { "Default" });
    EXPECT_EQ(changes, 1);

    // Without asking for the files they stay.
    auto kept = service.createProfile("Kept", ProfileColor::blue, std::nullopt, std::nullopt);
    const QString keptFolder = kept->configDirPath();
    EXPECT_FALSE(service.deleteProfile(kept, false).filesRemoved);
    EXPECT_TRUE(QFileInfo(keptFolder).isDir());
}

TEST_F(ProfileServiceTest, DangerousFoldersAreNeverRemoved)
{
    addProfile("Default", 0, true);
    ProfileService service(context());
    writeFile(homePath() + "/.claude/keep", "x");
    writeFile(homePath() + "/notes.txt", "x");
    writeFile(homePath() + "/chosen/keep", "x");
    writeFile(tempPath("outside/keep"), "x");

    // A profile folder that is really a link to the home folder.
    QDir().mkpath(supportPath() + "/Profiles");
    const QUuid linkedId = QUuid::createUuid();
    const QString linked = supportPath() + "/Profiles/" + linkedId.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QFile::link(homePath(), linked));

    const QStringList chosen
        = { homePath(), homePath() + "/",   homePath() + "/.claude", homePath() + "/chosen", tempPath(),
            "/",        tempPath("outside") };
    for (const QString &path : chosen) {
        SCOPED_TRACE(path.toStdString());
        auto p = service.createProfile("Chosen", ProfileColor::blue, std::nullopt, path);
        const auto outcome = service.deleteProfile(p, true);
        EXPECT_TRUE(outcome.deleted);
        EXPECT_FALSE(outcome.filesRemoved);
        EXPECT_FALSE(outcome.filesKeptReason.isEmpty());
    }
    auto viaLink = store::make<Profile>(linkedId, "Linked", linked, std::nullopt, std::nullopt, 9,
                                        QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, false,
                                        std::nullopt);
    context().insert(viaLink);
    EXPECT_FALSE(service.deleteProfile(viaLink, true).filesRemoved);

    // Another profile's folder is not this profile's to remove either.
    auto other = service.createProfile("Other", ProfileColor::blue, std::nullopt, std::nullopt);
    EXPECT_TRUE(ProfileService::refusalToRemove(other->configDirPath(), QUuid::createUuid()));
    EXPECT_FALSE(ProfileService::refusalToRemove(other->configDirPath(), other->id()));

    for (const QString &file : { homePath() + "/.claude/keep", homePath() + "/notes.txt",
                                 homePath() + "/chosen/keep", tempPath("outside/keep") })
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

TEST_F(ProfileServiceTest, RefreshClaudeLoginRecordsOnlyConfirmedSignIns)
{
    installClaude(R"(cat "$CLAUDE_CONFIG_DIR/answer.json")");
    auto p = addProfile("Work", 1);
    writeFile(p->configDirPath() + "/answer.json", R"({"loggedIn":false,"email":"x@y.z"})");
    runBlocking(ProfileService::refreshClaudeLogin(p), 20000);
    EXPECT_FALSE(p->lastLoginAt());
    EXPECT_FALSE(p->accountEmail());

    writeFile(p->configDirPath() + "/answer.json", R"({"loggedIn":true,"email":"me@work.example"})");
    runBlocking(ProfileService::refreshClaudeLogin(p), 20000);
    EXPECT_EQ(p->accountEmail(), "me@work.example");
    ASSERT_TRUE(p->lastLoginAt());
    EXPECT_FALSE(context().hasChanges());

    // A failure never clears what is known.
    writeFile(p->configDirPath() + "/answer.json", "garbage");
    runBlocking(ProfileService::refreshClaudeLogin(p), 20000);
    EXPECT_EQ(p->accountEmail(), "me@work.example");
    EXPECT_TRUE(p->lastLoginAt());
}
