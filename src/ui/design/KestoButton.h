#pragma once

#include "ui/design/ButtonStyle.h"
#include "ui/design/ShortcutBadge.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>

namespace corvane::design {

class AnimatedValue;

enum class KestoIconSymbolEffect { none, variableColorIterative, pulse, bounce };

// Hover and press feedback shared by the painted buttons.
class HoverButtonBase : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HoverButtonBase(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    qreal hoverProgress() const;
    qreal pressProgress() const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    virtual bool acceptsHover() const { return isEnabled(); }
    virtual void hoverChanged() { }
    // Press feedback: shows over `Timing::pressMs` either way by default.
    virtual void pressChanged(bool down);
    void setHovered(bool hovered, bool animated = true);

    AnimatedValue *m_hover;
    AnimatedValue *m_press;

private:
    bool m_hovered = false;
};

// The design system's push button in the filled or toolbar look, with an optional spinner,
// icon effect, shortcut badge and trailing badge.
class KestoButton : public HoverButtonBase
{
    Q_OBJECT
public:
    explicit KestoButton(QWidget *parent = nullptr);
    KestoButton(const QString &icon, const QString &title, const KestoButtonStyle &style,
                QWidget *parent = nullptr);

    QString iconName() const { return m_icon; }
    void setIconName(const QString &icon);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    const KestoButtonStyle &style() const { return m_style; }
    void setStyle(const KestoButtonStyle &style);
    // Raw value of the application action whose current combination the badge shows.
    QString shortcut() const { return m_shortcut; }
    void setShortcut(const QString &action);
    void setShortcut(KeyboardShortcutAction action) { setShortcut(rawValue(action)); }
    // Display text of a fixed combination, shown when no action is set.
    QString staticShortcut() const { return m_staticShortcut; }
    void setStaticShortcut(const QString &comboText);
    void setStaticShortcut(const KeyCombo &combo) { setStaticShortcut(ShortcutDisplay::comboText(combo)); }
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    QString trailingBadge() const { return m_trailingBadge; }
    void setTrailingBadge(const QString &text);
    void setHelp(const QString &help) { setToolTip(help); }
    KestoIconSymbolEffect iconSymbolEffect() const { return m_effect; }
    void setIconSymbolEffect(KestoIconSymbolEffect effect);
    bool iconAnimating() const { return m_iconAnimating; }
    void setIconAnimating(bool animating);

    // Toolbar look: a pill (title or spinner) rather than a square.
    bool flexibleWidth() const;
    ShortcutBadge *shortcutBadge() const { return m_badge; }
    int bounceCount() const { return m_bounceCount; }
    bool isIconEffectRunning() const;
    qreal iconPointSize() const;
    QFont titleFont() const;
    QRectF iconRect() const { return m_iconRect; }
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Item {
        enum Kind { icon, title, badge, trailing } kind;
        QSizeF size;
    };
    QList<Item> contentItems() const;
    QSizeF contentSize() const;
    void relayout();
    void rebuildBadge();
    void updateEffect();
    void updateSizePolicy();
    qreal iconBase() const;

    QString m_icon;
    QString m_title;
    KestoButtonStyle m_style;
    QString m_shortcut;
    QString m_staticShortcut;
    bool m_loading = false;
    QString m_trailingBadge;
    KestoIconSymbolEffect m_effect = KestoIconSymbolEffect::none;
    bool m_iconAnimating = false;
    int m_bounceCount = 0;

    QPointer<ShortcutBadge> m_badge;
    QVariantAnimation m_spinner;
    QVariantAnimation m_effectAnimation;
    QRectF m_iconRect;
    QRectF m_titleRect;
    QRectF m_trailingRect;
};

} // namespace corvane::design
