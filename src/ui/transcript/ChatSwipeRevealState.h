#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <memory>

namespace corvane::transcript {

// How far the transcript's rows are slid left to uncover their time stamps: a drag with a rubber
// band past the badge width, and a spring that brings the offset to a target.
class ChatSwipeRevealState : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal revealWidth = 60;
    static constexpr qreal stiffness = 220;
    static constexpr qreal damping = 24;
    static constexpr qreal step = 1.0 / 60;

    // `clock` drives the spring (the real one when null); it must outlive the state.
    explicit ChatSwipeRevealState(Clock *clock = nullptr, QObject *parent = nullptr);
    ~ChatSwipeRevealState() override;

    qreal offset() const { return m_offset; }
    qreal springVelocity() const { return m_springVelocity; }
    bool isSpringing() const { return m_springTimer != nullptr; }

    void beginDrag();
    // Positive deltas reveal more.
    void applyDrag(qreal delta);
    // From the current offset at rest; 60 ticks a second.
    void animateOffset(qreal target);
    void stopSpring();

    static qreal rubberBand(qreal raw);
    // Takes effect with the next spring.
    void setClock(Clock *clock) { m_clock = clock ? clock : &Clock::system(); }

Q_SIGNALS:
    void offsetChanged(qreal offset);

private:
    void tick(qreal target);
    void setOffset(qreal offset);

    Clock *m_clock;
    qreal m_offset = 0;
    qreal m_dragStartOffset = 0;
    qreal m_totalDragDelta = 0;
    qreal m_springVelocity = 0;
    std::unique_ptr<TimerHandle> m_springTimer;
};

} // namespace corvane::transcript
