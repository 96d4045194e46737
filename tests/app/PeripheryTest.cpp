// The windows and actions at the edge of the application: about, feedback, web links, updates.

#include "AppTestSupport.h"
#include "git/GitHubTestServer.h"

#include "app/AboutWindowController.h"
#include "app/AppSidebarPresenter.h"
#include "app/AppDelegate.h"
#include "app/AppLinks.h"
#include "app/FormWindowController.h"
#include "app/UpdaterController.h"
#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace corvane;
using namespace corvane::test;

// Stands in for the browser: records every address the desktop is asked to open.
class BrowserStub : public QObject
{
    Q_OBJECT
public:
    BrowserStub()
    {
        // A handler for a scheme replaces the desktop's own way of opening it. The file, ftp and
        // javascript schemes are included so that an address the application ought to refuse shows
        // up in the list if it does get through, instead of starting a program on the test
        // machine.
        for (const char *scheme : { "http", "https", "file", "ftp", "javascript" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~BrowserStub() override
    {
        // Handlers are registered for the whole process and point at this object, so they go
        // before it does. The list has to name the same schemes as the constructor's.
        for (const char *scheme : { "http", "https", "file", "ftp", "javascript" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Kept in the order of the requests, with duplicates, so tests compare the whole list and
    // thereby also catch an extra opening.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

namespace {

// A form view that records what it was asked to load (the web view needs a GPU process).
class RecordingFormView : public FormView
{
public:
    // The list is borrowed, not owned: it belongs to the fixture, and it collects the loads of
    // successive views, which is how a reload and a new window can both be counted.
    explicit RecordingFormView(QList<QUrl> *loads)
        : m_loads(loads)
    {
    }
    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override { *m_loads << url; }

private:
    // This class does not delete the widget. Once something else has, the QPointer reads as null,
    // so widget() returns null and not a dangling pointer.
    QPointer<QWidget> m_widget = new QWidget;
    QList<QUrl> *m_loads;
};

// Points the application's static links and form factory at this fixture's members, so a test can
// change an address half way through and read back what was loaded or opened. Both statics have to
// be cleared again before the members are destroyed.
class PeripheryTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        links.version = "2.4.1";
        links.buildNumber = "318";
        links.website = QUrl("https://corvane.example.org/");
        links.roadmap = QUrl("https://corvane.example.org/roadmap");
        links.donate = QUrl("https://corvane.example.org/donate");
        // The address ends right after "ticketType=" because the ticket type is added at the end;
        // "lang=en" is there to show that an existing parameter survives.
        links.feedbackForm = QUrl("https://forms.example.org/corvane?lang=en&ticketType=");
        // The address of the member is handed over, so a later assignment such as links.roadmap =
        // ... takes effect without another setCurrent() call.
        AppLinks::setCurrent(&links);
        FormWindowController::setViewFactory([this] { return std::make_unique<RecordingFormView>(&loads); });
    }
    void TearDown() override
    {
        // The controllers are reached through statics, so a window left open by one test would be
        // found by the next one's current().
        if (AboutWindowController::current())
            AboutWindowController::current()->window()->close();
        if (FormWindowController::current())
            FormWindowController::current()->window()->close();
        // The controllers may go only after close() has returned, hence the wait. EXPECT is used
        // because an ASSERT would leave TearDown() early on failure and skip the resets below it.
        EXPECT_TRUE(
            waitUntil([] { return !AboutWindowController::current() && !FormWindowController::current(); }));
        FormWindowController::setViewFactory(nullptr);
        AppLinks::setCurrent(nullptr);
        AppStoreTest::TearDown();
    }
    // Centred on the screen, give or take the platform's frame.
    static bool centred(const QWidget *window)
    {
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The horizontal and vertical offsets are added together: 3 and 1 pixels still count as
        // centred, 3 and 2 do not.
        return (window->geometry().center() - centre).manhattanLength() <= 4;
    }

    AppLinks links;
    QList<QUrl> loads;
    // Built with the fixture, so its handlers are in place before SetUp() and stay until after
    // TearDown().
    BrowserStub browser;
};

TEST_F(PeripheryTest, TheAboutWindowOpensOnceWithTheVersionAndItsLinks)
{
    AppDelegate delegate;
    delegate.showAbout();
    AboutWindowController *about = AboutWindowController::current();
    ASSERT_TRUE(about);
    QWidget *window = about->window();
    EXPECT_EQ(window->windowTitle(), "About Corvane");
    EXPECT_EQ(window->size(), QSize(320, 400));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLabel *>("aboutName")->text(), "Corvane");
    EXPECT_EQ(window->findChild<QLabel *>("aboutVersion")->text(), "Version 2.4.1 (318)");

    // Moved well outside the tolerance of centred(), so that a second centring would change the
    // position and be noticed.
    window->move(window->pos() + QPoint(37, 21));
    const QPoint moved = window->pos();
    delegate.showAbout();
    EXPECT_EQ(AboutWindowController::current(), about) << "one window at a time";
    EXPECT_EQ(window->pos(), moved) << "brought forward where it is, not centred again";

    QStringList buttons;
    for (QPushButton *button : window->findChildren<QPushButton *>())
        buttons << button->text();
    // The order counts here, since the click below picks "Donate" by its index 1. The website has
    // an address too but gets no button.
    EXPECT_EQ(buttons, (QStringList { "Roadmap", "Donate" }));
    window->findChildren<QPushButton *>().at(1)->click();
    EXPECT_EQ(browser.opened, QList<QUrl> { links.donate });

    window->close();
    EXPECT_TRUE(waitUntil([] { return !AboutWindowController::current(); }));
}

// The version and the build number fall back separately, to "1.0" and "1": setting only the build
// number to 77 gives "1.0 (77)".
TEST_F(PeripheryTest, VersionsFallBackAndButtonsWithoutAnAddressAreLeftOut)
{
    AppLinks bare;
    EXPECT_EQ(bare.versionText(), "1.0 (1)");
    bare.version = "3.0";
    EXPECT_EQ(bare.versionText(), "3.0 (1)");
    bare.version.clear();
    bare.buildNumber = "77";
    EXPECT_EQ(bare.versionText(), "1.0 (77)");

    bare.donate = QUrl("https://corvane.example.org/donate");
    // The view is built straight from the given links, without a window or the fixture's own
    // addresses. Only the donate address is set, so no "Roadmap" button is expected.
    std::unique_ptr<QWidget> view(AboutWindowController::makeAboutView(bare));
    QStringList buttons;
    for (QPushButton *button : view->findChildren<QPushButton *>())
        buttons << button->text();
    EXPECT_EQ(buttons, QStringList { "Donate" });
    EXPECT_EQ(view->findChild<QLabel *>("aboutVersion")->text(), "Version 1.0 (77)");
}

TEST_F(PeripheryTest, WebLinksOpenOnlyTheirWebAddressesInTheBrowser)
{
    AppDelegate delegate;
    for (const char *key : { "website", "roadmap", "donate", "blog", "unknown" })
        delegate.openWebLink(QString::fromLatin1(key));
    // Five keys give four openings: "unknown" is ignored, and "blog", which has no address of its
    // own in the fixture, is the website's address with "blog" added.
    EXPECT_EQ(browser.opened, (QList<QUrl> { QUrl("https://corvane.example.org/"), links.roadmap, links.donate,
                                             QUrl("https://corvane.example.org/blog") }));
    EXPECT_FALSE(AppDelegate::hasWebLink("unknown"));
    EXPECT_TRUE(AppDelegate::hasWebLink("blog"));

    // Addresses that are not web pages are neither offered nor opened.
    browser.opened.clear();
    // This takes the blog away as well, because its address is derived from the website's. The
    // three assignments cover a local file, a script and an empty address.
    links.website = QUrl("file:///etc/passwd");
    links.roadmap = QUrl("javascript:alert(1)");
    links.donate = QUrl();
    for (const char *key : { "website", "roadmap", "donate", "blog" }) {
        EXPECT_FALSE(AppDelegate::hasWebLink(QString::fromLatin1(key))) << key;
        delegate.openWebLink(QString::fromLatin1(key));
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

// The sidebar's help menu offers the same pages and form as the application menu.
TEST_F(PeripheryTest, TheSidebarsHelpItemsUseTheBuildsAddresses)
{
    // Made before the roadmap address is changed below, so the empty result there shows that the
    // presenter looks addresses up at the time of the call.
    AppSidebarPresenter presenter;
    EXPECT_EQ(presenter.helpAddress("Website"), links.website);
    EXPECT_EQ(presenter.helpAddress("Blog"), QUrl("https://corvane.example.org/blog"));
    EXPECT_EQ(presenter.helpAddress("Nothing"), QUrl());
    links.roadmap = QUrl("javascript:alert(1)");
    EXPECT_EQ(presenter.helpAddress("Roadmap"), QUrl());

    presenter.showFeedback("Issue Ticket", nullptr);
    ASSERT_TRUE(FormWindowController::current());
    ASSERT_FALSE(loads.isEmpty());
    // The fully encoded form is needed for the comparison: by default QUrl would print the space
    // in "Issue Ticket" as a plain space, not as %20.
    EXPECT_TRUE(loads.last().toString(QUrl::FullyEncoded).endsWith("ticketType=Issue%20Ticket"));
}

TEST_F(PeripheryTest, TheFeedbackFormIsOneWindowReloadedWithEachTicketType)
{
    EXPECT_EQ(FormWindowController::formUrl(links.feedbackForm, "Feature Request").toString(QUrl::FullyEncoded),
              "https://forms.example.org/corvane?lang=en&ticketType=Feature%20Request");
    // Left as they are, "&" would start another parameter and "#" a fragment, cutting the ticket
    // type short. Encoded, "a&b=c#d" becomes "a%26b%3Dc%23d" and stays one value.
    EXPECT_EQ(FormWindowController::formUrl(links.feedbackForm, "a&b=c#d").toString(QUrl::FullyEncoded),
              "https://forms.example.org/corvane?lang=en&ticketType=a%26b%3Dc%23d");
    EXPECT_TRUE(FormWindowController::formUrl(QUrl("file:///tmp/form?ticketType="), "Message").isEmpty());

    AppDelegate delegate;
    ASSERT_TRUE(AppDelegate::canShowFeedback());
    delegate.showFeedback("Issue Ticket");
    FormWindowController *form = FormWindowController::current();
    ASSERT_TRUE(form);
    QWidget *window = form->window();
    EXPECT_EQ(window->windowTitle(), "Corvane");
    EXPECT_EQ(window->size(), QSize(700, 600));
    EXPECT_EQ(window->minimumSize(), QSize(500, 400));
    EXPECT_TRUE(centred(window));
    // Shifts the window by 40 and 15 pixels, 55 in all against a tolerance of 4, so the check
    // after the reload can tell whether it was centred again.
    window->move(window->pos() + QPoint(-40, 15));

    delegate.showFeedback("Feature Request");
    EXPECT_EQ(FormWindowController::current(), form) << "the open window is reloaded, not doubled";
    ASSERT_EQ(loads.size(), 2);
    EXPECT_TRUE(loads[0].toString(QUrl::FullyEncoded).endsWith("ticketType=Issue%20Ticket"));
    EXPECT_TRUE(loads[1].toString(QUrl::FullyEncoded).endsWith("ticketType=Feature%20Request"));
    EXPECT_FALSE(centred(window));

    window->close();
    EXPECT_TRUE(waitUntil([] { return !FormWindowController::current(); }));
    delegate.showFeedback("Message");
    ASSERT_TRUE(FormWindowController::current());
    EXPECT_NE(FormWindowController::current()->window(), window);
    // A window opened after the earlier one was closed starts in the centre; the shifted position
    // is not carried over.
    EXPECT_TRUE(centred(FormWindowController::current()->window()));
    EXPECT_TRUE(loads.last().toString(QUrl::FullyEncoded).endsWith("ticketType=Message"));
}

TEST_F(PeripheryTest, WithoutAFormAddressNoFeedbackWindowOpens)
{
    links.feedbackForm = QUrl();
    AppDelegate delegate;
    EXPECT_FALSE(AppDelegate::canShowFeedback());
    delegate.showFeedback("Message");
    EXPECT_FALSE(FormWindowController::current());
    EXPECT_TRUE(loads.isEmpty());
}

// Builds on the periphery fixture for its browser stub, which records the download page, and adds
// a way to run one check to its end.
class UpdaterTest : public PeripheryTest
{
protected:
    // Waits for the result box of a check and returns its text.
    QMessageBox *check(UpdaterController &updater)
    {
        int finished = 0;
        // Connected before the check starts, so a check that finishes at once, as one without a
        // feed might, is counted too. The lambda refers to a local variable while the updater
        // outlives this function, so the connection is cut before returning.
        auto connection = QObject::connect(&updater, &UpdaterController::checkFinished, [&] { ++finished; });
        updater.checkForUpdates();
        EXPECT_TRUE(waitUntil([&] { return finished == 1; }));
        QObject::disconnect(connection);
        // The box itself is handed back, so callers can look at its title, text and buttons; it
        // can be null, which they have to test first.
        return updater.resultBox();
    }
};

TEST_F(UpdaterTest, CheckForUpdatesSaysPlainlyWhatItFound)
{
    GitHubTestServer server;
    const QUrl feed(server.base() + "/feed.json");
    UserDefaults defaults(tempPath("updater.ini"));
    struct Case {
        const char *name;
        QUrl feed;
        int status;
        QByteArray body;
        const char *title;
        const char *text;
    };
    // The first two rows give the full text of the box, the others only a fragment, which is why
    // the text is compared with contains(). The last row has no feed, so its status and body go
    // unused.
    const Case cases[] = {
        { "newer", feed, 200, R"({"version":"2.5.0","downloadPage":"https://corvane.example.org/get"})",
          "A new version of Corvane is available", "Version 2.5.0 is available; you have 2.4.1." },
        { "same", feed, 200, R"({"version":"2.4.1"})", "You're up to date", "Corvane 2.4.1 is the newest version." },
        { "malformed", feed, 200, "<html>", "The update check failed", "not valid JSON" },
        { "404", feed, 404, "", "The update check failed", "HTTP status 404" },
        { "no feed", QUrl(), 200, "", "Update checks are not set up in this build", "without an update feed" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.status, c.body);
        // The server is shared by all the rows and keeps counting, so each row compares with the
        // number before its own check: one more with a feed, none without.
        const int requests = server.requests.size();
        UpdaterController updater(new UpdateChecker(c.feed, "2.4.1"), &defaults);
        QMessageBox *box = check(updater);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.text))) << box->text().toStdString();
        EXPECT_EQ(server.requests.size(), requests + (c.feed.isEmpty() ? 0 : 1));
        QPushButton *download = box->findChild<QPushButton *>("download");
        EXPECT_EQ(download != nullptr, QByteArray(c.name) == "newer");
        if (download) {
            download->click();
            // The list is not cleared between rows. It can be compared whole because only the
            // "newer" row has a download button to click.
            EXPECT_EQ(browser.opened, QList<QUrl> { QUrl("https://corvane.example.org/get") });
        }
        box->close();
    }
}

TEST_F(UpdaterTest, TheStartUpCheckRunsOnlyWithAFeedAndTheSettingOn)
{
    GitHubTestServer server;
    server.respond(200, R"({"version":"2.4.1"})");
    UserDefaults defaults(tempPath("updater.ini"));
    {
        // This updater lives only in the inner block, so the one made later can have learnt of the
        // switched-on setting only through the shared defaults.
        UpdaterController updater(new UpdateChecker(QUrl(server.base() + "/feed.json"), "2.4.1"), &defaults);
        EXPECT_FALSE(updater.automaticallyChecksForUpdates()) << "off by default";
        EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
        updater.checkAtStartup();
        EXPECT_FALSE(updater.isChecking());
        updater.setAutomaticallyDownloadsUpdates(true);
        EXPECT_FALSE(updater.automaticallyDownloadsUpdates()) << "nothing is ever downloaded here";
        updater.setAutomaticallyChecksForUpdates(true);
    }
    // Gives a stray request time to reach the server before the list is expected to be empty.
    processEvents(20);
    EXPECT_TRUE(server.requests.isEmpty());

    UpdaterController updater(new UpdateChecker(QUrl(server.base() + "/feed.json"), "2.4.1"), &defaults);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates()) << "the setting is kept";
    int finished = 0;
    QObject::connect(&updater, &UpdaterController::checkFinished, [&] { ++finished; });
    updater.checkAtStartup();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(updater.resultBox()) << "an automatic check that finds nothing new stays quiet";

    // The setting is on by now, so the lack of a feed is the one thing left to hold this check
    // back.
    UpdaterController silent(new UpdateChecker(QUrl(), "2.4.1"), &defaults);
    silent.checkAtStartup();
    EXPECT_FALSE(silent.isChecking());
}

} // namespace

#include "PeripheryTest.moc"
