// The Profiles pane: the card's texts and choices as tables, the reorder, and the pane over a real
// store with a fake `claude` answering each profile's sign-in, its delete confirmation and deletion.

#include "TestSupport.h"

#include "agent/ToolLocator.h"
#include "model/AgentModelDescriptor.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "services/AppSettings.h"
#include "services/ProfileService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/ProfileCard.h"
#include "ui/preferences/ProfileCardTexts.h"
#include "ui/preferences/ProfilesPreferencesView.h"
#include "ui/profiles/CodexApiKeySheetView.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/RenameProfileSheetView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::profilecard;
using store::make;
using store::Ref;
using Kind = AuthState::Kind;

namespace {

// A fixed UTC moment. Expected texts run it through loginDateText instead of spelling out a date,
// so these tests do not pin the date format.
const QDateTime kLogin = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);

QStringList ids(const QList<AgentModelDescriptor> &models)
{
    QStringList out;
    for (const auto &model : models)
        out << model.id;
    return out;
}

// Walks the catalogue in its own order and only filters, so a comparison with the result checks
// the order of the models as well as their presence.
QStringList catalogueIds(AgentType type, const QSet<QString> &hidden = {})
{
    QStringList out;
    for (const auto &model : AgentModelDescriptor::models(type)) {
        if (!hidden.contains(model.id))
            out << model.id;
    }
    return out;
}

// The record is inserted into no context, so it can be built without a store. The /tmp path is
// only text here; no folder is made for it.
Ref<Profile> looseProfile(const QString &name)
{
    return make<Profile>(QUuid::createUuid(), name, QStringLiteral("/tmp/") + name, std::nullopt,
                         std::nullopt, 0, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, false,
                         std::nullopt);
}

} // namespace

