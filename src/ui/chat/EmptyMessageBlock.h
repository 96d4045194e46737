#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane::ui {

class RenderObserver;

// The centred three-line block of the empty states: a large symbol, a title and a subtitle, 16
// points apart, with an optional control below. Font sizes follow the text-size scale.
class EmptyMessageBlock : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal symbolBase = 48;
    static constexpr qreal titleBase = 20;
    static constexpr qreal subtitleBase = 13;
    static constexpr int spacing = 16;

    EmptyMessageBlock(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    // Placed below the subtitle with `topPadding` points above it.
    void addControl(QWidget *control, int topPadding);

    QString title() const;
    QString subtitle() const;
    // The sizes in points at the current scale.
    qreal symbolPointSize() const { return m_symbolSize; }
    qreal titlePointSize() const { return m_titleSize; }
    qreal subtitlePointSize() const { return m_subtitleSize; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *symbolLabel() const { return m_symbol; }

private:
    void render();

    QVBoxLayout *m_layout;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_subtitle;
    RenderObserver *m_observer;
    qreal m_symbolSize = 0;
    qreal m_titleSize = 0;
    qreal m_subtitleSize = 0;
};

} // namespace corvane::ui
