#pragma once

#include "services/KeyCombo.h"
#include "services/KeyboardShortcutAction.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane::design {

enum class ShortcutBadgePalette { onFilled, onTransparent };

// Where badges read an action's current key combination as display text ("Ctrl+Shift+T"): by
// default the settings' custom combination, else the action's default.
class ShortcutDisplay
{
public:
    using Resolver = std::function<QString(const QString &action)>;
    // nullptr restores the settings-based resolver.
    static void setResolver(Resolver resolver);
    static QString displayText(const QString &action);
    // A combination as a badge shows it.
    static QString comboText(const KeyCombo &combo);
};

// The small chip that shows a key combination. Bound to an action, it follows
// "shortcutSettingsChanged" while shown; with a fixed combination it never changes.
class ShortcutBadge : public QWidget
{
    Q_OBJECT
public:
    // Shows the current combination of `action` (its raw value).
    ShortcutBadge(const QString &action, ShortcutBadgePalette palette, QWidget *parent = nullptr);
    ShortcutBadge(KeyboardShortcutAction action, ShortcutBadgePalette palette, QWidget *parent = nullptr);
    // Shows `comboText` for the badge's life.
    static ShortcutBadge *fixed(const QString &comboText, ShortcutBadgePalette palette,
                                QWidget *parent = nullptr);
    static ShortcutBadge *fixed(const KeyCombo &combo, ShortcutBadgePalette palette,
                                QWidget *parent = nullptr);
    ~ShortcutBadge() override;

    QString action() const { return m_action; }
    QString text() const { return m_text; }
    ShortcutBadgePalette badgePalette() const { return m_palette; }
    bool isObserving() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Size and drawing of a chip, shared with controls that paint it inline.
    static QSize chipSize(const QString &text);
    static void paintChip(QPainter &painter, const QRectF &rect, const QString &text,
                          ShortcutBadgePalette palette, const QPalette &widgetPalette);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ShortcutBadge(ShortcutBadgePalette palette, QWidget *parent);
    void refresh();
    void setText(const QString &text);

    QString m_action;
    QString m_text;
    ShortcutBadgePalette m_palette;
    std::shared_ptr<void> m_observer;
};

} // namespace corvane::design