TEST(ProfileCardTexts, AvailableModelsFollowTheSignInsAndTheHiddenSet)
{
    // One model is hidden at each end of the combined list, the first Claude one and the last
    // codex one, so both halves must be filtered. Both tools need at least one catalogue entry, as
    // first() and last() may not be called on an empty list.
    const QString hiddenClaude = catalogueIds(AgentType::claudeCode).first();
    const QString hiddenCodex = catalogueIds(AgentType::codex).last();
    // Only a signedIn state adds a tool's models, and the e-mail plays no part in it. Claude's
    // models come before codex's when both are signed in.
    const struct {
        const char *name;
        AuthState claude;
        AuthState codex;
        QSet<QString> hidden;
        QStringList expected;
    } cases[] = {
        { "nothing signed in", AuthState::unknown(), AuthState::probing(), {}, {} },
        { "signed out and error", AuthState::signedOut(), AuthState::error(), {}, {} },
        { "only Claude",
          AuthState::signedIn(QString("a@b")),
          AuthState::signedOut(),
          {},
          catalogueIds(AgentType::claudeCode) },
        { "only codex, no e-mail",
          AuthState::unknown(),
          AuthState::signedIn(std::nullopt),
          {},
          catalogueIds(AgentType::codex) },
        { "both, some hidden",
          AuthState::signedIn(std::nullopt),
          AuthState::signedIn(std::nullopt),
          { hiddenClaude, hiddenCodex },
          catalogueIds(AgentType::claudeCode, { hiddenClaude })
              + catalogueIds(AgentType::codex, { hiddenCodex }) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(availableModels(c.claude, c.codex, c.hidden)), c.expected) << c.name;
    const AgentModelDescriptor first = AgentModelDescriptor::catalogue().first();
    EXPECT_EQ(modelEntryTitle(first),
              first.providerLabel + QString::fromUtf8(" \u00B7 ") + first.displayName);
}

TEST(ProfileCardTexts, AccountDetailAndStatusLine)
{
    const std::optional<QString> none;
    const std::optional<QString> stored = QStringLiteral("stored@x");
    // The order of preference for a signed-in account is the live address, then the stored one,
    // then plain "Signed in". An unchecked account also falls back to the stored address, while
    // probing, signedOut and error ignore it: each of those rows passes stored@x and still expects
    // the state's own words.
    const struct {
        AuthState state;
        std::optional<QString> email;
        const char *detail;
    } details[] = {
        { AuthState::signedIn(QString("live@x")), stored, "live@x" },
        { AuthState::signedIn(std::nullopt), stored, "stored@x" },
        { AuthState::signedIn(std::nullopt), none, "Signed in" },
        { AuthState::unknown(), stored, "stored@x" },
        { AuthState::unknown(), none, "Not yet checked" },
        { AuthState::probing(), stored, "Checking\u2026" },
        { AuthState::signedOut(), stored, "Signed out" },
        { AuthState::error(), stored, "Couldn't verify" },
    };
    for (const auto &d : details)
        EXPECT_EQ(accountDetail(d.state, d.email), QString::fromUtf8(d.detail)) << d.detail;

    const QString date = loginDateText(kLogin);
    EXPECT_FALSE(date.isEmpty());
    const std::optional<QDateTime> noDate;
    // The state chooses the wording and the date only fills it in. With kLogin, signedIn gives
    // "Last login" and unknown or probing give "Last verified". Without a date signedIn says
    // "Verified just now", and the other two give nullopt, meaning no line at all. For signedOut
    // and error the date is ignored and the tool picks the sentence.
    const struct {
        AuthState state;
        std::optional<QDateTime> date;
        AccountTool tool;
        std::optional<QString> line;
    } lines[] = {
        { AuthState::signedIn(QString("a")), kLogin, AccountTool::claude, "Last login " + date },
        { AuthState::signedIn(QString("a")), noDate, AccountTool::chatGPT, QString("Verified just now") },
        { AuthState::unknown(), kLogin, AccountTool::claude, "Last verified " + date },
        { AuthState::unknown(), noDate, AccountTool::claude, std::nullopt },
        { AuthState::probing(), kLogin, AccountTool::chatGPT, "Last verified " + date },
        { AuthState::probing(), noDate, AccountTool::chatGPT, std::nullopt },
        { AuthState::signedOut(), kLogin, AccountTool::claude,
          QString("Sign in to run Claude chats on this profile.") },
        { AuthState::signedOut(), noDate, AccountTool::chatGPT,
          QString("Sign in with ChatGPT or use an OpenAI API key.") },
        { AuthState::error(), noDate, AccountTool::claude,
          QString("The `claude` CLI couldn't be reached. Make sure it's installed.") },
        { AuthState::error(), kLogin, AccountTool::chatGPT,
          QString("The `codex` CLI couldn't be reached. Make sure it's installed.") },
    };
    int row = 0;
    for (const auto &l : lines)
        EXPECT_EQ(accountStatusLine(l.state, l.date, l.tool), l.line) << "row " << row++;
}

TEST(ProfileCardTexts, MarksButtonsMenuColoursAndConfirmation)
{
    // Each row ties together what one state shows. Probing has no button and therefore an empty
    // title. The API key is offered in each state except signedIn, probing included.
    const struct {
        AuthState state;
        StatusMark mark;
        StateButton button;
        const char *title;
        bool apiKey;
    } states[] = {
        { AuthState::signedIn(std::nullopt), StatusMark::verified, StateButton::reverify, "Re-verify",
          false },
        { AuthState::unknown(), StatusMark::notChecked, StateButton::check, "Check", true },
        { AuthState::probing(), StatusMark::checking, StateButton::none, "", true },
        { AuthState::signedOut(), StatusMark::signedOut, StateButton::signIn, "Sign In\u2026", true },
        { AuthState::error(), StatusMark::unreachable, StateButton::signIn, "Sign In\u2026", true },
    };
    for (const auto &s : states) {
        EXPECT_EQ(statusMark(s.state), s.mark) << s.title;
        EXPECT_EQ(stateButton(s.state), s.button) << s.title;
        // The title is looked up from the button, not from the state, which is why signedOut and
        // error share "Sign In…".
        EXPECT_EQ(stateButtonTitle(s.button), QString::fromUtf8(s.title));
        EXPECT_EQ(offersApiKey(s.state), s.apiKey) << s.title;
    }

    // Flattens a menu into one string, with "-" for a separator and " (off)" after a disabled
    // entry, so a single comparison covers order, grouping and enabling.
    const auto menu = [](bool isDefault, bool first, bool last) {
        QStringList out;
        for (const MenuEntry &entry : menuEntries(isDefault, first, last))
            out << (entry.isSeparator()
                        ? QStringLiteral("-")
                        : entry.title + (entry.enabled ? QString() : QStringLiteral(" (off)")));
        return out.join(QLatin1Char('|'));
    };
    // The only profile is default, first and last at once: "Set as Default" is left out
    // altogether, while both moves and Delete stay in the menu but disabled.
    EXPECT_EQ(menu(true, true, true),
              QString::fromUtf8("Rename\u2026|-|Move Up (off)|Move Down (off)|-|Show Config Dir "
                                "in File Manager|-|Delete\u2026 (off)"));
    EXPECT_EQ(menu(false, false, true),
              QString::fromUtf8("Rename\u2026|Set as Default|-|Move Up|Move Down (off)|-|"
                                "Show Config Dir in File Manager|-|Delete\u2026"));
    // Relies on Delete being the final entry, as the two strings above show.
    EXPECT_TRUE(menuEntries(false, true, false).last().destructive);

    // Blue is the answer for a missing colour, for a valid hex outside the palette and for text
    // that is no colour. The lower-case "#bf5af2" still finds purple, so the match must ignore
    // case.
    const struct {
        std::optional<QString> hex;
        ProfileColor expected;
    } colours[] = { { std::nullopt, ProfileColor::blue },
                    { QString("#bf5af2"), ProfileColor::purple },
                    { QString("#123456"), ProfileColor::blue },
                    { QString("not a colour"), ProfileColor::blue },
                    { QString("#8E8E93"), ProfileColor::gray } };
    for (const auto &c : colours)
        EXPECT_EQ(selectedColor(c.hex), c.expected) << c.hex.value_or("none").toStdString();

    EXPECT_EQ(deleteConfirmationTitle(QString("Work")), "Delete \"Work\"?");
    // Without a name the word "Profile" stands in, so the question never shows empty quotes.
    EXPECT_EQ(deleteConfirmationTitle(std::nullopt), "Delete \"Profile\"?");
    // Quotes inside the name are put in as they are, without escaping, which gives the doubled
    // quote after "hi".
    EXPECT_EQ(
        deleteConfirmationMessage("Say \"hi\"", "/data/p"),
        "Projects assigned to \"Say \"hi\"\" will be moved to the default profile. \"Delete Profile and "
        "Files\" will additionally remove the on-disk config directory at /data/p.");
    // A profile's own codex home wins and the home folder is then ignored; without one the
    // directory is .codex under the home folder.
    EXPECT_EQ(codexLoginDirectory(std::nullopt, "/home/u"), "/home/u/.codex");
    EXPECT_EQ(codexLoginDirectory(QString("/p/codex"), "/home/u"), "/p/codex");
}

TEST(ProfileCardTexts, MovedProfiles)
{
    const std::vector<Ref<Profile>> list { looseProfile("a"), looseProfile("b"), looseProfile("c") };
    // Turns "nothing moves" (nullopt) into an empty string and a reordered list into its joined
    // names, so both outcomes fit in the table's one text column.
    const auto names = [](const std::optional<std::vector<Ref<Profile>>> &moved) {
        QStringList out;
        if (moved) {
            for (const auto &p : *moved)
                out << p->name();
        }
        return out.join(QString());
    };
    // Moving b (index 1) by -1 swaps it with a and gives "bac", and moving a by +1 gives the same.
    // A step past either end gives no list at all instead of an unchanged one, so a caller can
    // tell that there is nothing to save.
    const struct {
        int index; // -1: a profile not in the list
        int offset;
        const char *expected; // empty: nothing moves
    } cases[] = { { 0, -1, "" },    { 2, +1, "" },    { 1, -1, "bac" },
                  { 1, +1, "acb" }, { 0, +1, "bac" }, { -1, -1, "" } };
    for (const auto &c : cases) {
        // A fresh id matches no entry in the list, which is how the row with index -1 stands for
        // an unknown profile.
        const QUuid id = c.index < 0 ? QUuid::createUuid() : list[std::size_t(c.index)]->id();
        EXPECT_EQ(names(movedProfiles(list, id, c.offset)), QString(c.expected))
            << c.index << " " << c.offset;
    }
}

namespace {

// Answers from "answer.json" in the folder it is pointed at; waits while a "hold" file is there.
const QByteArray kClaude = R"(#!/bin/sh
dir="${CLAUDE_CONFIG_DIR:-$HOME/.claude}"
while [ -f "$dir/hold" ]; do sleep 0.05; done
cat "$dir/answer.json"
)";

// Hands the pane the test's own container through the installed host. The member is public because
// the fixture fills it in SetUp and empties it in TearDown; before and after that it is null.
class StoreHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    std::shared_ptr<store::ModelContainer> container;
};

