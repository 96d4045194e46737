#pragma once

#include "TestSupport.h"

#include "model/ModelContainer.h"
#include "platform/Clock.h"

#include <memory>

namespace corvane::test {

// A real store file in the test's application-support folder, with a manual clock so the main
// context never autosaves behind the test's back.
class ModelStoreTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        open();
    }
    void TearDown() override
    {
        m_container.reset();
        CorvaneTest::TearDown();
    }

    void open()
    {
        store::ContainerOptions options;
        options.clock = &m_clock;
        if (m_storeBusyTimeoutMs > 0)
            options.busyTimeoutMs = m_storeBusyTimeoutMs;
        m_container = openModelContainer(options).container;
    }
    // Closes the store and opens it again from disk.
    void reopen()
    {
        m_container.reset();
        open();
    }
    store::ModelContext &context() { return m_container->mainContext(); }

    ManualClock m_clock;
    // How long a save waits for another program's write lock; set before SetUp (0: the store's own).
    int m_storeBusyTimeoutMs = 0;
    std::shared_ptr<store::ModelContainer> m_container;
};

} // namespace corvane::test
