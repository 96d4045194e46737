#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

class NotificationCenter;

// Keeps an observer registered while alive; destroying or resetting it removes the observer.
class ObserverToken
{
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken &&other) noexcept;
    ObserverToken &operator=(ObserverToken &&other) noexcept;
    ObserverToken(const ObserverToken &) = delete;
    ObserverToken &operator=(const ObserverToken &) = delete;
    ~ObserverToken();

    void reset();
    bool isActive() const;

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter *> center, quint64 id);
    std::weak_ptr<NotificationCenter *> m_center;
    quint64 m_id = 0;
};

// Named notifications with a user-info map, delivered on the main thread: synchronously when
// posted there, queued when posted from another thread.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &name, const QVariantMap &userInfo)>;

    explicit NotificationCenter(QObject *parent = nullptr);
    ~NotificationCenter() override;

    static NotificationCenter &shared();

    void post(const QString &name, const QVariantMap &userInfo = {});

    // The handler runs while `receiver` lives (and the token is held); `receiver` may be null.
    [[nodiscard]] ObserverToken addObserver(const QString &name, QObject *receiver, Handler handler);

    int observerCount(const QString &name) const;

private:
    friend class ObserverToken;
    void removeObserver(quint64 id);
    void deliver(const QString &name, const QVariantMap &userInfo);

    struct Observer {
        quint64 id;
        QString name;
        QPointer<QObject> receiver;
        bool hasReceiver;
        std::shared_ptr<Handler> handler;
    };

    mutable std::mutex m_mutex;
    std::vector<Observer> m_observers;
    quint64 m_nextId = 1;
    std::shared_ptr<NotificationCenter *> m_self;
};

} // namespace corvane