class ProfilesPaneTest : public CorvaneTest
{
protected:
    // The shared settings, the locator and the host must all be in place before a test builds its
    // pane. They are registered by address while the fixture keeps ownership, so TearDown has to
    // take each one back.
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // A process-wide switch, so TearDown turns it on again for the tests that follow.
        design::Timing::setAnimationsEnabled(false);
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        const QString bin = tempPath("bin");
        QDir().mkpath(bin);
        QFile tool(bin + "/claude");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(kClaude);
        tool.close();
        // The execute bits let the script be started as a program; a file freshly written through
        // QFile does not have them.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { bin };
        // Answers with no folders instead of asking a login shell, so the shell setup of the
        // machine running the tests adds nothing to the search for `claude`.
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        locator = std::make_unique<ToolLocator>(std::move(configuration));
        ToolLocator::setShared(locator.get());
        store::StoreConfiguration config;
        config.name = QStringLiteral("Profiles");
        config.folder = tempPath(QStringLiteral("store"));
        QDir().mkpath(config.folder);
        host.container = store::ModelContainer::open(modelSchema(), config);
        PreferencesHost::install(&host);
    }
    // Undoes SetUp from the end backwards. Each shared pointer is cleared before the object behind
    // it is destroyed, or it would dangle in between. The panes are locals of the test bodies, so
    // they are already gone when this runs.
    void TearDown() override
    {
        PreferencesHost::install(nullptr);
        host.container.reset();
        ToolLocator::setShared(nullptr);
        locator.reset();
        AppSettings::setShared(nullptr);
        settings.reset();
        design::Timing::setAnimationsEnabled(true);
        CorvaneTest::TearDown();
    }
    // Dereferences the container, so it may be called only between SetUp and TearDown.
    store::ModelContext &ctx() { return host.container->mainContext(); }

    // Creates missing parent folders and replaces old content, so a test can change an answer by
    // writing the same path again. A failed ASSERT_TRUE returns from this helper only, not from
    // the test that called it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A profile whose claude folder answers `claude`; `codexEmail` signs its codex home in.
    Ref<Profile> profile(const QString &name, qint64 order, const QByteArray &claudeAnswer,
                         std::optional<QString> codexEmail = std::nullopt, bool isDefault = false)
    {
        // The default profile gets .claude under the home folder, the place the script falls back
        // to when CLAUDE_CONFIG_DIR is not set. The others get a folder named after them, so names
        // must differ within a test or two profiles would share one answer.
        const QString folder = isDefault ? homePath() + "/.claude" : tempPath("profiles/" + name);
        write(folder + "/answer.json", claudeAnswer);
        auto p = ctx().insert(make<Profile>(QUuid::createUuid(), name, folder, std::nullopt, std::nullopt,
                                            order, QDateTime::currentDateTimeUtc(), std::nullopt,
                                            std::nullopt, isDefault, std::nullopt));
        // Each profile gets a codex home of its own, so one profile's auth.json cannot sign in
        // another. With no such file in it the codex account counts as signed out.
        p->setCodexHomeDir(tempPath("codex/" + name));
        QDir().mkpath(*p->codexHomeDir());
        if (codexEmail) {
            // An API-key sign-in names nobody: the stored address is shown.
            p->setCodexAccountEmail(codexEmail);
            write(*p->codexHomeDir() + "/auth.json",
                  QStringLiteral(R"({"OPENAI_API_KEY":"sk-test","email":"%1"})").arg(*codexEmail).toUtf8());
        }
        // Saved here so that a later hasChanges() check speaks only of what was changed after the
        // set-up.
        ctx().save();
        return p;
    }
    std::unique_ptr<ProfilesPreferencesView> shownPane()
    {
        auto pane = std::make_unique<ProfilesPreferencesView>();
        pane->resize(700, 900);
        pane->show();
        return pane;
    }
    // Waits for two things: the profiles are loaded, and no sign-in look is still running. The
    // empty set alone would not be enough, since it says nothing while the profiles are still
    // loading.
    static bool settled(ProfilesPreferencesView &pane)
    {
        return waitUntil([&] { return !pane.isLoading() && pane.authMonitor()->inFlight().isEmpty(); },
                         10000);
    }
    // Reads the names in the order of the cards, which makes it the check for sorting and moving
    // as well as for presence.
    static QStringList cardNames(const ProfilesPreferencesView &pane)
    {
        QStringList out;
        for (ProfileCard *card : pane.cards())
            out << card->nameLabel()->text();
        return out;
    }

    // A plain member whose address is installed as the current host, so it lives as long as the
    // fixture itself.
    StoreHost host;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ToolLocator> locator;
};

