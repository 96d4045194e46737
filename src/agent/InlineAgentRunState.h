#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>

namespace corvane::agent {

// Used by InlineAgentRunner only. Shared by the exit handler, the time limit and the waiting run; whichever
// finishes first wins.
class InlineAgentRunState : public QObject
{
    Q_OBJECT
public:
    bool finished = false;
    QString answer;
    std::exception_ptr error;
    std::unique_ptr<TimerHandle> limitTimer;
    std::unique_ptr<TimerHandle> killTimer;

    void succeed(const QString &text)
    {
        finished = true;
        answer = text;
        Q_EMIT done();
    }
    void fail(std::exception_ptr failure)
    {
        finished = true;
        error = std::move(failure);
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

} // namespace corvane::agent
