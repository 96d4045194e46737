#pragma once

#include "session/WorkspaceServices.h"

#include <QString>

namespace corvane::test {

// A terminal panel that counts how often it was told to stop its terminals.
class FakePanel : public WorkspaceTerminalPanel
{
public:
    int terminated = 0;
    void terminateAllSessions() override { ++terminated; }
};

// A HEAD monitor that records its folder, starts and stops.
class FakeMonitor : public WorkspaceHeadMonitor
{
public:
    QString directory;
    int started = 0;
    int stopped = 0;
    void start() override { ++started; }
    void stop() override { ++stopped; }
};

} // namespace corvane::test
