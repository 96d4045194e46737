#pragma once

#include "ui/onboarding/OnboardingStages.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane {

class OnboardingChecklistViewModel;

// The application's side of the onboarding: told once the user has gone through every stage.
class OnboardingWindowControllerDelegate
{
public:
    virtual ~OnboardingWindowControllerDelegate() = default;
    virtual void onboardingDidComplete() = 0;
};

// What the stages ask of their window.
class OnboardingViewControllerDelegate
{
public:
    virtual ~OnboardingViewControllerDelegate() = default;
    // Grows the window to its full size about its centre, then calls `completion`.
    virtual void expandWindow(std::function<void()> completion) = 0;
    virtual void onboardingViewControllerDidFinish() = 0;
};

// Walks through the stages (splash, checklist, hello), cross-fading between them, on the window's
// rounded background; dragging the background moves the window.
class OnboardingViewController
    : public QWidget
    , public SplashStageViewDelegate
    , public HelloStageViewDelegate
{
    Q_OBJECT
public:
    enum class Stage { splash, checklist, hello };
    using ModelFactory = std::function<std::unique_ptr<OnboardingChecklistViewModel>()>;

    OnboardingViewController(OnboardingViewControllerDelegate *delegate, OnboardingTimings timings,
                             ModelFactory modelFactory, QWidget *parent = nullptr);

    void setModelFactory(ModelFactory factory) { m_modelFactory = std::move(factory); }
    Stage currentStage() const { return m_stage; }
    QWidget *currentStageView() const { return m_stageView; }
    // Moves on from the current stage, once per stage.
    void advance();
    void showStage(Stage stage, bool animated);

    void splashStageViewDidFinish() override { advance(); }
    void helloStageViewDidFinish() override { advance(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeStageView(Stage stage);

    OnboardingViewControllerDelegate *m_delegate;
    OnboardingTimings m_timings;
    ModelFactory m_modelFactory;
    Stage m_stage = Stage::splash;
    QPointer<QWidget> m_stageView;
    int m_advancedFrom = -1; // the last stage moved on from
};

// The onboarding window: frameless with rounded corners, 300 × 500 for the splash, grown about its
// centre to 800 × 500 for the rest. Closing it before the end (Alt+F4) quits the application.
class OnboardingWindowController
    : public QObject
    , public OnboardingViewControllerDelegate
{
    Q_OBJECT
public:
    static constexpr QSize splashSize { 300, 500 };
    static constexpr QSize fullSize { 800, 500 };
    static constexpr int cornerRadius = 16;

    explicit OnboardingWindowController(OnboardingTimings timings = {},
                                        OnboardingViewController::ModelFactory modelFactory = {});
    ~OnboardingWindowController() override;

    QWidget *window() const { return m_window; }
    OnboardingViewController *viewController() const { return m_viewController; }
    void setOnboardingDelegate(OnboardingWindowControllerDelegate *delegate) { m_delegate = delegate; }
    // Called when the window is closed before the flow has finished; the default quits.
    void setClosedEarlyHandler(std::function<void()> handler) { m_closedEarly = std::move(handler); }
    // Closes the window once the flow is finished (no early-close handling).
    void close();

    void showWindow();
    void expandWindow(std::function<void()> completion) override;
    void onboardingViewControllerDidFinish() override;

    // Where the window goes when it grows: the same centre, full size.
    static QRect expandedFrame(const QRect &frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OnboardingTimings m_timings;
    QPointer<QWidget> m_window;
    OnboardingViewController *m_viewController = nullptr;
    OnboardingWindowControllerDelegate *m_delegate = nullptr;
    std::function<void()> m_closedEarly;
    bool m_finishing = false;
};

} // namespace corvane
