/*
 * Runs the onboarding window between the delegate's request and its completion. The window
 * controller reports to this object, which passes the completion to the delegate; the delegate
 * then calls closeOnboarding().
 */
#include "app/AppOnboardingPresenter.h"

#include "ui/onboarding/OnboardingChecklistViewModel.h"
#include "ui/profiles/LoginTerminalSheetController.h"

namespace corvane {

AppOnboardingPresenter::AppOnboardingPresenter(OnboardingTimings timings,
                                               OnboardingViewController::ModelFactory checklist)
    : m_timings(timings)
    , m_checklist(std::move(checklist))
{
}

AppOnboardingPresenter::~AppOnboardingPresenter()
{
    // The controller is created without a parent, so it is freed here if it is still open. A
    // cleared QPointer gives null, which delete ignores.
    delete m_controller.data();
}

void AppOnboardingPresenter::showOnboarding(AppDelegate &delegate)
{
    m_delegate = &delegate;
    if (m_controller) {
        m_controller->showWindow();
        return;
    }
    OnboardingViewController::ModelFactory checklist = m_checklist;
    // Created with an empty factory because the default factory needs the controller, to find the
    // window for its terminal sheet. The real factory is set below, before the window is shown.
    const QPointer<OnboardingWindowController> controller = new OnboardingWindowController(m_timings, {});
    if (!checklist)
        checklist = [controller] {
            OnboardingValidator::Hooks hooks = OnboardingValidator::Hooks::system();
            // Installs and sign-ins run in the sign-in terminal sheet over the onboarding window.
            hooks.runInTerminal = [controller](QString title, QString command,
                                               std::optional<QString> tool) -> QCoro::Task<void> {
                // The hook can run after the controller has gone; the QPointer is then null and
                // the sheet gets no parent.
                QWidget *parent = controller ? controller->window() : nullptr;
                auto shown = LoginTerminalSheetController::run(parent, std::move(title), std::move(command),
                                                               std::move(tool));
                co_await std::move(shown);
            };
            return std::make_unique<OnboardingChecklistViewModel>(
                OnboardingChecklistItem::defaultItems(), std::make_shared<OnboardingValidator>(hooks));
        };
    controller->viewController()->setModelFactory(checklist);
    m_controller = controller;
    m_controller->setOnboardingDelegate(this);
    m_controller->showWindow();
}

void AppOnboardingPresenter::onboardingDidComplete()
{
    if (m_delegate)
        m_delegate->onboardingDidComplete();
}

void AppOnboardingPresenter::closeOnboarding()
{
    if (!m_controller)
        return;
    m_controller->close();
    // The call comes from inside the controller's own stage: it goes once that has returned.
    m_controller->deleteLater();
    // deleteLater() leaves the object alive for now, so the pointer is cleared by hand: a second
    // close does nothing, and a later showOnboarding() builds a new window.
    m_controller = nullptr;
}

} // namespace corvane
