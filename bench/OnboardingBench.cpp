// Building the settings window with its ten panes (target < 100 ms), one frame of the hello stage at
// 800 × 500 (target < 8 ms), and the longest main-thread stretch while the checklist validates its
// eight items against this machine (target < 16 ms).

#include "StretchMeter.h"

#include "ui/onboarding/OnboardingChecklistViewModel.h"
#include "ui/onboarding/OnboardingStages.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

void buildSettingsWindow(benchmark::State &state)
{
    for (auto _ : state) {
        PreferencesWindowController::show();
        // Relies on show() having run, since current() is dereferenced at once. Values 0 to 9 are
        // cast straight to PreferencesTab, so a change in the number of tabs must be matched here.
        for (int tab = 0; tab < 10; ++tab)
            PreferencesWindowController::current()->state().setSelectedTab(PreferencesTab(tab));
        // Still on the clock, so work queued by showing the window and switching tabs counts as
        // building.
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Each pass destroys its window untimed and lets the resulting events run before the next
        // one starts.
        delete PreferencesWindowController::current();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(buildSettingsWindow)->Unit(benchmark::kMillisecond);

void helloFrame(benchmark::State &state)
{
    // View and image are set up once, so the loop times only painting.
    HelloStageView view(nullptr, OnboardingTimings::immediate());
    view.resize(800, 500);
    view.freezeAt(4.0, 0.6);
    QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view.render(&painter);
    }
}
BENCHMARK(helloFrame)->Unit(benchmark::kMillisecond);

void checklistValidation(benchmark::State &state)
{
    double longest = 0;
    for (auto _ : state) {
        OnboardingChecklistViewModel model(OnboardingChecklistItem::defaultItems());
        bench::StretchMeter meter;
        bool done = false;
        // The lambda captures nothing on purpose: the closure dies at the end of this statement,
        // while the coroutine may still be suspended. The references passed as parameters stay
        // valid because the loop below doesn't leave the scope until done is set.
        [](OnboardingChecklistViewModel &m, bool &finished) -> QCoro::Task<void> {
            auto validation = m.validateAll();
            co_await std::move(validation);
            finished = true;
        }(model, done);
        // Returns to the test of done after about 5 ms of events at most.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["longestStretchMs"] = longest;
}
BENCHMARK(checklistValidation)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
