#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>

namespace corvane {

class Clock;

// System notifications for chats that no chat view shows: a finished turn, a question and a
// permission request. They go to the desktop's org.freedesktop.Notifications service on the
// session bus; notifications are allowed when that service answers. Clicking one hands its user
// information ("chatId") back through notificationActivated so the window can open that chat.
// Main thread only.
class BackgroundNotificationService : public QObject
{
    Q_OBJECT
public:
    static constexpr char serviceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";

    // Asks for authorisation at once (whether the notification service answers).
    explicit BackgroundNotificationService(QDBusConnection connection, Clock *clock = nullptr,
                                           QObject *parent = nullptr);
    ~BackgroundNotificationService() override;

    // Created on first use, on the session bus.
    static BackgroundNotificationService &shared();
    // Tests and the shell put their own in place (null restores the default).
    static void setShared(BackgroundNotificationService *service);

    // Whether a chat view shows the chat; the shell connects this to the session registry.
    // Unset: no chat counts as shown.
    void setChatActiveCheck(std::function<bool(const QUuid &)> check) { m_isChatActive = std::move(check); }

    bool isAuthorized() const { return m_isAuthorized; }
    // Asks the desktop again whether its notification service answers; the answer comes through
    // authorizationAnswered.
    void requestAuthorization();
    bool serverRendersMarkup() const { return m_bodyMarkup; }

    void sendCompletionNotification(const QString &chatName, const QUuid &chatId);
    void sendQuestionNotification(const QString &chatName, const QUuid &chatId, const QString &question);
    void sendPermissionNotification(const QString &chatName, const QUuid &chatId, const QString &toolName);

    // "<prefix><UUID>-<seconds since 1970>", unique per send through the time part.
    static QString notificationIdentifier(const QString &prefix, const QUuid &chatId,
                                          double secondsSinceEpoch);

Q_SIGNALS:
    void authorizationAnswered(bool granted);
    // The user clicked a notification of ours; userInfo holds "chatId" (uppercase UUID text).
    void notificationActivated(const QVariantMap &userInfo);
    // For tests and logs: a request went out under this identifier.
    void notificationRequested(const QString &identifier);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Kind {
        const char *prefix;
        const char *failurePrefix;
    };
    void send(const Kind &kind, const QUuid &chatId, const QString &title, const QString &body);

    QDBusConnection m_connection;
    Clock *m_clock;
    std::function<bool(const QUuid &)> m_isChatActive;
    bool m_isAuthorized = false;
    bool m_bodyMarkup = false;
    QHash<uint, QVariantMap> m_userInfo; // by the server's notification id
};

} // namespace corvane
