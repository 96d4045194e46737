/*
 * Adapts a list of options carrying values to a view that knows only row indices. Apart from the
 * tooltip, each setter stores its argument and lets the view catch up, usually by configure()
 * rebuilding all rows. A choice comes back as an index, is turned into its value through m_values,
 * and is then emitted.
 */
#include "ui/design/KestoPicker.h"

#include <QEvent>
#include <QHBoxLayout>

namespace corvane::design {

KestoPicker::KestoPicker(QWidget *parent)
    : QWidget(parent)
    , m_view(new KestoPickerView(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    connect(m_view, &KestoPickerView::selectionChanged, this, &KestoPicker::viewSelectionChanged);
    configure();
}

void KestoPicker::setItems(const QList<KestoPickerItem> &items)
{
    m_items = items;
    configure();
}

void KestoPicker::setSelection(const QVariant &value)
{
    m_selection = value;
    configure();
}

void KestoPicker::setPickerStyle(const KestoPickerStyle &style)
{
    m_style = style;
    configure();
}

void KestoPicker::setLeadingIcon(const QString &icon)
{
    m_leadingIcon = icon;
    configure();
}

void KestoPicker::setShowsSelectedIcon(bool on)
{
    m_showsSelectedIcon = on;
    configure();
}

void KestoPicker::setDisplayTitle(const std::optional<QString> &title)
{
    m_displayTitle = title;
    configure();
}

void KestoPicker::setPlaceholder(const std::optional<QString> &text)
{
    m_placeholder = text;
    configure();
}

void KestoPicker::setHelp(const QString &help)
{
    m_view->setToolTip(help);
}

void KestoPicker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        m_view->setEnabled(isEnabled());
    QWidget::changeEvent(event);
}

void KestoPicker::configure()
{
    QList<KestoPickerView::Item> rows;
    QSet<int> dividers;
    m_values.clear();
    for (const KestoPickerItem &item : m_items) {
        // A divider takes no row; it is recorded as the index of the row before it. Option,
        // divider, divider, option inserts 0 twice into the set, leaving one separator after row
        // 0.
        if (item.isDivider) {
            // A leading divider is dropped; dividers in a row give one separator.
            if (!rows.isEmpty())
                dividers.insert(int(rows.size()) - 1);
            continue;
        }
        KestoPickerView::Item row;
        row.title = item.title;
        row.icon = item.icon;
        row.iconVariableValue = item.iconVariableValue;
        row.iconTint = item.iconTint;
        rows.append(row);
        // Appended in step with rows, so a row index from the view is also the index of its value
        // here.
        m_values.append(item.value);
    }
    m_view->setItems(rows);
    m_view->setDividerIndices(dividers);
    m_view->setPickerStyle(m_style);
    m_view->setLeadingIcon(m_leadingIcon);
    m_view->setShowsSelectedIcon(m_showsSelectedIcon);
    m_view->setDisplayTitle(m_displayTitle);
    m_view->setPlaceholder(m_placeholder);
    m_view->setEnabled(isEnabled());
    syncSelection();
    setSizePolicy(m_style.width == KestoPickerWidth::fill ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
}

void KestoPicker::viewSelectionChanged(int index)
{
    if (index < 0 || index >= m_values.size())
        return;
    m_selection = m_values[index];
    // Run before the signal so listeners find the view up to date. If rows 0 and 2 hold equal
    // values, choosing row 0 ends with row 2 selected.
    syncSelection();
    Q_EMIT selectionChanged(m_selection);
}

void KestoPicker::syncSelection()
{
    // Values compare as values (enumerations and structures have no useful text); of equal values
    // the later row wins.
    int index = -1;
    // The type check is needed because QVariant can compare across numeric types: int 1 would
    // otherwise match double 1.0. An invalid selection skips the search and leaves -1, meaning no
    // row.
    if (m_selection.isValid())
        for (int i = int(m_values.size()) - 1; i >= 0 && index < 0; --i)
            if (m_values[i].userType() == m_selection.userType() && m_values[i] == m_selection)
                index = i;
    m_view->setSelectedIndex(index);
}

} // namespace corvane::design
