#include "ui/foundation/IncrementalBlockStyler.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace corvane::ui {

IncrementalBlockStyler::IncrementalBlockStyler(QTextDocument *document)
    : QObject(document)
    , m_document(document)
    , m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    m_idle->setInterval(kIdleGapMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        advance(-1, kIdleChunkChars);
        scheduleIdle();
    });
    connect(document, &QTextDocument::contentsChange, this, &IncrementalBlockStyler::contentsChanged);
}

void IncrementalBlockStyler::restyleAll()
{
    m_active = true;
    m_frontier = 0;
    m_tailStart = m_tailEnd = -1;
    advance(m_eagerBlocks, kEagerChars);
    scheduleIdle();
}

void IncrementalBlockStyler::setEagerBlocks(int blocks)
{
    m_eagerBlocks = std::max(1, blocks);
}

void IncrementalBlockStyler::stopStyling()
{
    m_active = false;
    m_frontier = 0;
    m_tailStart = m_tailEnd = -1;
    m_idle->stop();
}

bool IncrementalBlockStyler::isStylingPending() const
{
    return m_active && m_frontier < m_document->characterCount();
}

void IncrementalBlockStyler::styleThrough(int position)
{
    if (!m_active || position < m_frontier)
        return;
    advance(-1, -1, position);
    scheduleIdle();
}

void IncrementalBlockStyler::contentsChanged(int from, int removed, int added)
{
    if (!m_active)
        return;
    const int shift = added - removed;
    // The first block after the change: it and what follows keep their styling while the state
    // entering them is unchanged.
    QTextBlock after = m_document->findBlock(from + added + (removed > 0 ? 1 : 0));
    after = after.isValid() ? after.next() : QTextBlock();
    const int afterStart = after.isValid() ? after.position() : m_document->characterCount();

    if (from < m_frontier) {
        // A change among styled blocks: restyle from its first block on; the styled stretch after
        // it stays valid.
        const int oldFrontier = m_frontier >= from + removed ? m_frontier + shift : from + added;
        m_tailStart = afterStart;
        m_tailEnd = oldFrontier;
        if (m_tailEnd <= m_tailStart)
            m_tailStart = m_tailEnd = -1;
        const QTextBlock first = m_document->findBlock(from);
        m_frontier = first.isValid() ? first.position() : 0;
        advance(m_eagerBlocks, kEagerChars);
    } else if (m_tailStart >= 0 && m_tailEnd > from) {
        // A change among pending blocks: a kept stretch after it moves with the text, one it
        // touches is styled again.
        if (m_tailStart > from + removed && m_tailStart + shift >= afterStart) {
            m_tailStart += shift;
            m_tailEnd += shift;
        } else {
            m_tailStart = m_tailEnd = -1;
        }
    }
    scheduleIdle();
}

void IncrementalBlockStyler::advance(int maxBlocks, int maxChars, int throughPosition)
{
    QTextBlock block = m_document->findBlock(m_frontier);
    int blocks = 0;
    int chars = 0;
    int dirtyFrom = -1;
    int dirtyTo = -1;
    while (block.isValid()) {
        if (throughPosition >= 0) {
            if (block.position() > throughPosition)
                break;
        } else if ((maxBlocks >= 0 && blocks >= maxBlocks) || (maxChars >= 0 && chars >= maxChars)) {
            break;
        }
        const BlockResult result = styleBlock(block);
        // A hidden block is laid out, with its formats, when it is shown: marking it would ask the
        // view for a layout pass and a paint that change nothing on screen.
        if (result.formatsChanged && block.isVisible()) {
            if (dirtyFrom < 0)
                dirtyFrom = block.position();
            dirtyTo = block.position() + block.length();
        }
        ++blocks;
        chars += block.length();
        const bool stateChanged = result.stateChanged;
        block = block.next();
        m_frontier = block.isValid() ? block.position() : m_document->characterCount();
        if (m_tailStart >= 0 && m_frontier >= m_tailStart) {
            // Past the change: an unchanged state leaves the kept stretch as it was.
            if (!stateChanged && m_tailEnd > m_frontier) {
                block = m_document->findBlock(m_tailEnd);
                m_frontier = block.isValid() ? block.position() : m_document->characterCount();
            }
            if (!stateChanged || m_frontier >= m_tailEnd)
                m_tailStart = m_tailEnd = -1;
        }
    }
    if (dirtyFrom >= 0)
        m_document->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

void IncrementalBlockStyler::scheduleIdle()
{
    if (isStylingPending())
        m_idle->start();
    else
        m_idle->stop();
}

bool IncrementalBlockStyler::applyFormats(const QTextBlock &block, QVector<QTextLayout::FormatRange> ranges)
{
    QTextLayout *layout = block.layout();
    // An input method's composing text keeps its own formats.
    if (layout->preeditAreaText().size() > 0) {
        const int preeditStart = layout->preeditAreaPosition();
        const int preeditEnd = preeditStart + int(layout->preeditAreaText().size());
        QVector<QTextLayout::FormatRange> kept;
        for (const QTextLayout::FormatRange &range : layout->formats()) {
            if (range.start >= preeditStart && range.start + range.length <= preeditEnd)
                kept.append(range);
        }
        ranges = kept + ranges;
    }
    if (layout->formats() == ranges)
        return false;
    layout->setFormats(ranges);
    return true;
}

} // namespace corvane::ui
