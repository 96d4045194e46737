/*
 * Checks how a profile's sign-in to Claude and to Codex is found out and stored, and the alert
 * that asks the user to sign in. For Claude the monitor runs a fake script that prints answer.json
 * from the profile's folder. That look is asynchronous, so a test sets the answer, starts the
 * look, waits until the profile has left inFlight, and then compares the monitor's state with what
 * was saved on the profile. For Codex the monitor reads auth.json, and the result is there when
 * the call returns. The alert tests swap in a host that records the texts, or click through a real
 * message box.
 */
#include "ServicesTestSupport.h"

#include "services/ProfileAuthMonitor.h"
#include "services/ProfileService.h"
#include "services/SignInAlertHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace corvane;
using store::Ref;
using State = ProfileAuthMonitor::AuthState;

namespace {

// Answers from "answer.json" in the folder it is pointed at, and counts its calls there.
const QByteArray kClaude = R"(dir="${CLAUDE_CONFIG_DIR:-$HOME/.claude}"
echo call >> "$dir/calls"
cat "$dir/answer.json")";

// Takes the place of the real alert: it returns a prepared choice at once and keeps the texts, so
// no window blocks the test.
class RecordingHost : public SignInAlertHost
{
public:
    bool choose = false;
    // Each alert appends four strings, in the order message, informative text, default button,
    // cancel button. The list is not cleared between alerts.
    QStringList shown;
    int opened = 0;
    bool runAlert(const QString &message, const QString &informative, const QString &defaultButton,
                  const QString &cancelButton) override
    {
        shown << message << informative << defaultButton << cancelButton;
        return choose;
    }
    void openProfilesSettings() override { ++opened; }
};

} // namespace

class ProfileAuthMonitorTest : public test::ServicesTest
{
protected:
    void SetUp() override
    {
        test::ServicesTest::SetUp();
        installClaude(kClaude);
    }

    // The default profile lives in ~/.claude, where the script looks when CLAUDE_CONFIG_DIR is not
    // set; the others get a folder of their own. The profile is saved at once, so a later
    // hasChanges reports only what happened after that.
    Ref<Profile> addProfile(const QString &name, bool isDefault = false)
    {
        const QString folder = isDefault ? homePath() + "/.claude" : tempPath(name);
        QDir().mkpath(folder);
        auto p = store::make<Profile>(QUuid::createUuid(), name, folder, std::nullopt, std::nullopt, 0,
                                      QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, isDefault,
                                      std::nullopt);
        p->setCodexHomeDir(tempPath(name + "-codex"));
        context().insert(p);
        context().save();
        return p;
    }

