#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace corvane::sheets {

// A grid of equally wide flexible columns, one cell per value, painted by a cell painter; a click
// on a cell reports its value. Used for the colour swatches and the symbol choices.
class ChoiceGrid : public QWidget
{
    Q_OBJECT
public:
    // Paints one cell: its rectangle, its value and whether it is the selected one.
    using CellPainter = std::function<void(QPainter &, const QRectF &, const QString &value, bool selected)>;

    ChoiceGrid(QStringList values, int columns, int spacing, int cellHeight, QWidget *parent = nullptr);

    void setCellPainter(CellPainter painter);
    const QStringList &values() const { return m_values; }
    QString selected() const { return m_selected; }
    void setSelected(const QString &value);
    QRect cellRect(int index) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    void chosen(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_values;
    int m_columns;
    int m_spacing;
    int m_cellHeight;
    QString m_selected;
    CellPainter m_painter;
};

} // namespace corvane::sheets