// Joins the parts of a row that are showing, in a fixed order: detail, status line, API key
// button, state button, spinner. The detail always comes first, so section(" | ", 0, 0) on the
// result picks out the account text. Visibility is asked relative to the row, so it does not
// matter whether the window itself is on screen.
QString rowText(ProfileAccountRow *row)
{
    QStringList parts { row->detailLabel()->text() };
    if (row->statusLineLabel()->isVisibleTo(row))
        parts << row->statusLineLabel()->text();
    // A row may have no API key button at all, so the pointer is tested before its visibility.
    if (row->apiKeyButton() && row->apiKeyButton()->isVisibleTo(row))
        parts << row->apiKeyButton()->text();
    if (row->stateButton()->isVisibleTo(row))
        parts << row->stateButton()->text();
    if (row->spinner()->isVisibleTo(row))
        parts << QStringLiteral("(spinner)");
    return parts.join(QStringLiteral(" | "));
}

// The menu is made without a parent, so the unique_ptr must delete it. Separators are skipped,
// which means that positions in the result count real entries only.
QStringList menuTexts(ProfileCard *card)
{
    std::unique_ptr<QMenu> menu(card->makeMenu(nullptr));
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return out;
}

} // namespace

TEST_F(ProfilesPaneTest, CardsShowEachSignInStateFromTheTools)
{
    // Signed in with both tools, and the default profile; the next three cover signed out, an
    // answer that is not JSON, and a look that has not finished.
    auto home = profile("Home", 0, R"({"loggedIn":true,"email":"me@home.example"})",
                        QString("me@openai.example"), true);
    auto out = profile("Out", 1, R"({"loggedIn":false})");
    auto broken = profile("Broken", 2, "Please log in");
    auto held = profile("Held", 3, R"({"loggedIn":true,"email":"live@held.example"})");
    // The stored address differs from the one the tool will report, so the checks below can tell
    // which of the two is on show.
    held->setAccountEmail(QStringLiteral("stored@held.example"));
    held->setLastLoginAt(kLogin);
    ctx().save();
    // Must exist before the pane is shown. The script loops while it finds this file, which keeps
    // this one look in the probing state for as long as the test needs.
    write(held->configDirPath() + "/hold", "");

    auto pane = shownPane();
    // Showing the pane only starts the loading, so the placeholder can be checked here before the
    // event loop runs again.
    EXPECT_TRUE(pane->isLoading());
    EXPECT_TRUE(pane->loadingLabel()->isVisible());
    EXPECT_EQ(pane->loadingLabel()->text(), "Loading profiles...");
    EXPECT_FALSE(pane->addProfileButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoading(); }));
    EXPECT_TRUE(pane->addProfileButton()->isVisible());
    ASSERT_EQ(cardNames(*pane), QStringList({ "Home", "Out", "Broken", "Held" }));
    // Waits until exactly the held profile is in flight, which means the looks at the other three
    // have ended and their rows can be read.
    ASSERT_TRUE(
        waitUntil([&] { return pane->authMonitor()->inFlight() == QSet<QUuid> { held->id() }; }, 10000));

    const auto card = [&](const Ref<Profile> &p) { return pane->card(p->id()); };
    // The probe's stored login date reaches the card through a queued record change.
    EXPECT_TRUE(waitUntil([&] {
        return home->lastLoginAt() && home->codexLastLoginAt()
            && rowText(card(home)->claudeRow()).contains(QStringLiteral("Last login"))
            && rowText(card(home)->chatGPTRow()).contains(QStringLiteral("Last login"));
    }));
    EXPECT_EQ(rowText(card(home)->claudeRow()),
              "me@home.example | Last login " + loginDateText(*home->lastLoginAt()) + " | Re-verify");
    EXPECT_EQ(rowText(card(home)->chatGPTRow()),
              "me@openai.example | Last login " + loginDateText(*home->codexLastLoginAt()) + " | Re-verify");
    // No "Use API Key…" here although the account is signed out: that button appears in the
    // ChatGPT row below, not in the Claude row.
    EXPECT_EQ(rowText(card(out)->claudeRow()),
              QString::fromUtf8("Signed out | Sign in to run Claude chats on this profile. | Sign In\u2026"));
    EXPECT_EQ(
        rowText(card(out)->chatGPTRow()),
        QString::fromUtf8("Signed out | Sign in with ChatGPT or use an OpenAI API key. | Use API Key\u2026 | "
                          "Sign In\u2026"));
    // The tool did run, but "Please log in" is not an answer that can be read, so the row shows
    // the error state and its general wording.
    EXPECT_EQ(rowText(card(broken)->claudeRow()),
              QString::fromUtf8(
                  "Couldn't verify | The `claude` CLI couldn't be reached. Make sure it's installed. | "
                  "Sign In\u2026"));
    // While the look runs, the stored date is worded as "Last verified" and a spinner takes the
    // place of the button.
    EXPECT_EQ(rowText(card(held)->claudeRow()),
              QString::fromUtf8("Checking\u2026 | Last verified ") + loginDateText(kLogin) + " | (spinner)");
    // The header keeps the stored address during the look, while the row beneath it says
    // "Checking…".
    EXPECT_EQ(card(held)->emailLabel()->text(), "stored@held.example");
    EXPECT_EQ(card(out)->emailLabel()->text(), "Not signed in");

    // Only signed-in accounts give models; both menus list the same.
    EXPECT_EQ(card(out)->defaultModelMenu()->count(), 1);
    EXPECT_EQ(card(out)->defaultModelMenu()->itemText(0), "Use global default");
    EXPECT_EQ(card(out)->commitMessageModelMenu()->itemText(0), "Use default");
    // Home is signed in with both tools and nothing is hidden, so the menu holds the whole
    // catalogue plus the "Use global default" entry.
    const int both = int(AgentModelDescriptor::catalogue().size());
    EXPECT_EQ(card(home)->defaultModelMenu()->count(), 1 + both);
    EXPECT_EQ(card(home)->commitMessageModelMenu()->count(), 1 + both);

    // The badge and the menu of the default profile; the last card cannot move down.
    EXPECT_TRUE(card(home)->defaultBadge()->isVisibleTo(card(home)));
    EXPECT_FALSE(card(out)->defaultBadge()->isVisibleTo(card(out)));
    EXPECT_EQ(menuTexts(card(home)),
              QStringList({ QString::fromUtf8("Rename\u2026"), "Move Up (off)", "Move Down",
                            "Show Config Dir in File Manager", QString::fromUtf8("Delete\u2026 (off)") }));
    // mid(1, 3) leaves out Rename in front and the two entries behind the moves. Held is the
    // fourth of four cards, hence the disabled "Move Down".
    EXPECT_EQ(menuTexts(card(held)).mid(1, 3),
              QStringList({ "Set as Default", "Move Up", "Move Down (off)" }));

    // The held look finishes: the card follows without a reload.
    QFile::remove(held->configDirPath() + "/hold");
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(rowText(card(held)->claudeRow()).section(" | ", 0, 0), "live@held.example");
    // The header takes the account in the same turn of the loop or the next.
    EXPECT_TRUE(waitUntil([&] { return card(held)->emailLabel()->text() == "live@held.example"; }))
        << card(held)->emailLabel()->text().toStdString();
    EXPECT_TRUE(card(held)->claudeRow()->stateButton()->isVisibleTo(card(held)));
    EXPECT_EQ(card(held)->claudeRow()->stateButton()->text(), "Re-verify");

    // "Re-verify" looks again; "Check" is offered for nothing here.
    write(out->configDirPath() + "/answer.json", R"({"loggedIn":true,"email":"now@out.example"})");
    // Out is still signed out, so its button reads "Sign In…" and opens a sheet instead of
    // starting a look. The new answer already in the file goes unnoticed until the sheet is
    // dismissed.
    QTest::mouseClick(card(out)->claudeRow()->stateButton(), Qt::LeftButton);
    EXPECT_EQ(pane->profilePendingClaudeLogin(), out) << "Sign In… opens the sheet for this profile";
    ASSERT_TRUE(pane->presentedSheet());
    auto *login = qobject_cast<LoginSheetView *>(pane->presentedSheet());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->agent(), AgentType::claudeCode);
    emit login->onDismiss();
    EXPECT_FALSE(pane->profilePendingClaudeLogin());
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->authMonitor()->state(*out), AuthState::signedIn(QString("now@out.example")));
    EXPECT_EQ(rowText(card(out)->claudeRow()).section(" | ", 0, 0), "now@out.example");
}

