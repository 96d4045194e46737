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
    // The same texts at another width: the columns are shared out again and the cells stay.
    void setTableWidth(int width);
    static int measureHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width);
    // The height a deferred table counts with: each row as tall as it was laid out before at
    // these column widths, else an estimate; what a deferred view of it gives before settling.
    static int deferredHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width);

    // A long table makes the cells of the rows its host settles only (see settle); set before
    // configure.
    void setDeferredLayout(bool deferred) { m_deferred = deferred; }
    bool isDeferredLayout() const { return m_deferred; }
    bool settle(int width, int top, int bottom, int anchorY, int *grownAbove) override;
    // Rows whose cells are made now (all of them unless deferred).
    int madeRowCount() const;
    // Cells made by every table since start; for tests and benchmarks.
    static qint64 totalCellsMade();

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
    // Row r's cells (row 0 is the header); none while a deferred row has no cells made.
    QList<TextBlockWidget *> cellsOfRow(int row) const;
    int rowCount() const { return int(m_rows.size()); }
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
        // Deferred rows without cells: the height they count with, at m_heightsStamp.
        int height = 0;
        quint32 stamp = 0;
        uint textHash = 0;
        bool textHashed = false;
    };
    static QVector<qreal> widthsFor(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                    int width);
    static int rowHeight(const QVector<StyledText> &cells, const QVector<qreal> &widths);
    static QVector<qreal> widthsFor(const QString &key, const QVector<StyledText> &headers,
                                    const QVector<QVector<StyledText>> &rows, int width);
    static int deferredRowHeight(const QVector<StyledText> &cells, const QVector<qreal> &widths);
    static int deferredRowHeight(uint textHash, const QVector<StyledText> &cells, const QVector<qreal> &widths);
    using RowHeightFunction = int (*)(const QVector<StyledText> &, const QVector<qreal> &);
    static int stackedHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width,
                             RowHeightFunction rowHeight);
    int rowHeight(int index) const;
    const QVector<StyledText> &textsOfRow(int index) const;
    void makeCells(int index);
    void dropCells(int index);
    void saveColumnFractions();

    QVector<qreal> m_columnWidths;
    std::optional<QString> m_key;
    // Each column's widest text, at a text size, for sharing the columns out at another width.
    QVector<qreal> m_naturalWidths;
    double m_naturalScale = 0;
    mutable QList<Row> m_rows;
    QVector<StyledText> m_headerTexts; // bold
    QVector<QVector<StyledText>> m_rowTexts;
    QVector<TableAlignment> m_alignments;
    bool m_deferred = false;
    mutable quint32 m_heightsStamp = 1;
    mutable QVector<int> m_rowTops; // and the bottom after the last row
    QList<ColumnResizeHandle *> m_handles;
    StyleColor m_background;
    mutable QVector<QRect> m_rowRects;
};

} // namespace corvane::transcript
