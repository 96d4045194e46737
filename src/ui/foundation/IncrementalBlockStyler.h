#pragma once

#include <QObject>
#include <QTextLayout>
#include <QVector>

class QTextBlock;
class QTextDocument;
class QTimer;

namespace corvane::ui {

// Styles a text document block by block, formats living in the layout only, so the text, the undo
// stack and the selection are untouched. A block's look may depend on the blocks above it (an open
// fence, a comment), carried as each block's state.
//
// A large text is styled lazily: the blocks a change touches, and the first screenful after it,
// at once; the rest in short idle chunks, top to bottom. An edit restyles its own blocks and goes
// on only while the state leaving them differs. `styleThrough` styles a stretch at once, for a view
// scrolled ahead of the idle styling.
class IncrementalBlockStyler : public QObject
{
    Q_OBJECT
public:
    // Blocks styled at once after a change: more lines than any screen shows.
    static constexpr int kEagerBlocks = 200;
    // Nor more characters than this, which any screen shows: the pieces of a long line are few
    // blocks but many lines.
    static constexpr int kEagerChars = 32 * 1024;
    // Characters styled in one idle chunk.
    static constexpr int kIdleChunkChars = 8 * 1024;
    // The thread rests this long between two idle chunks, so they never add up to one long hold
    // of the window.
    static constexpr int kIdleGapMs = 10;

    explicit IncrementalBlockStyler(QTextDocument *document);

    QTextDocument *document() const { return m_document; }

    // Styles every pending block that starts at or before `position` now.
    void styleThrough(int position);
    // Whether blocks are still waiting for their idle styling.
    bool isStylingPending() const;
    // Stops styling, now and as the text changes, until the next restyleAll; formats already set
    // stay: for a text about to be replaced, which is never styled on its way out.
    void stopStyling();
    // The blocks styled at once after a change (kEagerBlocks unless set): a styler that knows the
    // lines its view shows takes no more.
    void setEagerBlocks(int blocks);

protected:
    struct BlockResult {
        bool formatsChanged = false;
        bool stateChanged = false;
    };
    // Styles one block from the state its previous block left.
    virtual BlockResult styleBlock(const QTextBlock &block) = 0;
    // Sets a block's formats, keeping an input method's composing text's own; whether they changed.
    static bool applyFormats(const QTextBlock &block, QVector<QTextLayout::FormatRange> ranges);

    // Styles the whole text again: the first screenful now, the rest while idle. Changes are
    // followed from the first call on.
    void restyleAll();

private:
    void contentsChanged(int from, int removed, int added);
    // Styles pending blocks from the frontier until `maxBlocks` blocks or `maxChars` characters
    // are done, or through `throughPosition` when it is given.
    void advance(int maxBlocks, int maxChars, int throughPosition = -1);
    void scheduleIdle();

    QTextDocument *m_document;
    bool m_active = false;
    // Blocks before the frontier are styled; a stretch after it, [tailStart, tailEnd), still holds
    // styling that stays right if the state entering it is unchanged.
    int m_frontier = 0;
    int m_tailStart = -1;
    int m_tailEnd = -1;
    QTimer *m_idle;
    int m_eagerBlocks = kEagerBlocks;
};

} // namespace corvane::ui
