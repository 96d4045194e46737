#pragma once

#include <QObject>
#include <QPointer>

class QTextEdit;
class QTimer;

namespace corvane::ui {

// Shows the pieces of a long line (see LongLineBlocks) that an edit brings into a text editor a few
// at a time, as laying out a line of 500,000 characters at once would hold the window: the pieces
// are left out of the edit's own layout but for those a screen shows about the caret, and the rest
// come from the top down in slices on later turns of the event loop, each styled before it is laid
// out, with a rest between slices. While pieces appear above the view, it keeps showing the text it showed; while pieces wait,
// the scroll bar stays shown, so the text keeps its width and no piece is laid out twice. Keys
// typed meanwhile are ordinary edits of the document and land at the caret.
class LongLineReveal : public QObject
{
    Q_OBJECT
public:
    // Characters of pieces laid out in one turn, some milliseconds of work. A slice that comes in
    // above the view moves the text the view shows, which repaints it: fewer, larger slices paint
    // it fewer times.
    static constexpr int kSliceChars = 64 * 1024;
    // The thread rests this long between two slices: slices queued back to back would hold the
    // window as one long stretch, however often the event loop turned between them.
    static constexpr int kSliceGapMs = 10;

    // Made with the editor as parent; from then on the editor's long lines come in this way.
    explicit LongLineReveal(QTextEdit *edit);

    // Whether pieces still wait to be shown.
    bool isRevealing() const { return m_revealing; }
    // Shows the pieces about the caret now: for a caret placed after the edit that brought them.
    void showAroundCaret();
    // For a scroll bar the caller turned on for a long edit: it goes back to showing as needed
    // once every piece is shown, at the earliest on the next turn.
    void releaseScrollBarWhenShown();

Q_SIGNALS:
    void revealed();

private:
    void contentsChanged(int from, int removed, int added);
    // Shows the hidden pieces about `position` that a screen holds, and lays them out.
    void showAround(int position);
    void showNextSlice();
    void finish();

    QPointer<QTextEdit> m_edit;
    QTimer *m_slices;
    bool m_revealing = false;
    bool m_releasesScrollBar = false;
    // Hidden pieces start at or after this position.
    int m_scanFrom = 0;
};

} // namespace corvane::ui
