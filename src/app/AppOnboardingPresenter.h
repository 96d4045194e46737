#pragma once

#include "app/AppDelegate.h"
#include "ui/onboarding/OnboardingWindowController.h"

#include <QPointer>

#include <functional>

namespace corvane {

// Opens the onboarding window for the application delegate and hands its completion back.
class AppOnboardingPresenter
    : public OnboardingPresenter
    , public OnboardingWindowControllerDelegate
{
public:
    // `checklist`: the checklist's model for each checklist shown; unset, the default items
    // checked against this desktop.
    explicit AppOnboardingPresenter(OnboardingTimings timings = {},
                                    OnboardingViewController::ModelFactory checklist = {});
    ~AppOnboardingPresenter() override;

    void showOnboarding(AppDelegate &delegate) override;
    void closeOnboarding() override;
    void onboardingDidComplete() override;

    OnboardingWindowController *controller() const { return m_controller; }

private:
    OnboardingTimings m_timings;
    OnboardingViewController::ModelFactory m_checklist;
    QPointer<AppDelegate> m_delegate;
    QPointer<OnboardingWindowController> m_controller;
};

} // namespace corvane
