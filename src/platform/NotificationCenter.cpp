/*
 * Delivers named notifications to registered handlers on the application's thread. addObserver()
 * returns a token whose id names the registration, and resetting or destroying that token removes
 * it. Tokens and queued posts hold only a weak pointer to m_self, so both become harmless once the
 * center is gone. m_mutex guards the observer list but is released while handlers run.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace corvane {

ObserverToken::ObserverToken(std::weak_ptr<NotificationCenter *> center, quint64 id)
    : m_center(std::move(center))
    , m_id(id)
{
}

// The source's id becomes 0, the mark of an empty token, so its destructor leaves the moved
// registration alone.
ObserverToken::ObserverToken(ObserverToken &&other) noexcept
    : m_center(std::move(other.m_center))
    , m_id(std::exchange(other.m_id, 0))
{
}

ObserverToken &ObserverToken::operator=(ObserverToken &&other) noexcept
{
    if (this != &other) {
        // Ends the registration held so far; overwriting its id would leave nothing able to remove
        // it.
        reset();
        m_center = std::move(other.m_center);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    reset();
}

void ObserverToken::reset()
{
    if (m_id == 0)
        return;
    if (auto center = m_center.lock())
        (*center)->removeObserver(m_id);
    m_id = 0;
    m_center.reset();
}

bool ObserverToken::isActive() const
{
    // Tells whether token and center still exist; a receiver that has died does not make this
    // false.
    return m_id != 0 && !m_center.expired();
}

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
    , m_self(std::make_shared<NotificationCenter *>(this))
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::shared()
{
    // Never deleted, so tokens held by static objects can still reach it during exit.
    static NotificationCenter *center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no thread to queue to, and the handlers run on the
    // caller's.
    if (app && QThread::currentThread() != app->thread()) {
        std::weak_ptr<NotificationCenter *> weak = m_self;
        QMetaObject::invokeMethod(
            app,
            [weak, name, userInfo] {
                if (auto self = weak.lock())
                    (*self)->deliver(name, userInfo);
            },
            Qt::QueuedConnection);
        return;
    }
    deliver(name, userInfo);
}

ObserverToken NotificationCenter::addObserver(const QString &name, QObject *receiver, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const quint64 id = m_nextId++;
    // The separate flag is needed because a QPointer is null both when no receiver was given and
    // when the receiver has died. Ids start at 1, leaving 0 for empty tokens.
    m_observers.push_back(Observer{id, name, QPointer<QObject>(receiver), receiver != nullptr,
                                   std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(m_self, id);
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Observer &o : m_observers)
        if (o.name == name && (!o.hasReceiver || o.receiver))
            ++n;
    return n;
}

void NotificationCenter::removeObserver(quint64 id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const Observer &o) { return o.id == id; });
}

void NotificationCenter::deliver(const QString &name, const QVariantMap &userInfo)
{
    // Snapshot first: handlers may add or remove observers while we deliver.
    std::vector<std::pair<quint64, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_observers, [](const Observer &o) { return o.hasReceiver && !o.receiver; });
        for (const Observer &o : m_observers)
            if (o.name == name)
                targets.emplace_back(o.id, o.handler);
    }
    for (auto &[id, handler] : targets) {
        // An earlier handler may have removed this observer. If A and B are in the snapshot and A
        // resets B's token, B is skipped; an observer A adds waits for the next post. The lock
        // ends before the call, since a handler using the center would otherwise block on the same
        // mutex.
        bool stillRegistered = false;
        {
            std::lock_guard lock(m_mutex);
            for (const Observer &o : m_observers)
                if (o.id == id && (!o.hasReceiver || o.receiver))
                    stillRegistered = true;
        }
        if (stillRegistered)
            (*handler)(name, userInfo);
    }
}

} // namespace corvane
