/*
 * Turns drag deltas into a rubber-banded offset and steps a damped spring on a repeating timer
 * towards a target. A drag starts with beginDrag, which stops the spring and fixes the offset the
 * deltas add to.
 */
#include "ui/transcript/ChatSwipeRevealState.h"

#include <cmath>

namespace corvane::transcript {

namespace {
constexpr qint64 kTickMs = 17; // 1/60 s to the nearest millisecond
constexpr qreal kRestSpeed = 0.5;
constexpr qreal kRestDistance = 0.5;
constexpr qreal kRubberFactor = 0.55;
} // namespace

ChatSwipeRevealState::ChatSwipeRevealState(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : &Clock::system())
{
}

ChatSwipeRevealState::~ChatSwipeRevealState()
{
    stopSpring();
}

void ChatSwipeRevealState::beginDrag()
{
    stopSpring();
    m_dragStartOffset = m_offset;
    m_totalDragDelta = 0;
}

qreal ChatSwipeRevealState::rubberBand(qreal raw)
{
    if (raw <= 0)
        return 0;
    if (raw <= revealWidth)
        return raw;
    // The excess is squeezed: raw 120 gives 60 + 60 * (1 - 1 / 1.55), about 81.3, and the result
    // stays below twice the width.
    return revealWidth + revealWidth * (1 - 1 / (1 + kRubberFactor * (raw - revealWidth) / revealWidth));
}

void ChatSwipeRevealState::applyDrag(qreal delta)
{
    m_totalDragDelta += delta;
    setOffset(rubberBand(m_dragStartOffset + m_totalDragDelta));
}

void ChatSwipeRevealState::animateOffset(qreal target)
{
    stopSpring();
    m_springTimer = m_clock->schedule(kTickMs, this, [this, target] { tick(target); }, true);
}

void ChatSwipeRevealState::stopSpring()
{
    m_springTimer.reset();
    m_springVelocity = 0;
}

void ChatSwipeRevealState::tick(qreal target)
{
    const qreal d = m_offset - target;
    const qreal a = -stiffness * d - damping * m_springVelocity;
    // Speed changes before the offset: from 60 at rest towards 0, the first tick gives -220, then
    // 56.33.
    m_springVelocity += a * step;
    setOffset(m_offset + m_springVelocity * step);
    // Both must be small, since a fast spring also passes through its target.
    if (std::abs(m_springVelocity) < kRestSpeed && std::abs(d) < kRestDistance) {
        setOffset(target);
        stopSpring();
    }
}

void ChatSwipeRevealState::setOffset(qreal offset)
{
    m_offset = offset;
    Q_EMIT offsetChanged(offset);
}

} // namespace corvane::transcript
