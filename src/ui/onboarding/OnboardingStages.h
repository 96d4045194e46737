#pragma once

#include "ui/design/ColourGlow.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace corvane {

// How long each step of the onboarding's motion takes; all zero in tests.
struct OnboardingTimings {
    // Splash.
    int collapseDelayMs = 2000;
    int collapseMs = 700;
    int gridFadeMs = 400;
    int logoDelayMs = 400;
    int logoFadeMs = 400;
    int textFadeMs = 350;
    // Window and stages.
    int expandMs = 500;
    int crossFadeMs = 350;
    int checklistDelayMs = 150;
    // Hello.
    int glowDelayMs = 200;
    int glowScaleMs = 1200;
    int glowFadeMs = 800;
    int strokesDelayMs = 700;
    int firstStrokeMs = 800;
    int strokeMs = 2000;
    int buttonDelayMs = 800;
    int buttonFadeMs = 500;
    int holdMs = 2000;
    int strokesFadeMs = 800;
    int restartMs = 500;

    static OnboardingTimings standard() { return {}; }
    static OnboardingTimings immediate();
};

namespace onboarding {
// Runs `step` from 0 to 1 over `ms` with `curve`, then `done`; with no duration, at once and
// `done` on a later turn, as after a real animation. Bound to `owner`'s life.
void animate(QObject *owner, int ms, QEasingCurve::Type curve, std::function<void(qreal)> step,
             std::function<void()> done = {});
// Calls `action` after `ms` while `owner` lives.
void after(QObject *owner, int ms, std::function<void()> action);
} // namespace onboarding

// Told when the splash's "Get Started" is pressed.
class SplashStageViewDelegate
{
public:
    virtual ~SplashStageViewDelegate() = default;
    virtual void splashStageViewDidFinish() = 0;
};

// The first stage: a colour gradient over the whole window shrinks into a rounded square behind the
// logo, a faint grid appears on it, then the logo, the name and "Get Started" fade in.
class SplashStageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal iconSize = 150;
    static constexpr qreal iconCornerRadius = 32;
    static constexpr qreal overflow = 50;
    static constexpr qreal logoSize = 112;
    static constexpr qreal iconLift = 40; // the square's centre above the view's

    explicit SplashStageView(SplashStageViewDelegate *delegate, OnboardingTimings timings = {},
                             QWidget *parent = nullptr);

    // The gradient's frame: beyond the view's edges at 0, the centred square at 1.
    QRectF gradientFrame() const;
    qreal collapse() const { return m_collapse; }
    qreal gridOpacity() const { return m_grid; }
    qreal logoOpacity() const { return m_logo; }
    qreal textOpacity() const { return m_text; }
    bool hasStarted() const { return m_started; }
    QLabel *nameLabel() const { return m_name; }
    // Where the sequence ends: the square, its grid, the logo, the name and the button (pictures).
    void showEndState();
    QPushButton *getStartedButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void fadeIn();
    void setTextOpacity(qreal opacity);
    void layoutContent();

    SplashStageViewDelegate *m_delegate;
    OnboardingTimings m_timings;
    QLabel *m_name = nullptr;
    QPushButton *m_button = nullptr;
    qreal m_collapse = 0;
    qreal m_grid = 0;
    qreal m_logo = 0;
    qreal m_text = 0;
    bool m_started = false;
};

// The strokes of the handwritten greeting, in the file's order, with their common bounds (without the
// curves' control points).
struct HelloStrokeData {
    std::vector<QPainterPath> strokes;
    QRectF bounds;

    // Reads the stroke file; none when it cannot be read or holds no usable, drawable strokes.
    static std::optional<HelloStrokeData> load(const QString &path
                                               = QStringLiteral(":/onboarding/HelloText.json"));
    static std::optional<HelloStrokeData> parse(const QByteArray &json);
};

// Told when the hello stage's button is pressed.
class HelloStageViewDelegate
{
public:
    virtual ~HelloStageViewDelegate() = default;
    virtual void helloStageViewDidFinish() = 0;
};

// The last stage: the colour glow swells in on black, "hello" is written over it stroke by stroke,
// held, faded out and written again while the stage is shown; "Get Started" fades in under it after
// the first complete drawing.
class HelloStageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal drawingWidth = 300;
    static constexpr qreal drawingLift = 15;
    static constexpr qreal lineWidth = 7;

    explicit HelloStageView(HelloStageViewDelegate *delegate, OnboardingTimings timings = {},
                            QWidget *parent = nullptr);
    ~HelloStageView() override;

    void setStrokeFile(const QString &path) { m_strokeFile = path; }
    bool isAnimating() const { return m_animating; }
    bool isGlowing() const { return m_glow.isBuilt(); }
    bool hasShownButton() const { return m_hasShownButton; }
    int strokeCount() const { return int(m_strokes.size()); }
    int currentStrokeIndex() const { return m_currentStroke; }
    int cyclesStarted() const { return m_cycles; }
    qreal buttonOpacity() const { return m_buttonOpacity; }
    QPushButton *continueButton() const { return m_button; }
    // The drawing's frame in view coordinates (empty without a drawing).
    QRectF drawingFrame() const;
    // Holds the glow and the drawing still (pictures of the stage).
    void freezeAt(qreal glowSeconds, qreal drawnFraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupGlow();
    void startStrokeAnimation();
    void animateNextStroke();
    void showContinueButton();
    void fadeOutStrokes();
    void stopAnimation();
    void updateButtonAppearance();

    HelloStageViewDelegate *m_delegate;
    OnboardingTimings m_timings;
    QString m_strokeFile = QStringLiteral(":/onboarding/HelloText.json");
    QPushButton *m_button = nullptr;
    design::ColourGlow m_glow;
    QTimer *m_frameTimer = nullptr;
    QElapsedTimer m_glowClock;
    qreal m_frozenGlow = -1;
    // The drawing: paths in view coordinates relative to its frame, and how much of each is drawn.
    std::vector<QPainterPath> m_strokes;
    std::vector<qreal> m_drawn;
    QSizeF m_drawingSize;
    qreal m_drawingOpacity = 1;
    int m_currentStroke = 0;
    int m_cycles = 0;
    int m_generation = 0; // a stop or a new cycle drops what an older one scheduled
    bool m_animating = false;
    bool m_hasShownButton = false;
    bool m_hovered = false;
    qreal m_buttonOpacity = 0;
};

} // namespace corvane
