#pragma once

#include "git/IDE.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class Clock;

// The installed editors for the window's menus, detected on a worker and kept. The first need
// starts a detection; until it answers the list is empty, and `changed` tells when it arrives.
// A need after the answer has grown older than `maxAgeMs` starts another in the background, so an
// editor installed while the application runs shows up without a restart. Main thread.
class InstalledEditors : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxAgeMs = 60 * 1000;

    // Runs on a worker.
    using Detector = std::function<QList<IDE>()>;
    InstalledEditors(Detector detector, Clock &clock, QObject *parent = nullptr);

    // The process's folders and the system clock.
    static InstalledEditors &shared();

    const QList<IDE> &known() const { return m_known; }
    bool hasAnswer() const { return m_answeredAtMs.has_value(); }
    bool isDetecting() const { return m_detecting; }

    // Starts a detection when there is no answer yet or it is stale, and none is running.
    void refreshIfStale();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> detect(QPointer<InstalledEditors> self, Detector detector);

    Detector m_detector;
    Clock &m_clock;
    QList<IDE> m_known;
    std::optional<qint64> m_answeredAtMs;
    bool m_detecting = false;
};

} // namespace corvane