// The card's header and its Claude row say the same of the account: an API key signs in without
// an e-mail, and then neither reads "Not signed in".
TEST_F(ProfilesPaneTest, TheHeaderAgreesWithTheClaudeRow)
{
    const struct {
        const char *answer;
        const char *header;
    } cases[] = {
        { R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty"})", "Signed in" },
        { R"({"loggedIn":true,"email":"me@key.example"})", "me@key.example" },
        { R"({"loggedIn":false})", "Not signed in" },
    };
    std::vector<Ref<Profile>> profiles;
    // The current size serves as name, sort order and default flag: the first profile is P0 with
    // order 0 and is the default, the next is P1 with order 1. The arguments are evaluated before
    // push_back grows the vector.
    for (const auto &c : cases)
        profiles.push_back(profile(QStringLiteral("P%1").arg(profiles.size()), qint64(profiles.size()),
                                   c.answer, std::nullopt, profiles.empty()));
    auto pane = shownPane();
    ASSERT_TRUE(settled(*pane));
    for (size_t i = 0; i < profiles.size(); ++i) {
        ProfileCard *card = pane->card(profiles[i]->id());
        ASSERT_TRUE(card);
        EXPECT_EQ(card->emailLabel()->text(), QString::fromUtf8(cases[i].header)) << cases[i].answer;
        // Tied to the order of the table, where the first two cases are signed in. The third is
        // left out because the two texts differ on purpose: the row says "Signed out" and the
        // header "Not signed in".
        if (i < 2) { // signed in: the row's account text is the header's
            EXPECT_EQ(rowText(card->claudeRow()).section(" | ", 0, 0), card->emailLabel()->text());
        }
    }
}

