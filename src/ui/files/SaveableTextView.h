#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>

class QKeyEvent;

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

signals:
    void commandS();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    LineNumberRulerView *m_ruler;
};

} // namespace corvane
