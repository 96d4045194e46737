/*
 * Sends chat notifications to the desktop over D-Bus and reports clicks on them back to the
 * application. Construction subscribes to the server's signals and asks for its capabilities;
 * until that answer arrives, sends are dropped, not queued. The three public send methods only
 * choose the texts and an identifier prefix, and one common method filters, builds and posts the
 * call. The server's reply supplies the id under which the chat information is stored, and the
 * click and close signals look it up or remove it by that id.
 */
#include "services/BackgroundNotificationService.h"

#include "platform/Clock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>

#include <memory>

namespace corvane {

namespace {

const char *kInterface = "org.freedesktop.Notifications";

// Kept apart from the installed pointer below, so that installing another service does not destroy
// the default one and passing null brings it back.
std::unique_ptr<BackgroundNotificationService> &defaultInstance()
{
    static std::unique_ptr<BackgroundNotificationService> instance;
    return instance;
}

BackgroundNotificationService *&currentInstance()
{
    static BackgroundNotificationService *current = nullptr;
    return current;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

BackgroundNotificationService::BackgroundNotificationService(QDBusConnection connection, Clock *clock,
                                                             QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_clock(clock)
{
    // SLOT() matches by text at run time, so the slot names and parameter types here must agree
    // with the declarations; a mismatch compiles but delivers nothing.
    m_connection.connect(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                         QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                         QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    requestAuthorization();
}

BackgroundNotificationService::~BackgroundNotificationService() = default;

BackgroundNotificationService &BackgroundNotificationService::shared()
{
    if (currentInstance())
        return *currentInstance();
    if (!defaultInstance())
        defaultInstance() = std::make_unique<BackgroundNotificationService>(QDBusConnection::sessionBus());
    return *defaultInstance();
}

void BackgroundNotificationService::setShared(BackgroundNotificationService *service)
{
    currentInstance() = service;
}

void BackgroundNotificationService::requestAuthorization()
{
    // The desktop has no permission prompt: notifications are allowed when the service answers.
    // Its capabilities also tell whether the body is read as markup.
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                         QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    // The call is asynchronous so that a slow or absent server does not block the main thread.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // The watcher is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        const bool granted = !reply.isError();
        // A later refusal withdraws an earlier permission, but the markup flag keeps its last
        // known value.
        m_isAuthorized = granted;
        if (granted)
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        else
            qInfo().noquote() << "[Notifications] Authorization error: " + reply.error().message();
        qInfo().noquote() << QStringLiteral("[Notifications] Permission granted: ")
                + (granted ? QStringLiteral("true") : QStringLiteral("false"));
        Q_EMIT authorizationAnswered(granted);
    });
}

QString BackgroundNotificationService::notificationIdentifier(const QString &prefix, const QUuid &chatId,
                                                              double secondsSinceEpoch)
{
    // Fixed notation with six decimals avoids an exponent, which the default format would use for
    // numbers this large. For 1700000000.123 the text ends in "-1700000000.123000".
    return prefix + chatId.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
        + QString::number(secondsSinceEpoch, 'f', 6);
}

void BackgroundNotificationService::sendCompletionNotification(const QString &chatName, const QUuid &chatId)
{
    // The static object holds pointers to string literals, which live as long as the program.
    static const Kind kind { "completion-", "[Notifications] Failed to send completion notification: " };
    send(kind, chatId, QStringLiteral("Claude Finished"),
         QStringLiteral("Response complete in ") + quoted(chatName));
}

void BackgroundNotificationService::sendQuestionNotification(const QString &chatName, const QUuid &chatId,
                                                             const QString &question)
{
    static const Kind kind { "question-", "[Notifications] Failed to send question notification: " };
    // For a chat named Login and the question "Which branch?", the body reads "Login": Which
    // branch?
    send(kind, chatId, QStringLiteral("Claude Needs Your Input"),
         quoted(chatName) + QStringLiteral(": ") + question);
}

void BackgroundNotificationService::sendPermissionNotification(const QString &chatName, const QUuid &chatId,
                                                               const QString &toolName)
{
    static const Kind kind { "permission-", "[Notifications] Failed to send permission notification: " };
    send(kind, chatId, QStringLiteral("Permission Needed"),
         quoted(chatName) + QStringLiteral(" needs permission for ") + toolName);
}

void BackgroundNotificationService::send(const Kind &kind, const QUuid &chatId, const QString &title,
                                         const QString &body)
{
    // Asked anew for each send, since the chat on view can change. A chat that is being shown gets
    // no notification at all.
    if (m_isChatActive && m_isChatActive(chatId))
        return;
    if (!m_isAuthorized)
        return;
    const Clock &clock = m_clock ? *m_clock : Clock::system();
    // The clock gives whole milliseconds, and dividing by 1000.0 keeps them as the fraction of the
    // seconds.
    const QString identifier = notificationIdentifier(QString::fromLatin1(kind.prefix), chatId,
                                                      double(clock.now().toMSecsSinceEpoch()) / 1000.0);
    QVariantMap userInfo { { QStringLiteral("chatId"), chatId.toString(QUuid::WithoutBraces).toUpper() } };
    // A server that renders markup would read a chat name such as "<b>" as a tag.
    const QString shownBody = m_bodyMarkup ? body.toHtmlEscaped() : body;
    QVariantMap hints { { QStringLiteral("sound-name"), QStringLiteral("message-new-instant") },
                        { QStringLiteral("desktop-entry"), QStringLiteral("corvane") } };
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                         QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The order and the C++ types form the D-Bus signature of Notify, hence the explicit uint and
    // int. The 0 replaces no earlier notification, and -1 leaves the display time to the server.
    // "default" is the action of clicking the notification itself, and onActionInvoked() compares
    // against the same key.
    call << QStringLiteral("Corvane") << uint(0) << QString() << title << shownBody
         << QStringList { QStringLiteral("default"), QStringLiteral("Open") } << hints << int(-1);
    // Emitted before the call goes out, so it tells of an attempt and not of a delivery.
    Q_EMIT notificationRequested(identifier);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    const QString failurePrefix = QString::fromLatin1(kind.failurePrefix);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, userInfo, failurePrefix](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qInfo().noquote() << failurePrefix + reply.error().message();
                    return;
                }
                // The id is known only from this reply, so the chat information travels in the
                // lambda until then. A failed call stores nothing.
                m_userInfo.insert(reply.value(), userInfo);
            });
}

void BackgroundNotificationService::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_userInfo.constFind(id);
    // An id that is not in the map did not come from a successful send here, or was already
    // closed, and is ignored.
    if (it == m_userInfo.constEnd() || actionKey != QLatin1String("default"))
        return;
    // Copied first, because a slot may cause the entry to be removed while the signal is still
    // being handled. The entry itself stays until the server reports the notification closed.
    const QVariantMap userInfo = *it;
    Q_EMIT notificationActivated(userInfo);
}

void BackgroundNotificationService::onNotificationClosed(uint id, uint)
{
    // Applies whatever the reason for closing, which keeps the map from growing with every
    // notification. Removing an unknown id has no effect.
    m_userInfo.remove(id);
}

} // namespace corvane
