#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QSplitter;
class QVariantAnimation;
class QWidget;

namespace corvane {

// One pane of a window's splitter with its thickness bounds and a collapsed flag. Collapsing
// animates the pane's width to nothing and hides it; expanding brings it back at its last width.
class SplitItem : public QObject
{
    Q_OBJECT
public:
    SplitItem(QSplitter *splitter, QWidget *widget, int minimum, int maximum, bool collapsible,
              QObject *parent = nullptr);

    QWidget *widget() const { return m_widget; }
    int minimumThickness() const { return m_minimum; }
    int maximumThickness() const { return m_maximum; }
    bool isCollapsible() const { return m_collapsible; }
    // The flag takes its new value at once; the width follows over `durationMs`.
    bool isCollapsed() const { return m_collapsed; }
    // `completion` runs when the width has arrived (at once for 0 ms).
    void setCollapsed(bool collapsed, int durationMs, std::function<void()> completion = {});
    bool isAnimating() const;

private:
    int indexInSplitter() const;
    void setThickness(int thickness);
    void finish();

    QPointer<QSplitter> m_splitter;
    QPointer<QWidget> m_widget;
    int m_minimum;
    int m_maximum;
    bool m_collapsible;
    bool m_collapsed = false;
    int m_expandedThickness;
    QVariantAnimation *m_animation;
    std::function<void()> m_completion;
};

} // namespace corvane
