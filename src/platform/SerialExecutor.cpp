/*
 * Runs jobs one after another on a single-thread pool, and hands functions to the application's
 * thread through its event loop.
 */
#include "platform/SerialExecutor.h"

#include <QCoreApplication>
#include <QThread>

namespace corvane {

SerialExecutor::SerialExecutor(QString label)
    : m_label(std::move(label))
{
    m_pool.setMaxThreadCount(1);
    // The worker never expires, so all jobs share one thread.
    m_pool.setExpiryTimeout(-1);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
}

void SerialExecutor::post(std::function<void()> job)
{
    m_pool.start(std::move(job));
}

void SerialExecutor::waitForIdle()
{
    m_pool.waitForDone();
}

void runOnMainThread(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object `fn` runs on the caller's thread.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace corvane
