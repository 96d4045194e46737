/*
 * Gives store tests a fresh toy container per test, run on a manual clock, with helpers that build
 * folders and deliver the posted events that carry changes onward.
 */
#pragma once

#include "TestSupport.h"
#include "platform/store/ToySchema.h"

#include "platform/Clock.h"
#include "platform/store/Query.h"

#include <QCoreApplication>

namespace corvane::test {

// A toy store in a temporary folder, main context without autosave.
class StoreFixture : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        store::StoreConfiguration config;
        config.name = QStringLiteral("Toy");
        config.folder = tempPath(QStringLiteral("store"));
        store::ContainerOptions options;
        options.clock = &clock;
        container = store::ModelContainer::open(toy::schema(), config, options);
        container->mainContext().setAutosaveEnabled(false);
    }
    void TearDown() override
    {
        // The container goes before the base class tears down its own part, the reverse of SetUp.
        container.reset();
        CorvaneTest::TearDown();
    }
    store::ModelContext &ctx() { return container->mainContext(); }

    // Ends the turn: merges, query passes and scheduled renders run.
    static void turn()
    {
        // Runs posted events and waits for nothing else.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    static store::Ref<toy::Folder> folder(const QString &title, const QString &status)
    {
        auto f = store::make<toy::Folder>(title);
        f->setStatusRaw(status);
        return f;
    }

    // Declared before the container, which was opened with a pointer to it, so the clock is
    // destroyed later.
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
};

} // namespace corvane::test