    void answer(const Profile &p, const QByteArray &json)
    {
        writeFile(p.configDirPath() + "/answer.json", json);
    }
    void codexAnswer(const Profile &p, const QByteArray &json)
    {
        writeFile(*p.codexHomeDir() + "/auth.json", json);
    }
    // The script adds one line for each run, so the newlines count the looks at this profile. No
    // file means that there were none.
    int calls(const Profile &p)
    {
        QFile f(p.configDirPath() + "/calls");
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    // Waits up to ten seconds for the look to end. True says only that it is over, not that it
    // succeeded.
    bool settled(const ProfileAuthMonitor &m, const Profile &p)
    {
        return test::waitUntil([&] { return !m.inFlight().contains(p.id()); }, 10000);
    }
};

TEST_F(ProfileAuthMonitorTest, ClaudeLookRecordsTheSignIn)
{
    auto p = addProfile("Work");
    answer(*p, R"({"loggedIn":true,"email":"me@work.example"})");
    ProfileAuthMonitor monitor;
    EXPECT_EQ(monitor.state(*p), State::unknown());

    monitor.probeClaude(p);
    monitor.probeClaude(p); // the look under way answers both
    // The probing state is set before probeClaude returns, so the second call can already find the
    // first one in flight.
    EXPECT_EQ(monitor.state(*p), State::probing());
    EXPECT_TRUE(monitor.inFlight().contains(p->id()));
    ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(monitor.state(*p), State::signedIn(QString("me@work.example")));
    EXPECT_EQ(calls(*p), 1);
    EXPECT_EQ(p->accountEmail(), "me@work.example");
    ASSERT_TRUE(p->lastLoginAt());
    // The monitor has to save the address and the time itself; here nothing is left unsaved in the
    // context.
    EXPECT_FALSE(context().hasChanges());

    // Same address: left alone, the time still moves. No address: cleared.
    const QDateTime first = *p->lastLoginAt();
    // Lets a few milliseconds pass, because the new login time must be strictly later than the
    // first.
    test::processEvents(5);
    monitor.probeClaude(p);
    ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(p->accountEmail(), "me@work.example");
    EXPECT_GT(*p->lastLoginAt(), first);
    answer(*p, R"({"loggedIn":true})");
    monitor.probeClaude(p);
    ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(monitor.state(*p), State::signedIn(std::nullopt));
    EXPECT_EQ(p->accountEmail(), std::nullopt);
}

TEST_F(ProfileAuthMonitorTest, ClaudeStates)
{
    auto def = addProfile("Default", true); // answered from ~/.claude: no folder handed over
    auto out = addProfile("Out");
    auto bad = addProfile("Bad");
    answer(*def, R"({"loggedIn":true,"email":"home@example"})");
    answer(*out, R"({"loggedIn":false})");
    answer(*bad, "Please log in");
    ProfileAuthMonitor monitor;
    // The three answers cover signed in, signed out and text that is not JSON, which must read as
    // an error and not as signed out.
    monitor.probeIfNeeded({ def, out, bad });
    for (const auto &p : { def, out, bad })
        ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(monitor.state(*def), State::signedIn(QString("home@example")));
    EXPECT_EQ(monitor.state(*out), State::signedOut());
    EXPECT_EQ(monitor.state(*bad), State::error());
    // Only a look that finds the profile signed in records a login time.
    EXPECT_FALSE(out->lastLoginAt());

    // Looked at once per monitor; an error is looked at again only when asked.
    monitor.probeIfNeeded({ def, out, bad });
    // An unwanted second look would run in the background, so it gets time to reach the log before
    // the calls are counted.
    test::processEvents(100);
    EXPECT_EQ(calls(*bad), 1);
    EXPECT_EQ(calls(*def), 1);
    monitor.probeClaude(bad);
    ASSERT_TRUE(settled(monitor, *bad));
    EXPECT_EQ(calls(*bad), 2);

    // A new monitor starts from unknown.
    ProfileAuthMonitor other;
    EXPECT_EQ(other.state(*def), State::unknown());
}

TEST_F(ProfileAuthMonitorTest, MissingOrHangingToolReadsAsError)
{
    auto p = addProfile("Work");
    // With exec the sleep replaces the shell, so stopping the tool stops the sleep itself and
    // leaves no child behind.
    installClaude("exec sleep 60");
    ProfileAuthMonitor monitor;
    // Much shorter than the ten seconds that settled allows, so the look ends through the
    // monitor's own limit.
    monitor.setClaudeTimeoutMs(200);
    monitor.probeClaude(p);
    ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(monitor.state(*p), State::error());

    // Now there is no program to start. The look must still end and leave inFlight, or the profile
    // would stay in the probing state.
    QFile::remove(binPath() + "/claude");
    monitor.probeClaude(p);
    ASSERT_TRUE(settled(monitor, *p));
    EXPECT_EQ(monitor.state(*p), State::error());
}

TEST_F(ProfileAuthMonitorTest, AnswersAfterTheMonitorOrTheProfileWentAway)
{
    auto p = addProfile("Work");
    answer(*p, R"({"loggedIn":true,"email":"me@work.example"})");
    {
        // The monitor is destroyed at the end of this block, while its look may still be running.
        ProfileAuthMonitor gone;
        gone.probeClaude(p);
    }
    test::waitUntil([&] { return calls(*p) == 1; }, 10000);
    // Time for a late answer to arrive; it must not write to the profile once its monitor is gone.
    test::processEvents(200);
    EXPECT_FALSE(p->lastLoginAt());

    ProfileAuthMonitor monitor;
    monitor.probeClaude(p);
    // Copied now because the profile pointer is given up before the look has ended.
    const QUuid id = p->id();
    context().remove(p);
    context().save();
    EXPECT_TRUE(p->isDeleted());
    // After the reset the test no longer keeps the profile alive, so the monitor has to cope with
    // an object that may be gone when the answer comes.
    std::weak_ptr<Profile> weak = p;
    p.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !monitor.inFlight().contains(id); }, 10000));
    // The state is stored under the id and needs no profile object, so it is still recorded.
    EXPECT_EQ(monitor.states().value(id), State::signedIn(QString("me@work.example")));
    if (auto still = weak.lock()) {
        EXPECT_FALSE(still->lastLoginAt());
    }
    // Writing the login to the removed profile would have left an unsaved change in the context.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ProfileAuthMonitorTest, CodexStates)
{
    auto p = addProfile("Work");
    ProfileAuthMonitor monitor;
    QStringList seen;
    // Notes the state at each signal, so that short intermediate states can be checked as well as
    // the final one.
    QObject::connect(&monitor, &ProfileAuthMonitor::codexStatesChanged,
                     [&] { seen << QString::number(int(monitor.codexState(*p).kind)); });

    monitor.probeCodex(p); // no auth.json
    EXPECT_EQ(monitor.codexState(*p), State::signedOut());
    // Even a look that finishes within the call passes through probing first.
    EXPECT_EQ(seen,
              (QStringList { QString::number(int(State::Kind::probing)),
                             QString::number(int(State::Kind::signedOut)) }));

    p->setCodexAccountEmail(QString("known@example"));
    // An API key counts as signed in but carries no address, so the address already known is kept
    // and reported.
    codexAnswer(*p, R"({"OPENAI_API_KEY":"sk-1"})");
    monitor.probeCodex(p);
    EXPECT_EQ(monitor.codexState(*p), State::signedIn(QString("known@example")));
    EXPECT_EQ(p->codexAccountEmail(), "known@example");
    EXPECT_TRUE(p->codexLastLoginAt());
    EXPECT_FALSE(context().hasChanges());

    // The address sits in the middle part of a JSON Web Token, which is base64url without padding.
    // The "h" and "s" around it only fill the places of the header and the signature.
    const QByteArray payload = QByteArray(R"({"email":"new@example"})")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    codexAnswer(*p, R"({"tokens":{"id_token":"h.)" + payload + R"(.s"}})");
    monitor.probeCodex(p);
    EXPECT_EQ(monitor.codexState(*p), State::signedIn(QString("new@example")));
    EXPECT_EQ(p->codexAccountEmail(), "new@example");

    // probeIfNeeded leaves a known codex state alone.
    codexAnswer(*p, "not json");
    monitor.probeIfNeeded({ p });
    EXPECT_EQ(monitor.codexState(*p), State::signedIn(QString("new@example")));
}