TEST_F(ProfilesPaneTest, ChoicesWriteTheRecordAndTheCardFollows)
{
    // Both tools are signed in here, which the model checks further down need: the Home menu must
    // contain codex models.
    auto home = profile("Home", 0, R"({"loggedIn":true})", QString("me@openai.example"), true);
    auto work = profile("Work", 1, R"({"loggedIn":false})");
    auto pane = shownPane();
    ASSERT_TRUE(settled(*pane));
    ProfileCard *card = pane->card(work->id());
    ASSERT_TRUE(card);
    // Counts the change notifications. It is declared before the token because the observer holds
    // a reference to it and the token has to go first.
    int posted = 0;
    ObserverToken token
        = NotificationCenter::shared().addObserver(profileNotifications::profilesDidChange, nullptr,
                                                   [&](const QString &, const QVariantMap &) { ++posted; });

    // Blue is chosen for a missing colour; a click on the chosen swatch still reports it.
    ASSERT_EQ(card->colorChoices().size(), 10);
    EXPECT_TRUE(card->colorChoices()[0]->isChosen());
    QTest::mouseClick(card->colorChoices()[1], Qt::LeftButton);
    // Fetched again after the write, since a change may rebuild the cards and leave the old
    // pointer dangling. The same is done after the later writes.
    card = pane->card(work->id());
    EXPECT_EQ(work->colorHex(), "#BF5AF2");
    EXPECT_TRUE(card->colorChoices()[1]->isChosen());
    EXPECT_FALSE(card->colorChoices()[0]->isChosen());
    const int afterColour = posted;
    QTest::mouseClick(card->colorChoices()[1], Qt::LeftButton);
    // Choosing the same colour again is not filtered out; it posts exactly one more notification.
    EXPECT_EQ(posted, afterColour + 1);

    // Icons: "No icon" is chosen without one; picking and clearing write through.
    card = pane->card(work->id());
    ASSERT_EQ(card->iconChoices().size(), 11);
    EXPECT_TRUE(card->iconChoices()[0]->isChosen());
    QTest::mouseClick(card->iconChoices()[2], Qt::LeftButton);
    EXPECT_EQ(work->iconName(), "briefcase.fill");
    card = pane->card(work->id());
    EXPECT_TRUE(card->iconChoices()[2]->isChosen());
    EXPECT_FALSE(card->iconChoices()[0]->isChosen());
    QTest::mouseClick(card->iconChoices()[0], Qt::LeftButton);
    EXPECT_EQ(work->iconName(), std::nullopt);
    // An icon outside the list chooses nothing.
    work->setIconName(QStringLiteral("star.fill"));
    ctx().save();
    // The record had no icon before, so "No icon" was chosen. Its losing the mark shows that the
    // card has taken in the saved change, which arrives some time after save().
    ASSERT_TRUE(waitUntil([&] { return !pane->card(work->id())->iconChoices()[0]->isChosen(); }));
    for (auto *choice : pane->card(work->id())->iconChoices())
        EXPECT_FALSE(choice->isChosen());

    // Models: the Home card lists both tools; a pick is stored and posted, none clears it.
    ProfileCard *homeCard = pane->card(home->id());
    QComboBox *menu = homeCard->defaultModelMenu();
    const AgentModelDescriptor codexModel = AgentModelDescriptor::models(AgentType::codex).first();
    const int index = menu->findData(codexModel.id);
    // Rules out both -1, when the id is not in the menu, and 0, the entry for the default.
    ASSERT_GT(index, 0);
    EXPECT_EQ(menu->itemText(index), modelEntryTitle(codexModel));
    const int before = posted;
    // QComboBox emits activated only for a choice made by the user, so the test emits it itself.
    // This does not move the menu's current index, so the selection checked below must have come
    // from the stored record.
    emit menu->activated(index);
    EXPECT_EQ(home->defaultModelId(), codexModel.id);
    // The pane has already saved the choice; nothing is left pending in the context.
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(posted, before + 1);
    homeCard = pane->card(home->id());
    EXPECT_EQ(homeCard->defaultModelMenu()->currentData().toString(), codexModel.id);
    // Entry 0 is "Use default", which is stored as no id at all.
    emit homeCard->commitMessageModelMenu()->activated(0);
    EXPECT_EQ(home->commitMessageModelId(), std::nullopt);

    // Hiding the chosen model takes it out of the menus without a new card; the stored id stays.
    homeCard = pane->card(home->id());
    settings->setHiddenModelIdsSet({ codexModel.id });
    ASSERT_TRUE(waitUntil([&] { return homeCard->defaultModelMenu()->findData(codexModel.id) < 0; }));
    // The same pointer as before: the menus were refilled in place and the card was not rebuilt.
    EXPECT_EQ(pane->card(home->id()), homeCard);
    // The stored id no longer has an entry, so nothing is selected. Falling back to entry 0 would
    // wrongly show the global default as the choice.
    EXPECT_EQ(homeCard->defaultModelMenu()->currentIndex(), -1);
    EXPECT_EQ(home->defaultModelId(), codexModel.id);

    // A model choice on a profile in no context still posts.
    const int loose = posted;
    pane->setModelField(looseProfile("x"), ProfilesPreferencesView::ModelField::defaultModel, QString("m"));
    EXPECT_EQ(posted, loose + 1);

    // Rename through the sheet.
    pane->presentRename(work);
    auto *rename = qobject_cast<RenameProfileSheetView *>(pane->presentedSheet());
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->nameField()->text(), "Work");
    rename->nameField()->setText("Client \"A\"");
    rename->confirm();
    EXPECT_EQ(work->name(), "Client \"A\"");
    EXPECT_FALSE(pane->profilePendingRename());
    EXPECT_EQ(pane->card(work->id())->nameLabel()->text(), "Client \"A\"");

    // Set as Default moves the badge.
    pane->card(work->id())->onSetDefault();
    // There is one default at a time: giving Work the flag takes it away from Home.
    EXPECT_TRUE(work->isDefault());
    EXPECT_FALSE(home->isDefault());
}

