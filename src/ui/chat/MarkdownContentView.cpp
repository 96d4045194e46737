/*
 * Turns markdown into a stack of child widgets, one per block, and ties the stack's height to its
 * width. rebuild() parses the text and makes the views, applyWidth() hands tables a new width, and
 * place() sets the geometry by hand, since no layout is installed. m_blocks and m_views run in
 * parallel by index, and m_renderedWidth holds the width the tables were last configured for.
 */
#include "ui/chat/MarkdownContentView.h"

#include "ui/chat/PromptSheetParts.h"
#include "ui/transcript/CodeBlockCardView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QEvent>

namespace corvane {

using namespace transcript;

namespace {

// Used until a width has been recorded: a table needs one to be configured, and sizeHint() needs
// one to measure at.
constexpr int kNominalWidth = 600;

} // namespace

MarkdownContentView::MarkdownContentView(const QString &markdown, qreal baseFontSize, QWidget *parent)
    : QWidget(parent)
    , m_markdown(markdown)
    , m_baseFontSize(baseFontSize)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new scale or appearance renders every block again.
    followTextSizeScale(this, [this] {
        rebuild();
        updateGeometry();
    });
}

void MarkdownContentView::rebuild()
{
    const int width = m_renderedWidth > 0 ? m_renderedWidth : kNominalWidth;
    // The old views are deleted on the spot, so the list is cleared at once: measuring or placing
    // must not reach a deleted view.
    qDeleteAll(m_views);
    m_views.clear();
    m_blocks = MarkdownRenderer::renderMarkdownBlocks(m_markdown, m_baseFontSize, false);
    for (const MarkdownBlock &block : std::as_const(m_blocks)) {
        QWidget *view = nullptr;
        switch (block.kind) {
        case MarkdownBlock::Kind::paragraph:
        case MarkdownBlock::Kind::heading: {
            auto *text = new TextBlockWidget(this);
            text->setDefaultFormat(design::designFont(m_baseFontSize, QFont::Normal), StyleColor::of(ColorRole::label));
            text->setStyledText(block.text);
            view = text;
            break;
        }
        case MarkdownBlock::Kind::codeBlock: {
            auto *card = new CodeBlockCardView(this);
            card->configure(block);
            view = card;
            break;
        }
        case MarkdownBlock::Kind::table: {
            auto *table = new TableBlockView(this);
            table->configure(block.headers, block.rows, block.alignments, block.backgroundColor, width);
            view = table;
            break;
        }
        }
        // A child created under a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
        m_views << view;
    }
    m_renderedWidth = width;
    place();
}

// The parsed blocks and their views stay; only the tables share out the new width.
void MarkdownContentView::applyWidth(int width)
{
    // An unchanged width returns early, so a resize in height alone does not configure the tables
    // again.
    if (width <= 0 || width == m_renderedWidth)
        return;
    m_renderedWidth = width;
    for (int i = 0; i < m_blocks.size() && i < m_views.size(); ++i) {
        const MarkdownBlock &block = m_blocks.at(i);
        if (block.kind == MarkdownBlock::Kind::table)
            static_cast<TableBlockView *>(m_views.at(i))
                ->configure(block.headers, block.rows, block.alignments, block.backgroundColor, width);
    }
}

int MarkdownContentView::heightForWidth(int width) const
{
    // The gap goes between blocks, not around them: heights of 20, 50 and 30 add up to 100 plus
    // two gaps, and no blocks give 0.
    int height = 0;
    for (int i = 0; i < m_views.size(); ++i)
        height += (i > 0 ? RowMetrics::blockSpacing : 0) + m_views.at(i)->heightForWidth(width);
    return height;
}

QSize MarkdownContentView::sizeHint() const
{
    const int width = m_renderedWidth > 0 ? m_renderedWidth : kNominalWidth;
    return { width, heightForWidth(width) };
}

void MarkdownContentView::place()
{
    const int width = this->width() > 0 ? this->width() : m_renderedWidth;
    int y = 0;
    for (int i = 0; i < m_views.size(); ++i) {
        if (i > 0)
            y += RowMetrics::blockSpacing;
        const int h = m_views.at(i)->heightForWidth(width);
        m_views.at(i)->setGeometry(0, y, width, h);
        y += h;
    }
}

void MarkdownContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The tables take the new width first, because place() then measures every view to find where
    // the next one starts.
    applyWidth(width());
    place();
}

void MarkdownContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Code colours follow the appearance. The blocks are made again once Qt has handed the new
    // palette to every widget: none may be deleted while it walks them.
    if (event->type() == QEvent::PaletteChange && !m_views.isEmpty() && !m_rebuildQueued) {
        // The flag folds several palette changes into one rebuild. With this object as the
        // context, Qt drops the queued call if the widget is destroyed first.
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rebuildQueued = false;
                rebuild();
            },
            Qt::QueuedConnection);
    }
}

} // namespace corvane
