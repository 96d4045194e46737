#pragma once

#include "ui/design/KestoPickerView.h"

#include <QVariant>
#include <QWidget>

namespace corvane::design {

// One entry of a KestoPicker: an option carrying a value, or a divider.
struct KestoPickerItem {
    bool isDivider = false;
    QVariant value;
    QString title;
    QString icon;
    std::optional<double> iconVariableValue;
    std::optional<QColor> iconTint;

    static KestoPickerItem option(const QVariant &value, const QString &title, const QString &icon = {},
                                  std::optional<QColor> tint = std::nullopt)
    {
        return { false, value, title, icon, std::nullopt, tint };
    }
    // An option whose symbol is drawn with a fill level (the priority bars).
    static KestoPickerItem leveled(const QVariant &value, const QString &title, const QString &icon,
                                   double level, std::optional<QColor> tint = std::nullopt)
    {
        return { false, value, title, icon, level, tint };
    }
    static KestoPickerItem divider() { return { true, {}, {}, {}, std::nullopt, std::nullopt }; }
};

// A picker bound to a value: options and dividers become the control's rows, the selection value
// picks the row, and a choice writes the option's value back (selectionChanged).
class KestoPicker : public QWidget
{
    Q_OBJECT
public:
    explicit KestoPicker(QWidget *parent = nullptr);

    void setItems(const QList<KestoPickerItem> &items);
    QList<KestoPickerItem> items() const { return m_items; }
    QVariant selection() const { return m_selection; }
    // Programmatic change of the bound value (does not emit selectionChanged).
    void setSelection(const QVariant &value);
    void setPickerStyle(const KestoPickerStyle &style);
    void setLeadingIcon(const QString &icon);
    void setShowsSelectedIcon(bool on);
    void setDisplayTitle(const std::optional<QString> &title);
    void setPlaceholder(const std::optional<QString> &text);
    void setHelp(const QString &help);

    KestoPickerView *view() const { return m_view; }

Q_SIGNALS:
    void selectionChanged(const QVariant &value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void configure();
    void viewSelectionChanged(int index);
    void syncSelection();

    KestoPickerView *m_view;
    QList<KestoPickerItem> m_items;
    QVariant m_selection;
    QVariantList m_values;
    KestoPickerStyle m_style;
    QString m_leadingIcon;
    bool m_showsSelectedIcon = false;
    std::optional<QString> m_displayTitle;
    std::optional<QString> m_placeholder;
};

} // namespace corvane::design
