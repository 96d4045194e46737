#pragma once

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

class QKeyEvent;
class QMimeData;

namespace corvane {

class LineNumberRulerView;

// The file editor's text view: plain text, a block per logical line, a line-number ruler in the
// left margin, and Ctrl+S (with any other modifiers) turned into `commandS` and consumed, also
// when nothing listens.
class SaveableTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SaveableTextView(QWidget *parent = nullptr);

    LineNumberRulerView *ruler() const { return m_ruler; }
    static bool isSaveKey(const QKeyEvent *event);

    // What the ruler needs of the layout.
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    QRectF shownBlockGeometry(const QTextBlock &block) const
    {
        return blockBoundingGeometry(block).translated(contentOffset());
    }
    void updateRulerMargin();
    // Shows `line` (as the vertical scroll bar counts lines) on top, also when the scroll bar says so
    // already but the view keeps another block there: one whose number lines added or removed above
    // it have changed.
    void scrollToLine(int line)
    {
        verticalScrollBar()->setValue(line);
        scrollContentsBy(0, 0);
    }
    // A paste or a drop that would leave a line longer than this is not put into the text: laying
    // out such a line holds the window for seconds. 0: no bound.
    void setLongestLine(int chars) { m_longestLine = chars; }

signals:
    void commandS();
    // A paste or drop refused for a line too long: the selection `from`..`to` was to become
    // `text` (its line breaks as '\n').
    void longLineRefused(int from, int to, const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    LineNumberRulerView *m_ruler;
    int m_longestLine = 0;
    // The text area's size at its last resize.
    QSize m_lastSize;
};

} // namespace corvane
