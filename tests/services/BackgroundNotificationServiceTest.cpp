/*
 * Checks how finished replies, questions and permission requests become desktop notifications,
 * using a private session bus with a fake server on it. The usual path is to publish the fake,
 * build the service and wait for its authorisation answer, send notifications, and inspect what
 * the fake recorded. Signals emitted by the fake travel back over the bus as clicks and closings.
 * Publishing has to come before the service is built, since it asks for permission only once.
 * Calls cross the bus asynchronously, so tests wait for results instead of reading them at once.
 */
#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "services/BackgroundNotificationService.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

using namespace corvane;

namespace {

// A notification server on the private bus, standing in for the desktop's.
class FakeNotificationServer
    : public QObject
    , protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Keeps the arguments the tests look at; the replaced id, the icon and the timeout of a call
    // are dropped.
    struct Note {
        QString appName, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // Plain text by default. A test that wants markup adds "body-markup" before the service is
    // built.
    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body") };
    bool refuse = false;
    QList<Note> notes;
    // Incremented before it is returned, so the first notification gets 42, and after a successful
    // call this field holds the id of the latest one.
    uint nextId = 41;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // The slot's name and argument types form the D-Bus signature that callers address, so the
    // unused arguments have to stay.
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        if (refuse) {
            // Once an error reply has been sent, Qt does not send the return value, so the zero
            // below never reaches the caller. A refused call is not recorded and uses up no id.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("too many notifications"));
            return 0;
        }
        notes.append({ appName, summary, body, actions, hints });
        return ++nextId;
    }
    void CloseNotification(uint) { }
    // Qt sends the return value as the first output of the call and the reference arguments as the
    // further ones.
    QString GetServerInformation(QString &vendor, QString &version, QString &spec)
    {
        vendor = QStringLiteral("test");
        version = spec = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

Q_SIGNALS:
    // Emitting either signal on the published object sends it over the bus, which is how tests
    // imitate a user's action.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

} // namespace

// Each test gets a private session bus of its own: no desktop, no real notification daemon.
class BackgroundNotificationServiceTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        test::CorvaneTest::SetUp();
        m_bus = std::make_unique<test::PrivateSessionBus>();
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // a working bus.
        ASSERT_TRUE(m_bus->isRunning());
        ASSERT_TRUE(server().isConnected());
        ASSERT_TRUE(client().isConnected());
    }
    void TearDown() override
    {
        // The bus goes away before the base class cleans up; services and fakes are locals of the
        // test body and are gone by then.
        m_bus.reset();
        test::CorvaneTest::TearDown();
    }
    // Separate connections for the fake and the service, so that their calls, replies and signals
    // take the same route as between two processes.
    QDBusConnection server() { return m_bus->server(); }
    QDBusConnection client() { return m_bus->client(); }
    // Must come before makeService() if the service is to be authorised. The assertion leaves only
    // this helper, so a failure here does not stop the calling test by itself.
    void publish(FakeNotificationServer &fake)
    {
        ASSERT_TRUE(m_bus->publish(QStringLiteral("org.freedesktop.Notifications"),
                                   QStringLiteral("/org/freedesktop/Notifications"), &fake));
    }
    // A service that has received the answer to its authorisation request.
    std::unique_ptr<BackgroundNotificationService> makeService(Clock *clock = nullptr)
    {
        auto service = std::make_unique<BackgroundNotificationService>(client(), clock);
        // Attached straight after construction, before the event loop gets a chance to deliver the
        // reply, so the signal is not missed. wait() then runs the loop for up to five seconds.
        QSignalSpy answered(service.get(), &BackgroundNotificationService::authorizationAnswered);
        EXPECT_TRUE(answered.wait(5000));
        return service;
    }

    std::unique_ptr<test::PrivateSessionBus> m_bus;
};

