#pragma once

#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QVariantAnimation>

namespace corvane {

namespace design {
class AnimatedValue;
}

// The wide push button: a bar, blue, green while a push has just succeeded, reading "Push" with
// the commits ahead, "Pushing..." with a spinner or "Pushed" with a check mark. It fills a
// little brighter under the pointer.
class PushStatusButton : public design::HoverButtonBase
{
    Q_OBJECT
public:
    static constexpr int colourMs = 300;
    static constexpr qreal radius = 8;
    static constexpr int paddingV = 6;
    static constexpr int spacing = 6;
    static constexpr qreal symbolFont = 14;
    static constexpr qreal titleFont = 12;
    static constexpr qreal countFont = 11;
    static constexpr qreal countOpacity = 0.8;
    static constexpr int spinnerSide = 12;

    explicit PushStatusButton(QWidget *parent = nullptr);

    void setState(bool pushSucceeded, bool isPushing, bool hasUpstream, int aheadCount);
    sourcecontrol::PushLabelState labelState() const { return m_state; }
    QString labelTitle() const { return sourcecontrol::pushLabelTitle(m_state); }
    // The symbol shown; empty while the spinner shows.
    QString symbol() const;
    std::optional<QString> countText() const { return sourcecontrol::pushCountText(m_state, m_ahead); }
    QColor fillColor() const;
    bool isSpinning() const { return m_spinner.state() == QAbstractAnimation::Running; }
    // The symbol (or spinner) grows in from nothing at each change of state; the check mark
    // bounces as it comes.
    bool isSymbolEntering() const { return m_entrance.state() == QAbstractAnimation::Running; }
    qreal symbolScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    sourcecontrol::PushLabelState m_state = sourcecontrol::PushLabelState::idle;
    bool m_hasUpstream = false;
    int m_ahead = 0;
    design::AnimatedValue *m_green;
    QVariantAnimation m_spinner;
    QVariantAnimation m_entrance;
};

} // namespace corvane
