#pragma once

#include "ui/design/ButtonStyle.h"

#include <QColor>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace corvane::design {

enum class KestoPickerWidth { wrap, fill };

// Look of a picker: the button looks plus how wide it is laid out.
struct KestoPickerStyle {
    KestoButtonStyle::Kind kind = KestoButtonStyle::Kind::toolbar;
    FilledTone tone;
    HoverButtonSize size = HoverButtonSize::regular;
    ToolbarTint tint;
    KestoPickerWidth width = KestoPickerWidth::wrap;

    static KestoPickerStyle filled(FilledTone tone, KestoPickerWidth width = KestoPickerWidth::wrap)
    {
        KestoPickerStyle s;
        s.kind = KestoButtonStyle::Kind::filled;
        s.tone = tone;
        s.width = width;
        return s;
    }
    static KestoPickerStyle toolbar(HoverButtonSize size = HoverButtonSize::regular,
                                    ToolbarTint tint = ToolbarTint::primary(),
                                    KestoPickerWidth width = KestoPickerWidth::wrap)
    {
        KestoPickerStyle s;
        s.size = size;
        s.tint = tint;
        s.width = width;
        return s;
    }
    bool isFilled() const { return kind == KestoButtonStyle::Kind::filled; }
};

// Pop-up picker: shows the current choice (icon, title, up-down chevron) and on press builds a
// menu of its rows with the current one checked. Reports the chosen row by index.
class KestoPickerView : public QWidget
{
    Q_OBJECT
public:
    struct Item {
        QString title;
        QString icon; // symbol name, else an asset image name
        std::optional<double> iconVariableValue;
        std::optional<QColor> iconTint;
        bool isEnabled = true;
        QString toolTip;
    };
    enum class IconCornerStyle { plain, squircle };
    using Style = KestoPickerStyle;

    explicit KestoPickerView(QWidget *parent = nullptr);

    QList<Item> items() const { return m_items; }
    void setItems(const QList<Item> &items);
    QSet<int> dividerIndices() const { return m_dividers; }
    void setDividerIndices(const QSet<int> &indices) { m_dividers = indices; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    std::optional<QString> displayTitle() const { return m_displayTitle; }
    void setDisplayTitle(const std::optional<QString> &title);
    std::optional<QString> placeholder() const { return m_placeholder; }
    void setPlaceholder(const std::optional<QString> &text);
    QString leadingIcon() const { return m_leadingIcon; }
    void setLeadingIcon(const QString &icon);
    bool showsSelectedIcon() const { return m_showsSelectedIcon; }
    void setShowsSelectedIcon(bool on);
    IconCornerStyle iconCornerStyle() const { return m_cornerStyle; }
    void setIconCornerStyle(IconCornerStyle style);
    const Style &pickerStyle() const { return m_style; }
    void setPickerStyle(const Style &style);

    // What the control currently shows.
    QString titleText() const { return m_title; }
    bool isLeadingIconVisible() const { return !m_shownIcon.isEmpty(); }
    QString shownIconName() const { return m_shownIcon; }
    QColor titleColor() const;
    // Colour the shown icon is drawn in (its row's own tint, else the content colour).
    QColor shownIconColor() const;
    // Fill level of the shown icon (its row's variable value), if any.
    std::optional<double> shownIconVariableValue() const { return m_shownIconVariableValue; }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    QColor currentFill() const;

    // The menu for the current rows (the caller owns it); showMenu() pops it up below the control.
    QMenu *buildMenu();
    void showMenu();
    void menuItemSelected(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(int index);
    // Emitted with the menu just before it opens.
    void menuAboutToOpen(QMenu *menu);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTitle();
    void updateLeadingIcon();
    QColor contentColor() const;
    qreal iconPointSize() const;
    QPixmap iconPixmap(const QString &name, qreal size, const QColor &tint, bool squircle,
                       std::optional<double> variableValue = std::nullopt) const;
    int horizontalInset() const;

    QList<Item> m_items;
    QSet<int> m_dividers;
    int m_selectedIndex = -1;
    std::optional<QString> m_displayTitle;
    std::optional<QString> m_placeholder;
    QString m_leadingIcon;
    bool m_showsSelectedIcon = false;
    IconCornerStyle m_cornerStyle = IconCornerStyle::plain;
    Style m_style;
    QString m_title;
    QString m_shownIcon;
    std::optional<QColor> m_shownIconTint;
    std::optional<double> m_shownIconVariableValue;
    bool m_hovered = false;
    bool m_pressed = false;
};

// Image of a name that is no symbol: an application asset (":/assets/<name>.svg" or ".png").
QPixmap assetImage(const QString &name, qreal size, qreal devicePixelRatio);

} // namespace corvane::design
