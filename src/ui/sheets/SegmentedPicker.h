#pragma once

#include <QStringList>
#include <QWidget>

namespace corvane::sheets {

// A segmented choice among a few text items, without a label: a rounded track with the chosen
// segment raised. Emits activated() for a click on another segment.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList &items, QWidget *parent = nullptr);

    QStringList items() const { return m_items; }
    int currentIndex() const { return m_current; }
    // Programmatic change; emits nothing.
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStringList m_items;
    int m_current = 0;
};

} // namespace corvane::sheets