TEST_F(ProfilesPaneTest, MoveProfileStoresPositionsAndEdgesDoNothing)
{
    // The orders 0, 0 and 5 hold both a tie and a gap, so the move below has to cope with
    // positions that are not a clean sequence.
    auto a = profile("A", 0, R"({"loggedIn":false})", std::nullopt, true);
    auto b = profile("B", 0, R"({"loggedIn":false})");
    auto c = profile("C", 5, R"({"loggedIn":false})");
    // Equal sort orders: the older first.
    b->setCreatedAt(a->createdAt().addSecs(10));
    ctx().save();
    auto pane = shownPane();
    ASSERT_TRUE(settled(*pane));
    ASSERT_EQ(cardNames(*pane), QStringList({ "A", "B", "C" }));
    int posted = 0;
    ObserverToken token
        = NotificationCenter::shared().addObserver(profileNotifications::profilesDidChange, nullptr,
                                                   [&](const QString &, const QVariantMap &) { ++posted; });

    // The first card cannot go up nor the last one down. Nothing is written or posted then, so
    // observers do not reload for no reason.
    pane->moveProfile(a, -1);
    pane->moveProfile(c, +1);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(cardNames(*pane), QStringList({ "A", "B", "C" }));

    pane->moveProfile(b, -1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(cardNames(*pane), QStringList({ "B", "A", "C" }));
    // All positions are numbered afresh from the new order: 0, 0, 5 for A, B, C becomes 0, 1, 2
    // for B, A, C. Swapping the two old values would have changed nothing, because A and B both
    // had 0.
    EXPECT_EQ(QList<qint64>({ b->sortOrder(), a->sortOrder(), c->sortOrder() }), QList<qint64>({ 0, 1, 2 }));
    EXPECT_FALSE(ctx().hasChanges());

    // From the card's menu: queued, so the card may go with the reload.
    std::unique_ptr<QMenu> menu(pane->card(c->id())->makeMenu(nullptr));
    for (QAction *action : menu->actions()) {
        if (action->text() == "Move Up")
            action->trigger();
    }
    // The move happens in a later turn of the event loop, so the result is waited for. C goes up
    // one place, from B, A, C to B, C, A.
    ASSERT_TRUE(waitUntil([&] { return cardNames(*pane) == QStringList({ "B", "C", "A" }); }));
    EXPECT_EQ(c->sortOrder(), 1);
}

TEST_F(ProfilesPaneTest, DeleteAsksNamingTheFolderAndRemovesOnlyWhatCorvaneMade)
{
    auto home = profile("Home", 0, R"({"loggedIn":false})", std::nullopt, true);
    // Its folder comes from the fixture and not from ProfileService, which makes it stand for a
    // folder the user picked. Made and Kept below get theirs from the service.
    auto chosen = profile("Chosen", 1, R"({"loggedIn":false})");
    ProfileService service(ctx());
    auto made = service.createProfile("Made", ProfileColor::green, std::nullopt, std::nullopt);
    auto kept = service.createProfile("Kept", ProfileColor::red, std::nullopt, std::nullopt);
    // Puts a file in a subfolder, so removing the profile's folder has to work on one that is not
    // empty.
    write(made->configDirPath() + "/projects/a.jsonl", "{}");
    auto project = ctx().insert(make<Project>("P", QUrl::fromLocalFile(tempPath("repo")), 0));
    project->setProfile(made);
    ctx().save();
    auto pane = shownPane();
    ASSERT_TRUE(settled(*pane));
    ASSERT_EQ(cardNames(*pane), QStringList({ "Home", "Chosen", "Made", "Kept" }));

    // The confirmation names the profile and its folder.
    pane->card(made->id())->onDelete();
    QMessageBox *box = pane->deleteConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(pane->profilePendingDeletion(), made);
    EXPECT_EQ(box->text(), "Delete \"Made\"?");
    EXPECT_EQ(box->informativeText(),
              "Projects assigned to \"Made\" will be moved to the default profile. \"Delete "
              "Profile and Files\" will additionally remove the on-disk config directory at "
                  + made->configDirPath() + ".");
    // The buttons are found by text because their order in a message box differs between
    // platforms.
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Delete Profile") && buttons.contains("Delete Profile and Files")
                && buttons.contains("Cancel"));

    // Cancel keeps everything.
    const auto click = [&](const QString &text) {
        QMessageBox *open = pane->deleteConfirmation();
        ASSERT_TRUE(open);
        for (QAbstractButton *button : open->buttons()) {
            if (button->text() == text)
                button->click();
        }
    };
    click("Cancel");
    EXPECT_FALSE(pane->profilePendingDeletion());
    EXPECT_FALSE(pane->deleteConfirmation());
    EXPECT_FALSE(made->isDeleted());

    // With files: the record goes, its project moves to the default, the folder Corvane made goes.
    const QString madeFolder = made->configDirPath();
    pane->card(made->id())->onDelete();
    click("Delete Profile and Files");
    EXPECT_TRUE(made->isDeleted());
    EXPECT_EQ(project->profile(), home);
    EXPECT_EQ(cardNames(*pane), QStringList({ "Home", "Chosen", "Kept" }));
    // The record is gone at once, but the folder may follow later, so its removal is waited for.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(madeFolder); }));
    EXPECT_FALSE(pane->noticeLabel()->isVisibleTo(pane.get()));

    // A folder the user chose stays, and the pane says why.
    const QString chosenFolder = chosen->configDirPath();
    // Goes straight to the deletion, without the confirmation. Files are asked to be removed, yet
    // only the record goes.
    pane->removeProfile(chosen, true);
    EXPECT_TRUE(chosen->isDeleted());
    EXPECT_TRUE(QFileInfo::exists(chosenFolder + "/answer.json"));
    EXPECT_TRUE(pane->noticeLabel()->isVisibleTo(pane.get()));
    // The expected text is made with a random id that belongs to no profile, so the refusal must
    // depend on the folder and not on whose it is.
    EXPECT_EQ(pane->noticeLabel()->text(),
              *ProfileService::refusalToRemove(chosenFolder, QUuid::createUuid()));

    // Without files the folder stays; the default profile is never deleted.
    const QString keptFolder = kept->configDirPath();
    pane->card(kept->id())->onDelete();
    click("Delete Profile");
    EXPECT_TRUE(kept->isDeleted());
    EXPECT_TRUE(QFileInfo::exists(keptFolder));
    // The request is ignored for the default profile even when files are included: the record and
    // its card both stay.
    pane->removeProfile(home, true);
    EXPECT_FALSE(home->isDeleted());
    EXPECT_EQ(cardNames(*pane), QStringList({ "Home" }));
}

