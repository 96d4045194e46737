#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QTextLayout>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A read-only text held once, as its UTF-8 bytes, cut into the rows a view shows: one per line,
// and a line longer than `maxRowChars` over several rows so that no row takes long to lay out or
// draw. A row is still wider than any screen; a screenful of a long line lays out in a few ms.
// Made wherever the caller runs (a worker for a large file); never changed afterwards.
class TextLines
{
public:
    static constexpr int maxRowChars = 1024;

    // `utf8` must be valid UTF-8. `formats` are positions in the whole text (UTF-16), sorted and apart.
    static std::shared_ptr<const TextLines> make(QByteArray utf8,
                                                 const QVector<QTextLayout::FormatRange> &formats = {});

    int rowCount() const { return int(m_rows.size()) - 1; }
    // A row's text, without its line ending.
    QString row(int index) const;
    // Where a row starts in the whole text (UTF-16).
    qsizetype rowStart(int index) const { return m_rows[size_t(index)].charStart; }
    // The row holding a position of the whole text (UTF-16).
    int rowAt(qsizetype position) const;
    // Whether a line ends after the row (the rows of a long line follow each other without one).
    bool endsLine(int index) const { return m_rows[size_t(index)].endsLine; }
    // The highlighting of a row, in positions of the row's text.
    QVector<QTextLayout::FormatRange> rowFormats(int index) const;
    // The longest row, in UTF-16 units.
    int longestRow() const { return m_longestRow; }
    qint64 byteSize() const { return m_utf8.size(); }
    const QByteArray &utf8() const { return m_utf8; }
    // The whole text, as read.
    QString text() const { return QString::fromUtf8(m_utf8); }

private:
    struct Row {
        qint32 byteStart = 0;
        qint32 charStart = 0; // in the whole text's UTF-16
        bool endsLine = false;
    };
    QByteArray m_utf8;
    std::vector<Row> m_rows; // one past the last: the end of the text
    std::vector<qint32> m_firstFormat; // per row, into m_formats; one past the last too
    QVector<QTextLayout::FormatRange> m_formats;
    int m_longestRow = 0;
};

// Shows `TextLines` read-only, laying out only the rows in view: scrolls by row, selects with the
// mouse and with Shift and the movement keys, copies with Ctrl+C, selects everything with Ctrl+A.
// Without Shift the movement keys scroll. Colours follow the palette as it changes.
class TextLinesView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // A place in the text: a row and a UTF-16 position in it.
    struct Position {
        int row = 0;
        int column = 0;
        friend bool operator==(Position a, Position b) { return a.row == b.row && a.column == b.column; }
        friend bool operator!=(Position a, Position b) { return !(a == b); }
        friend bool operator<(Position a, Position b)
        {
            return a.row < b.row || (a.row == b.row && a.column < b.column);
        }
    };

    // Where the reader is: the first row shown, how far the rows are scrolled sideways, and the
    // selection.
    struct Place {
        int top = 0;
        int left = 0;
        Position anchor;
        Position caret;
    };

    // The rows a view laid out of its lines, taken to be shown again later (by it or another view)
    // without laying them out anew.
    struct LaidOutRows {
        std::shared_ptr<const TextLines> lines;
        QFont font;
        std::map<int, std::unique_ptr<QTextLayout>> layouts;
        int widest = 0;
    };

    explicit TextLinesView(QWidget *parent = nullptr);
    ~TextLinesView() override;

    // `laidOut` is used when it was laid out of the same lines in the same font.
    void setLines(std::shared_ptr<const TextLines> lines, std::unique_ptr<LaidOutRows> laidOut = {});
    // The rows laid out so far, given away: the view lays out again what it paints after this.
    std::unique_ptr<LaidOutRows> takeLaidOutRows();
    // The same text with other highlighting: the view keeps its place and selection.
    void restyle(std::shared_ptr<const TextLines> lines);
    const std::shared_ptr<const TextLines> &lines() const { return m_lines; }
    // The theme's background behind the text; none for the palette's.
    void setBackground(const QColor &color);

    QString toPlainText() const;
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    int firstVisibleRow() const;
    Place place() const;
    // Shown from that place. A view not sized yet reaches it once it is, unless the reader moved.
    void setPlace(const Place &place);
    // Rows wholly or partly in view.
    int visibleRowCount() const;
    // How many rows are laid out now: those in view and a few around them.
    int laidOutRowCount() const { return int(m_layouts.size()); }
    // How many rows this view has laid out since it was made.
    int layoutsMade() const { return m_layoutsMade; }
    // The layout of a row in view, or null.
    const QTextLayout *rowLayout(int row) const;
    Position positionAt(const QPoint &viewportPoint);
    // Where a position is drawn, halfway down its row, in the viewport.
    QPoint pointAt(Position position);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QTextLayout *layoutOf(int row);
    void dropFarLayouts();
    void updateScrollBars();
    int lineHeight() const;
    int fullRows() const;
    int rowLength(int row) const;
    void moveCaret(Position to, bool extend);
    void ensureCaretVisible();
    Position clamped(Position position) const;

    std::shared_ptr<const TextLines> m_lines;
    std::map<int, std::unique_ptr<QTextLayout>> m_layouts;
    QColor m_background;
    Position m_anchor;
    Position m_caret;
    bool m_selecting = false;
    int m_widest = 0; // the widest row laid out so far, in pixels
    int m_layoutsMade = 0;
    bool m_rangePending = false;
    // A place set before the view could show it (it was not sized yet); null once reached or moved.
    std::optional<Place> m_pendingPlace;
};

} // namespace corvane
