#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

namespace corvane::design {

// Places its items left to right at their ideal sizes and starts a new line when the next one
// would not fit; `spacing` is the gap between neighbours and between lines.
class FlowLayout : public QLayout
{
public:
    struct Arrangement {
        QSizeF size; // one spacing wider than the widest line, as the arrangement counts it
        QList<QPointF> positions; // top-left of each item, in item order
    };
    // The arrangement of items of `sizes` within `maxWidth`. An item wider than the line starts
    // one and stays on it; a width of 0 gives a single column.
    static Arrangement arrange(const QList<QSizeF> &sizes, qreal maxWidth, qreal spacing);

    explicit FlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> itemSizes() const;

    qreal m_spacing;
    QList<QLayoutItem *> m_items;
};

} // namespace corvane::design