TEST_F(ProfilesPaneTest, SheetsReprobeOnlyThroughTheirOwnWayOut)
{
    auto home = profile("Home", 0, R"({"loggedIn":false})", std::nullopt, true);
    auto pane = shownPane();
    ASSERT_TRUE(settled(*pane));
    pane->setHomeFolder(tempPath("home2"));

    // codex sign-in of a profile without a codex home runs in ~/.codex.
    home->setCodexHomeDir(std::nullopt);
    pane->presentCodexLogin(home);
    auto *login = qobject_cast<LoginSheetView *>(pane->presentedSheet());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->agent(), AgentType::codex);
    EXPECT_EQ(pane->profilePendingCodexLogin(), home);
    // Closing it some other way only clears the field.
    login->done(0);
    EXPECT_FALSE(pane->profilePendingCodexLogin());
    EXPECT_EQ(pane->authMonitor()->codexState(*home), AuthState::signedOut());

    // The API key: cancel looks at nothing; a saved key looks again.
    home->setCodexHomeDir(tempPath("codex/Home"));
    ctx().save();
    pane->presentCodexApiKey(home);
    auto *key = qobject_cast<CodexApiKeySheetView *>(pane->presentedSheet());
    ASSERT_TRUE(key);
    // Written before the cancel on purpose. A look at this point would find the key and report
    // signedIn, so the signedOut state below proves that cancelling started none.
    write(*home->codexHomeDir() + "/auth.json", R"({"OPENAI_API_KEY":"sk-x"})");
    emit key->onCancel();
    EXPECT_FALSE(pane->profilePendingCodexApiKey());
    EXPECT_EQ(pane->authMonitor()->codexState(*home), AuthState::signedOut());
    pane->presentCodexApiKey(home);
    key = qobject_cast<CodexApiKeySheetView *>(pane->presentedSheet());
    ASSERT_TRUE(key);
    emit key->onSaved();
    // Read without waiting, so the codex look has finished by the time the signal returns. Only
    // the kind is compared, since the test is about being signed in and not about an address.
    EXPECT_EQ(pane->authMonitor()->codexState(*home).kind, Kind::signedIn);

    // A profile that cannot be made is reported in the pane, and the sheet is gone.
    write(ProfileService::profilesRoot(), "a file in the way");
    pane->presentAddProfile();
    auto *add = qobject_cast<ProfileSheetWidget *>(pane->presentedSheet());
    ASSERT_TRUE(add);
    emit add->onCreateProfile("Nowhere", ProfileColor::blue, std::nullopt, std::nullopt);
    EXPECT_FALSE(pane->showAddProfileSheet());
    EXPECT_FALSE(pane->presentedSheet());
    EXPECT_TRUE(pane->noticeLabel()->isVisibleTo(pane.get()));
    // Only the beginning is compared, as the reason after the colon can differ between systems.
    EXPECT_TRUE(pane->noticeLabel()->text().startsWith("Could not create the profile \"Nowhere\": "))
        << pane->noticeLabel()->text().toStdString();
    EXPECT_EQ(cardNames(*pane), QStringList({ "Home" }));
    // Clears the way again, or creating "Fresh" below would fail just the same.
    QFile::remove(ProfileService::profilesRoot());

    // A new profile from the add sheet is looked at; the others are not looked at again.
    pane->presentAddProfile();
    add = qobject_cast<ProfileSheetWidget *>(pane->presentedSheet());
    ASSERT_TRUE(add);
    emit add->onCreateProfile("Fresh", ProfileColor::teal, QString("bolt.fill"), std::nullopt);
    EXPECT_FALSE(pane->showAddProfileSheet());
    // A successful creation also takes away the notice left by the failed one.
    EXPECT_FALSE(pane->noticeLabel()->isVisibleTo(pane.get()));
    ASSERT_EQ(cardNames(*pane), QStringList({ "Home", "Fresh" }));
    // New profiles go to the end of the list, so the last one is the one just made.
    const Ref<Profile> fresh = pane->profiles().back();
    EXPECT_EQ(pane->authMonitor()->state(*fresh), AuthState::probing());
    // Home is not in the set, so adding a profile starts a look at that profile alone. Both checks
    // must come before the event loop runs again, or the look might already be over.
    EXPECT_EQ(pane->authMonitor()->inFlight(), QSet<QUuid> { fresh->id() });
    // Lets the running look end before the pane, the locator and the store are taken down.
    ASSERT_TRUE(settled(*pane));
}
