#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace corvane::design {

class AnimatedValue;

// Segmented bar of equally wide icon tabs in a faint rounded track; the selected tab carries an
// accent highlight that slides to the next selection.
class KestoTabBar : public QWidget
{
    Q_OBJECT
public:
    struct TabItem {
        int id = 0;
        QString symbolName;
        QString tooltip;
    };

    explicit KestoTabBar(QWidget *parent = nullptr);

    QList<TabItem> tabs() const { return m_tabs; }
    void setTabs(const QList<TabItem> &tabs);
    // The id of the selected tab (a value matching no tab selects none).
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int id);
    std::optional<int> hoveredIndex() const { return m_hovered; }

    QRectF tabRect(int position) const;
    int positionOf(int id) const; // -1 when no tab has the id
    qreal iconPointSize() const;
    QColor iconColor(int position) const;
    QRectF highlightRect() const; // empty without a selected tab

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Every click, also on the tab already selected.
    void selectedIndexChanged(int id);

protected:
    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int positionAt(const QPointF &point) const;
    void setHovered(std::optional<int> id);

    QList<TabItem> m_tabs;
    int m_selected = 0;
    std::optional<int> m_hovered;
    int m_pressedPosition = -1;
    AnimatedValue *m_highlight; // the highlight's position in tab units
    AnimatedValue *m_hoverFade;
};

} // namespace corvane::design
