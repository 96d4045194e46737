/*
 * Collapses and expands one pane of a splitter by animating its width. A change records the flag
 * and the target, lets the animation feed widths to the splitter, and ends in finish(), which
 * settles visibility, restores the minimum width and runs the completion. Without animation the
 * same steps run at once. The splitter and the pane are guarded pointers, so calls after their
 * destruction do nothing.
 */
#include "app/SplitItem.h"

#include <QSplitter>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {

SplitItem::SplitItem(QSplitter *splitter, QWidget *widget, int minimum, int maximum, bool collapsible,
                     QObject *parent)
    : QObject(parent)
    , m_splitter(splitter)
    , m_widget(widget)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_collapsible(collapsible)
    , m_expandedThickness(minimum)
    , m_animation(new QVariantAnimation(this))
{
    widget->setMinimumWidth(minimum);
    if (maximum > 0)
        widget->setMaximumWidth(maximum);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setThickness(value.toInt()); });
    connect(m_animation, &QVariantAnimation::finished, this, &SplitItem::finish);
}

bool SplitItem::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

int SplitItem::indexInSplitter() const
{
    return m_splitter ? m_splitter->indexOf(m_widget) : -1;
}

void SplitItem::setThickness(int thickness)
{
    const int index = indexInSplitter();
    if (index < 0)
        return;
    QList<int> sizes = m_splitter->sizes();
    // With sizes 250 and 750 and a new thickness of 100, the difference of 150 goes to the
    // stretching pane, giving 100 and 900; the total stays the same.
    const int delta = sizes[index] - thickness;
    sizes[index] = thickness;
    // The width given up or taken goes to the content pane, the first stretching neighbour.
    for (int i = 0; i < sizes.size(); ++i) {
        if (i != index && m_splitter->widget(i)->sizePolicy().horizontalStretch() > 0) {
            sizes[i] += delta;
            break;
        }
    }
    m_splitter->setSizes(sizes);
}

void SplitItem::setCollapsed(bool collapsed, int durationMs, std::function<void()> completion)
{
    if (!m_widget || !m_splitter)
        return;
    if (collapsed && !m_collapsible)
        return;
    // Stopping part-way emits no finished signal, so the completion of an interrupted change is
    // dropped.
    m_animation->stop();
    m_completion = std::move(completion);
    const int index = indexInSplitter();
    const int current = m_widget->isVisible() || !m_collapsed ? m_splitter->sizes().value(index) : 0;
    // Only a change from expanded to collapsed records the width, so collapsing twice cannot
    // overwrite it with zero.
    if (collapsed && !m_collapsed && current > 0)
        m_expandedThickness = current;
    m_collapsed = collapsed;
    // A maximum of 0 means no upper bound. With bounds of 200 and 400, a remembered 450 expands to
    // 400.
    const int target = collapsed
        ? 0
        : std::clamp(m_expandedThickness, m_minimum, m_maximum > 0 ? m_maximum : QWIDGETSIZE_MAX);
    // The minimum would otherwise keep the pane from shrinking to nothing; finish() puts it back.
    m_widget->setMinimumWidth(0);
    if (!collapsed && m_widget->isHidden()) {
        m_widget->show();
        setThickness(0);
    }
    if (durationMs <= 0 || !m_splitter->isVisible()) {
        setThickness(target);
        finish();
        return;
    }
    m_animation->setDuration(durationMs);
    m_animation->setStartValue(m_widget->isVisible() ? m_splitter->sizes().value(index) : 0);
    m_animation->setEndValue(target);
    m_animation->start();
}

void SplitItem::finish()
{
    if (!m_widget)
        return;
    m_widget->setVisible(!m_collapsed);
    m_widget->setMinimumWidth(m_minimum);
    if (!m_collapsed)
        setThickness(std::clamp(m_expandedThickness, m_minimum, m_maximum > 0 ? m_maximum : QWIDGETSIZE_MAX));
    // Emptied before it is called, so a completion may itself call setCollapsed with a new one.
    if (auto completion = std::exchange(m_completion, {}))
        completion();
}

} // namespace corvane
