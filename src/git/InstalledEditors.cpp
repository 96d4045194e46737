/*
 * Keeps the last detected editor list and renews it on a worker thread when it is older than
 * maxAgeMs. refreshIfStale() sets m_detecting so that calls made meanwhile start no second run,
 * and detect() clears it when the answer arrives.
 */
#include "git/InstalledEditors.h"

#include "platform/Clock.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

InstalledEditors::InstalledEditors(Detector detector, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_detector(std::move(detector))
    , m_clock(clock)
{
}

InstalledEditors &InstalledEditors::shared()
{
    // Never destroyed: a detection may still be running when the process ends.
    static auto *instance = new InstalledEditors(&IDE::detectInstalledNow, Clock::system());
    return *instance;
}

void InstalledEditors::refreshIfStale()
{
    if (m_detecting)
        return;
    if (m_answeredAtMs && m_clock.monotonicMs() - *m_answeredAtMs < maxAgeMs)
        return;
    m_detecting = true;
    detect(QPointer<InstalledEditors>(this), m_detector);
}

QCoro::Task<> InstalledEditors::detect(QPointer<InstalledEditors> self, Detector detector)
{
    QFuture<QList<IDE>> detecting = QtConcurrent::run(std::move(detector));
    const QList<IDE> found = co_await detecting;
    if (!self)
        co_return;
    // An unchanged answer still renews the time stamp, which puts off the next detection, but
    // emits no changed().
    self->m_detecting = false;
    self->m_answeredAtMs = self->m_clock.monotonicMs();
    if (found == self->m_known)
        co_return;
    self->m_known = found;
    Q_EMIT self->changed();
}

} // namespace corvane
