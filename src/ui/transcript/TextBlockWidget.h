#pragma once

#include "ui/transcript/StyledText.h"

#include <QTextLayout>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

namespace corvane::transcript {

// The transcript's one text view: paints a StyledText with no margins, wraps it at its width and
// answers heightForWidth from the same measure the row heights use. Selectable with the mouse,
// Ctrl+C copies the selection, a click on a link opens it when it is web or mail.
class TextBlockWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TextBlockWidget(QWidget *parent = nullptr);
    ~TextBlockWidget() override;

    const StyledText &styledText() const { return m_text; }
    void setStyledText(const StyledText &text);
    // One format over the whole text.
    void setText(const QString &text, const QFont &font, const StyleColor &color);
    QString plainText() const { return m_text.text(); }

    // Characters without a format of their own.
    void setDefaultFormat(const QFont &font, const StyleColor &color);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    // 0: any number of lines. One line with an elide mode other than none never wraps; with more
    // lines, a text cut after the last one ends that line with "…".
    void setMaximumLines(int lines, Qt::TextElideMode elide = Qt::ElideNone);
    // The text as drawn at the widget's width: all of it, or the lines that fit and the cut.
    QString displayedText() const;
    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The widest line without wrapping, rounded up.
    int naturalWidth() const;

    QString selectedText() const;
    void select(int start, int end);
    void clearSelection() { select(0, 0); }
    // The character position under a point of the widget, or -1 outside the text.
    int positionAt(const QPointF &point) const;
    // The top of the line holding `position` at `width`; where that line is not laid out yet and
    // its piece counts with an estimate, the part of the piece before it.
    qreal lineTopOf(int position, int width) const;

    // The shared measure: the text wrapped at `width`, its height rounded up to a whole pixel.
    static int measureHeight(const StyledText &text, qreal width, const QFont &defaultFont, int maxLines = 0);
    static int measureNaturalWidth(const StyledText &text, const QFont &defaultFont);
    // Opens http, https and mailto links with the desktop; any other scheme stays inert.
    static bool openLink(const QUrl &url);

    // The text is wrapped in pieces of about this many characters, each starting a line.
    static constexpr int pieceLength = 2048;
    // Pieces wrapped at the last width, and those of them holding their line layout now.
    int pieceCount() const { return int(m_wrap.pieces.size()); }
    int laidOutPieceCount() const;
    // Characters wrapped since creation: an appended text adds what was added and its last piece.
    qint64 charactersWrapped() const { return m_charactersWrapped; }
    // Lets go of every line layout; the pieces keep their heights and are laid out again when
    // painted or hit.
    void dropLayouts() const;

