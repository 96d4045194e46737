#pragma once

#include <QtGlobal>

namespace corvane {

// glibc keeps the pages of large blocks freed inside its heap: after a text of megabytes goes,
// the program stays as large as it was. A release trims the heap on a worker thread a little
// later (when the frees that follow the one announced are done), so the window never waits on it.
class FreedMemory
{
public:
    // Asks for one trim `delayMs` from now; asks made before it runs share it. Main thread.
    static void releaseSoon();
    static constexpr int delayMs = 3000;
    // Trims done since start; for tests.
    static int releases();
    // Blocks of this size or more get mappings of their own, which go back to the system when
    // freed. Left to itself glibc raises that bound as large blocks come and go, up to 32 MB, and
    // a worker's large block then stays in its thread's heap, which a trim does not shrink.
    static constexpr size_t ownMappingFrom = 4 * 1024 * 1024;
    // At start, before any thread.
    static void install();
};

} // namespace corvane