TEST_F(BackgroundNotificationServiceTest, WithoutANotificationServiceNothingIsSent)
{
    LogCapture log;
    auto service = makeService();
    EXPECT_FALSE(service->isAuthorized());
    // Without a server the request ends in an error, which is logged and then treated as
    // permission not granted.
    EXPECT_TRUE(log.contains("[Notifications] Authorization error: "));
    EXPECT_TRUE(log.contains("[Notifications] Permission granted: false"));

    FakeNotificationServer fake;
    publish(fake); // appearing later changes nothing: authorisation is asked once
    log.clear();
    QSignalSpy requested(service.get(), &BackgroundNotificationService::notificationRequested);
    service->sendCompletionNotification("Chat", QUuid::createUuid());
    // Gives a wrongly sent call time to cross the bus before its absence is checked.
    test::processEvents(100);
    // Without permission the request is dropped before the signal, the bus and the log, so nothing
    // at all can be observed.
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(fake.notes.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(BackgroundNotificationServiceTest, ThreeKindsForChatsNoViewShows)
{
    FakeNotificationServer fake;
    publish(fake);
    ManualClock clock;
    LogCapture log;
    auto service = makeService(&clock);
    ASSERT_TRUE(service->isAuthorized());
    EXPECT_TRUE(log.contains("[Notifications] Permission granted: true"));
    EXPECT_FALSE(service->serverRendersMarkup());

    const QUuid shown = QUuid::createUuid();
    const QUuid hidden = QUuid::createUuid();
    // Stands for the user interface: true means that the chat is on screen, so a notification
    // about it would be superfluous.
    service->setChatActiveCheck([&](const QUuid &id) { return id == shown; });
    QSignalSpy requested(service.get(), &BackgroundNotificationService::notificationRequested);

    service->sendCompletionNotification("Shown", shown);
    service->sendCompletionNotification("Say \"hi\" <b>", hidden);
    // The third call repeats the second for the same chat and title. Moving the clock one step
    // between them lets the test demand different identifiers.
    clock.advance(1);
    service->sendCompletionNotification("Say \"hi\" <b>", hidden);
    service->sendQuestionNotification("Q", hidden, "Question");
    service->sendPermissionNotification("P", hidden, "Bash");
    // Five calls, one of them for the visible chat, leave four notes, so index 0 already belongs
    // to the hidden chat.
    ASSERT_TRUE(test::waitUntil([&] { return fake.notes.size() == 4; }));

    EXPECT_EQ(fake.notes[0].appName, "Corvane");
    EXPECT_EQ(fake.notes[0].summary, "Claude Finished");
    EXPECT_EQ(fake.notes[0].body, "Response complete in \"Say \"hi\" <b>\""); // plain-text server: unchanged
    // Actions are a flat list of key and label pairs: "default" is the key that comes back on a
    // click, and "Open" is the text.
    EXPECT_EQ(fake.notes[0].actions, (QStringList { "default", "Open" }));
    EXPECT_TRUE(fake.notes[0].hints.contains("sound-name"));
    EXPECT_EQ(fake.notes[2].summary, "Claude Needs Your Input");
    EXPECT_EQ(fake.notes[2].body, "\"Q\": Question");
    EXPECT_EQ(fake.notes[3].summary, "Permission Needed");
    EXPECT_EQ(fake.notes[3].body, "\"P\" needs permission for Bash");

    ASSERT_EQ(requested.count(), 4); // nothing for the shown chat
    // Identifiers contain the chat id in capitals and without braces, while QUuid prints lower
    // case with braces by default.
    const QString upper = hidden.toString(QUuid::WithoutBraces).toUpper();
    const QString first = requested[0][0].toString();
    const QString second = requested[1][0].toString();
    // An identifier is made of the kind, the chat id and a further part after the last dash, so
    // one chat can have several notifications at a time.
    EXPECT_TRUE(first.startsWith("completion-" + upper + "-")) << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_TRUE(requested[2][0].toString().startsWith("question-" + upper + "-"));
    EXPECT_TRUE(requested[3][0].toString().startsWith("permission-" + upper + "-"));
}

TEST_F(BackgroundNotificationServiceTest, ClickIsRoutedBackWithTheChatId)
{
    FakeNotificationServer fake;
    publish(fake);
    auto service = makeService();
    const QUuid chat = QUuid::createUuid();
    QSignalSpy activated(service.get(), &BackgroundNotificationService::notificationActivated);

    service->sendCompletionNotification("A", chat);
    ASSERT_TRUE(test::waitUntil([&] { return fake.notes.size() == 1; }));
    // The server's reply with its id has been taken in once its watcher has gone.
    ASSERT_TRUE(test::waitUntil([&] {
        // Objects released with deleteLater() go only when deferred deletions are delivered, so
        // the wait delivers them itself. Clicking before the reply was handled would fail, as the
        // service would not know the id yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return service->findChildren<QDBusPendingCallWatcher *>().isEmpty();
    }));

    // An id that this server has not handed out. Other programs share the same server and signal,
    // so foreign ids have to be ignored.
    Q_EMIT fake.ActionInvoked(fake.nextId + 100, "default"); // not ours
    // The id is right but the action is not the default one, so this must not open the chat
    // either.
    Q_EMIT fake.ActionInvoked(fake.nextId, "other");
    test::processEvents(100);
    EXPECT_EQ(activated.count(), 0);

    Q_EMIT fake.ActionInvoked(fake.nextId, "default");
    ASSERT_TRUE(activated.wait(5000));
    const QVariantMap info = activated[0][0].toMap();
    // The chat travels in the payload under "chatId", in the same form as in the identifiers:
    // capitals, no braces.
    EXPECT_EQ(info.value("chatId").toString(), chat.toString(QUuid::WithoutBraces).toUpper());

    // Closing removes the link between id and chat. The same click that worked before is now
    // ignored, and the count stays at one.
    Q_EMIT fake.NotificationClosed(fake.nextId, 2);
    test::processEvents(100);
    Q_EMIT fake.ActionInvoked(fake.nextId, "default"); // closed: forgotten
    test::processEvents(100);
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(BackgroundNotificationServiceTest, MarkupIsEscapedAndRefusalsAreLogged)
{
    FakeNotificationServer fake;
    // Added before the service asks for the capabilities; a later change would go unnoticed.
    fake.capabilities << "body-markup";
    publish(fake);
    auto service = makeService();
    ASSERT_TRUE(service->serverRendersMarkup());

    service->sendQuestionNotification("<i>x</i>", QUuid::createUuid(), "a & b");
    ASSERT_TRUE(test::waitUntil([&] { return fake.notes.size() == 1; }));
    // The whole finished text is escaped, not just the title: the quotes placed around the title
    // become &quot; as well, and the ampersand in the question becomes &amp;.
    EXPECT_EQ(fake.notes[0].body, "&quot;&lt;i&gt;x&lt;/i&gt;&quot;: a &amp; b");

    LogCapture log;
    // Changed only after authorisation, so the service still sends and the error arrives as the
    // reply to a single notification.
    fake.refuse = true;
    service->sendPermissionNotification("P", QUuid::createUuid(), "Bash");
    ASSERT_TRUE(test::waitUntil(
        [&] { return log.contains("[Notifications] Failed to send permission notification: "); }));
    // The server's own message is passed on into the log, after the prefix that names the kind of
    // notification.
    EXPECT_TRUE(log.contains("too many notifications"));
}

#include "BackgroundNotificationServiceTest.moc"
