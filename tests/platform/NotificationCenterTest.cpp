/*
 * Checks how posted notifications reach observers: by name, until the token or the receiver goes
 * away, and on the main thread even when a worker posts. The token from addObserver() holds the
 * registration, so the tests keep each one in a variable. A post from the main thread calls the
 * handlers before it returns; one from a worker waits for the main event loop.
 */
#include "TestSupport.h"

#include "platform/NotificationCenter.h"

#include <QThread>

using namespace corvane;
using corvane::test::waitUntil;

TEST(NotificationCenter, DeliversToObserversOfThatNameOnly)
{
    NotificationCenter center;
    QObject receiver;
    QStringList seen;
    auto a = center.addObserver("a", &receiver, [&](const QString &n, const QVariantMap &info) {
        seen << n + ":" + info.value("chatId").toString();
    });
    // A stray delivery to this observer would add a second entry to the list.
    auto b = center.addObserver("b", &receiver, [&](const QString &n, const QVariantMap &) { seen << n; });
    center.post("a", {{"chatId", "42"}});
    EXPECT_EQ(seen, QStringList{"a:42"});
}

TEST(NotificationCenter, ObserverGoesAwayWithTokenOrReceiver)
{
    NotificationCenter center;
    int calls = 0;
    {
        QObject receiver;
        auto token = center.addObserver("x", &receiver, [&](auto &&, auto &&) { ++calls; });
        center.post("x");
        EXPECT_EQ(calls, 1);
        token.reset();
        center.post("x");
        EXPECT_EQ(calls, 1);
    }
    ObserverToken kept;
    {
        auto receiver = std::make_unique<QObject>();
        kept = center.addObserver("x", receiver.get(), [&](auto &&, auto &&) { ++calls; });
        receiver.reset(); // dies while the token is still held
    }
    center.post("x");
    EXPECT_EQ(calls, 1);
    // The dead receiver's entry must be gone, not just skipped, although its token is still held.
    EXPECT_EQ(center.observerCount("x"), 0);
}

TEST(NotificationCenter, TokenOutlivingCenterIsHarmless)
{
    ObserverToken token;
    {
        NotificationCenter center;
        // The center dies first here, so the token must notice that and not reach back into it.
        token = center.addObserver("x", nullptr, [](auto &&, auto &&) {});
    }
    EXPECT_FALSE(token.isActive());
    token.reset();
}

TEST(NotificationCenter, HandlerMayRemoveAnotherObserverDuringDelivery)
{
    NotificationCenter center;
    int second = 0;
    ObserverToken t2;
    // The handler holds t2 by reference, as it is filled only on the next line. Expecting 0 relies
    // on this observer, registered first, being called first.
    auto t1 = center.addObserver("x", nullptr, [&](auto &&, auto &&) { t2.reset(); });
    t2 = center.addObserver("x", nullptr, [&](auto &&, auto &&) { ++second; });
    center.post("x");
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, PostFromWorkerThreadLandsOnMainThread)
{
    NotificationCenter center;
    QThread *deliveredOn = nullptr;
    QVariantMap info;
    auto token = center.addObserver("bg", nullptr, [&](const QString &, const QVariantMap &i) {
        deliveredOn = QThread::currentThread();
        info = i;
    });
    QThread *worker = QThread::create([&] { center.post("bg", {{"workingDirectory", "/tmp/x"}}); });
    worker->start();
    // wait() blocks the main thread without turning its event loop, so a queued delivery cannot
    // have run before the next check.
    worker->wait();
    delete worker;
    EXPECT_EQ(deliveredOn, nullptr) << "must not run on the posting thread";
    ASSERT_TRUE(waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(info.value("workingDirectory").toString(), "/tmp/x");
}
