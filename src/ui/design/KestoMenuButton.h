#pragma once

#include "ui/design/ButtonStyle.h"

#include <QToolButton>

class QMenu;

namespace corvane::design {

class AnimatedValue;

// Pull-down menu button in the filled or toolbar look; the menu opens at once on press and has no
// indicator. Disabled, it takes no clicks but keeps its colours.
class KestoMenuButton : public QToolButton
{
    Q_OBJECT
public:
    KestoMenuButton(const QString &icon, const QString &title, const KestoButtonStyle &style,
                    QWidget *parent = nullptr);

    QString iconName() const { return m_icon; }
    QString title() const { return m_title; }
    const KestoButtonStyle &style() const { return m_style; }
    void setHelp(const QString &help) { setToolTip(help); }
    // The button owns the menu (created empty); callers fill it.
    QMenu *contentMenu() const;

    bool isHovered() const { return m_hovered; }
    bool flexibleWidth() const { return !m_title.isEmpty(); }
    qreal iconPointSize() const;
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF contentSize() const;

    QString m_icon;
    QString m_title;
    KestoButtonStyle m_style;
    AnimatedValue *m_hover;
    bool m_hovered = false;
};

} // namespace corvane::design