TEST(ProfileAuthMonitorStates, Equality)
{
    EXPECT_EQ(State::signedIn(std::nullopt), State::signedIn(std::nullopt));
    // The address is part of the comparison: signed in with one and signed in without one are
    // different states.
    EXPECT_NE(State::signedIn(QString("a")), State::signedIn(std::nullopt));
    EXPECT_NE(State::signedOut(), State::error());
    EXPECT_EQ(State {}, State::unknown());
}

TEST(SignInRequiredAlert, TextsAndChoices)
{
    EXPECT_EQ(
        ProfileAuthMonitor::signInRequiredInformativeText(QString("Work")),
        "The \"Work\" profile isn't signed into Claude or ChatGPT yet. Sign in before creating a new chat.");
    // A missing name and an empty one both get the general wording, so the text does not show an
    // empty pair of quotes.
    for (const auto &generic : { std::optional<QString>(), std::optional<QString>(QString()) })
        EXPECT_EQ(ProfileAuthMonitor::signInRequiredInformativeText(generic),
                  "Sign in to Claude or ChatGPT on this profile before creating a new chat.");

    RecordingHost host;
    // The host is set for the whole program and is a local variable here, so it is taken out again
    // at the end; later tests would otherwise use a pointer to a destroyed object.
    SignInAlertHost::setCurrent(&host);
    ProfileAuthMonitor::showSignInRequiredAlert(QString("Work"));
    // The alert was answered with Cancel, so the settings must stay closed.
    EXPECT_EQ(host.opened, 0);
    EXPECT_EQ(host.shown.mid(0, 1), QStringList { "Sign in to get started" });
    // Skips the message and the informative text; the wording of the latter is checked above.
    EXPECT_EQ(host.shown.mid(2), (QStringList { "Open Settings", "Cancel" }));
    host.choose = true;
    ProfileAuthMonitor::showSignInRequiredAlert(std::nullopt);
    EXPECT_EQ(host.opened, 1);
    SignInAlertHost::setCurrent(nullptr);
}

TEST(SignInRequiredAlert, DefaultHostRunsAMessageBox)
{
    // One round clicks the default button and expects true, the other clicks the escape button and
    // expects false.
    for (const bool open : { true, false }) {
        QString informative;
        QStringList buttons;
        // Queued before the alert opens, because runAlert blocks until the box is closed. The
        // timer fires inside the box's own event loop, reads the box and then clicks. The captured
        // locals stay alive, as runAlert returns only after that.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            informative = box->informativeText();
            for (QAbstractButton *b : box->buttons())
                buttons << b->text();
            EXPECT_EQ(box->defaultButton()->text(), "Open Settings");
            (open ? box->defaultButton() : box->escapeButton())->click();
        });
        // With no host set, current() supplies the one that shows a real QMessageBox.
        const bool chosen = SignInAlertHost::current().runAlert("Sign in to get started", "text",
                                                                "Open Settings", "Cancel");
        EXPECT_EQ(chosen, open);
        EXPECT_EQ(informative, "text");
        EXPECT_TRUE(buttons.contains("Open Settings") && buttons.contains("Cancel"));
    }
}
