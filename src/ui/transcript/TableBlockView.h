#pragma once

#include "ui/transcript/MarkdownBlock.h"
#include "ui/transcript/RowParts.h"

#include <QHash>

namespace corvane::transcript {

class TextBlockWidget;

// The handle over a border between two columns: dragging it moves that border.
class ColumnResizeHandle : public QWidget
{
    Q_OBJECT
public:
    explicit ColumnResizeHandle(QWidget *parent = nullptr);

Q_SIGNALS:
    void dragged(qreal delta);
    void dragFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qreal m_lastX = 0;
};

// A markdown table in a rounded panel: bold secondary header, a rule, banded body rows. Columns
// share the width by their widest text, 40 at least, and their borders can be dragged; the
// proportions are remembered per table text for the run.
class TableBlockView : public RowWidget
{
    Q_OBJECT
public:
    enum class RowStyle { header, plain, banded };

    explicit TableBlockView(QWidget *parent = nullptr);

    void configure(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                   const QVector<TableAlignment> &alignments, const StyleColor &background, int width);
    static int measureHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width);

    static QVector<qreal> computeColumnWidths(const QVector<StyledText> &headers,
                                              const QVector<QVector<StyledText>> &rows, int width);
    // Each column's share of the text width (the width less 24 per column, 40 a column at
    // least) in proportion to its widest text; the last column takes the rounding.
    static QVector<qreal> shareColumnWidths(const QVector<qreal> &naturalWidths, int width);
    static qreal availableTextWidth(int columns, int width);
    // The table's texts themselves: equal keys mean equal tables.
    static QString tableKey(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows);
    static QHash<QString, QVector<qreal>> &columnFractionsByKey();
    static StyledText boldHeader(const StyledText &cell);

    const QVector<qreal> &columnWidths() const { return m_columnWidths; }
    const std::optional<QString> &currentTableKey() const { return m_key; }
    const QList<ColumnResizeHandle *> &resizeHandles() const { return m_handles; }
    // Row r's cells (row 0 is the header).
    QList<TextBlockWidget *> cellsOfRow(int row) const;
    RowStyle styleOfRow(int row) const;
    void resizeColumn(int border, qreal delta);

Q_SIGNALS:
    // The end of a column drag: the host measures the row again.
    void columnDragFinished();

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        RowStyle style;
        QList<TextBlockWidget *> cells;
    };
    static QVector<qreal> widthsFor(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                    int width);
    static int rowHeight(const QVector<StyledText> &cells, const QVector<qreal> &widths);
    int rowHeight(const Row &row) const;
    void saveColumnFractions();

    QVector<qreal> m_columnWidths;
    std::optional<QString> m_key;
    QList<Row> m_rows;
    QList<ColumnResizeHandle *> m_handles;
    StyleColor m_background;
    mutable QVector<QRect> m_rowRects;
};

} // namespace corvane::transcript
