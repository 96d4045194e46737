#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace corvane {

namespace design {
class PulsingStopButton;
}

// The round badge that asks an agent tool for a commit message: three stars on a circle of
// orange, pink, purple and blue.
class GenerateBadgeButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int side = 24;
    static constexpr qreal symbolFont = 12; // scaled

    explicit GenerateBadgeButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The generate badge and the pulsing stop button in one place: one shrinks and fades into the
// other when generation starts or stops, with a springy curve.
class GenerateControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int springMs = 350;

    explicit GenerateControl(QWidget *parent = nullptr);

    void setGenerating(bool generating);
    bool isGenerating() const { return m_generating; }
    // 0 shows a change at once (tests).
    void setAnimationDuration(int ms) { m_duration = ms; }

    GenerateBadgeButton *generateButton() const { return m_generate; }
    design::PulsingStopButton *stopButton() const { return m_stop; }
    QSize sizeHint() const override { return { GenerateBadgeButton::side, GenerateBadgeButton::side }; }

signals:
    void generateClicked();
    void stopClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(qreal progress);

    GenerateBadgeButton *m_generate;
    design::PulsingStopButton *m_stop;
    QVariantAnimation m_spring;
    qreal m_progress = 0;
    bool m_generating = false;
    int m_duration = springMs;
};

} // namespace corvane
