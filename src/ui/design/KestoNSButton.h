#pragma once

#include "ui/design/KestoButton.h"

#include <optional>

namespace corvane::design {

// The button for views laid out in code (headers, composer, tab bars): the same two looks as
// KestoButton, fixed heights, a hover/press overlay and half opacity when disabled.
class KestoNSButton : public HoverButtonBase
{
    Q_OBJECT
public:
    KestoNSButton(const KestoButtonStyle &style, const QString &iconName, const QString &title,
                  const QString &toolTip = {}, QWidget *parent = nullptr);

    const KestoButtonStyle &kestoStyle() const { return m_style; }
    QString iconName() const { return m_iconName; }
    // Replaces the icon at once; empty text hides it.
    void setIconName(const QString &iconName);
    QString titleString() const { return m_title; }
    bool isIconVisible() const { return !m_iconName.isEmpty(); }
    qreal iconPointSize() const;
    // Overrides the look's content colour (icon and title); none goes back to the look's own.
    void setContentTint(const std::optional<QColor> &tint);
    std::optional<QColor> contentTint() const { return m_contentTint; }
    QColor contentColor() const;
    QColor backgroundColor() const; // fill behind the content in the current state
    QColor overlayColor() const; // filled look: tint over the fill in the current state
    QRectF iconRect() const { return m_iconRect; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void pressChanged(bool down) override;

private:
    QSizeF contentSize() const;
    QFont titleFont() const;
    int fixedHeight() const;

    KestoButtonStyle m_style;
    QString m_iconName;
    QString m_title;
    QRectF m_iconRect;
    std::optional<QColor> m_contentTint;
};

} // namespace corvane::design
