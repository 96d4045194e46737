#pragma once

#include <functional>

class QObject;

namespace corvane {

// How long start-up work waits for a first frame that does not come (a window started hidden or
// on a workspace out of sight).
inline constexpr int firstFrameWaitLimitMs = 3000;

// Runs `work` on the main thread once a window of the application has drawn its first frame (in
// the turn after its first expose); in the next turn when a window is on screen already or the
// application shows no windows at all (not a GUI application); after firstFrameWaitLimitMs at the
// latest. Nothing runs when `context` (of the main thread) is gone first. Start-up work the first frame does
// not need waits here, so that it neither delays that frame nor competes with it for the processor.
void afterFirstFrame(QObject *context, std::function<void()> work);

} // namespace corvane