    // Deferred layout, for texts too long to lay out whole: the text is cut where a line starts
    // at any width (after a line feed, or after a space once one line has run deferredRunLength
    // characters), and a piece that was not laid out counts with the height it had before at
    // this width, else with an estimate, until `settle` lays it out.
    void setDeferredLayout(bool deferred);
    bool isDeferredLayout() const { return m_deferred; }
    static constexpr int deferredRunLength = 8192;
    // Lays out at `width` the pieces crossing [top, bottom) whose height is an estimate. True when
    // a height changed; `grownAbove` receives how much the pieces starting above `anchorY` grew.
    bool settle(int width, int top, int bottom, int anchorY, int *grownAbove = nullptr);
    int estimatedPieceCount() const;
    // The height a deferred text counts with at `width` before any of it is laid out (heights
    // laid out before, else estimates), as a view of it would, without making one.
    static int deferredHeight(const StyledText &text, const QFont &defaultFont, int width);
    // The advance of `text` on one line as the sum of its characters' remembered advances: no
    // shaping, so kerning and ligatures are left out.
    static qreal summedAdvance(QStringView text, const QFont &font);
    // A guess at the wrapped text's height without laying it out.
    static int estimatedHeight(const StyledText &text, const QFont &defaultFont, qreal width);
    // Whether every piece of that height was laid out before at this width.
    static bool isDeferredExact(const StyledText &text, const QFont &defaultFont, int width);
    // Characters laid out by every text block since start; for tests and benchmarks.
    static qint64 totalCharactersWrapped();
    // Characters of deferred texts cut into pieces and hashed since start; for tests.
    static qint64 totalCharactersCut();

public Q_SLOTS:
    // Also what the window's Edit menu calls on the focused widget: its Copy and Select All take
    // Ctrl+C and Ctrl+A before the text sees them.
    void copy();
    void selectAll();

Q_SIGNALS:
    void linkActivated(const QUrl &url);
    // A deferred text laid out an estimated piece while painting: its height differs.
    void estimateCorrected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public:
    // Lines of a piece laid out together, from a line start. A deferred piece whose text grew
    // keeps the lines the growth left as they were, as runs, and lays out only what follows.
    struct Run {
        int start = 0; // the text's position of the layout's first character
        int lines = 0; // the layout's first lines, which show; any after them are stale
        qreal top = 0; // below the piece's top
        std::unique_ptr<QTextLayout> layout;
    };
    // A run of whole lines laid out on its own. A settled piece has text after its last line, so
    // what is appended after it never changes its lines.
    struct Piece {
        int start = 0;
        int end = 0; // where the next piece starts
        int readEnd = 0; // one past the last character its layout read
        qreal top = 0;
        qreal height = 0;
        bool settled = false;
        std::vector<Run> runs; // empty while dropped
        // Deferred only: the runs hold the lines kept from a shorter text, not all of them yet.
        bool partial = false;
        // Deferred only: the text laid out ends here (a line feed between pieces is in neither),
        // the height is an estimate until exact, and the hash names the text and its formats.
        int textEnd = 0;
        bool exact = true;
        uint hash = 0;
        bool laidOut() const { return !runs.empty() && !partial; }
    };

private:
    bool elidesOneLine() const { return m_maxLines == 1 && m_elide != Qt::ElideNone; }
    bool splitsIntoPieces() const { return m_maxLines == 0 && !elidesOneLine(); }
    // `kept` leading characters show as before: settled pieces that read only them stay.
    void textChanged(int kept = 0);
    bool defers() const { return m_deferred && splitsIntoPieces(); }
    // Wraps what is not wrapped yet at `width`.
    void wrapTo(qreal width) const;
    // Deferred: cuts what is not cut yet, with remembered or estimated heights.
    void cutTo(qreal width) const;
    // Cuts `text` after the last of `pieces` (or from its start), with remembered or estimated heights.
    static void cutPieces(const StyledText &text, const QFont &defaultFont, qreal width, std::vector<Piece> &pieces);
    // Lays the piece out unless it is.
    Piece &laidOut(Piece &piece) const;

    // Deferred: lays the piece out and takes its height; true when the height changed.
    bool measurePiece(Piece &piece) const;
    // Tops again from the heights, after a piece's height changed.
    void restack() const;
    // The first piece's layout, for texts that never split (a line limit or an elided line).
    QTextLayout &layoutFor(qreal width) const;
    // Layouts of pieces outside the part of the widget on screen go; the last piece's stays
    // while the widget shows, as it is the one a growing text lays out again.
    void trimLayouts() const;
    int pieceAt(qreal y) const;
    QString linkAt(int position) const;
    QString cutLastLine(int width) const;

    StyledText m_text;
    QFont m_defaultFont;
    StyleColor m_defaultColor;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines = 0;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    bool m_selectable = true;
    bool m_deferred = false;
    int m_anchor = 0;
    int m_cursor = 0;
    QPoint m_pressPoint;
    bool m_pressed = false;

    struct Wrapping {
        qreal width = -1;
        bool dark = false;
        bool upToDate = false;
        std::vector<Piece> pieces;
    };
    mutable Wrapping m_wrap;
    // Deferred: runs of a piece the text changed after, for the piece cut again from its start.
    struct Carried {
        int start = -1;
        int decidedBy = 0; // the piece must reach this far for their lines to stand
        std::vector<Run> runs;
    };
    mutable Carried m_carried;
    // The lines of `runs` (a piece's, from `start`) that a change after `kept` leaves as they were.
    static Carried carryLines(int start, std::vector<Run> &runs, int kept);
    mutable qint64 m_charactersWrapped = 0;
    // The last two widths asked for: a row measured at one width while placed at another lays
    // its text out again for neither.
    struct CachedHeight {
        int width = -1;
        int height = 0;
    };
    mutable CachedHeight m_cachedHeights[2];
    mutable int m_naturalWidth = -1;
};

} // namespace corvane::transcript
