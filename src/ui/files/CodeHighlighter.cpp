#include "ui/files/CodeHighlighter.h"

#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>

#include <QTextBlock>
#include <QTextBlockUserData>

namespace corvane {

namespace KSH = KSyntaxHighlighting;

namespace {

// The highlighting state a line leaves for the next.
class LineState : public QTextBlockUserData
{
public:
    KSH::State state;
};

} // namespace

CodeHighlighter::CodeHighlighter(QTextDocument *document)
    : IncrementalBlockStyler(document)
{
}

void CodeHighlighter::rehighlight()
{
    restyleAll();
}

CodeHighlighter::BlockResult CodeHighlighter::styleBlock(const QTextBlock &block)
{
    static const KSH::State initial;
    const KSH::State *previous = &initial;
    if (const QTextBlock above = block.previous(); above.isValid()) {
        if (const auto *data = dynamic_cast<const LineState *>(above.userData()))
            previous = &data->state;
    }
    m_ranges.clear();
    // A line this long (minified code, a data dump) is shown plain: highlighting it takes seconds
    // in one go. The lines after it go on from the state before it.
    KSH::State next = block.length() > longestHighlightedLine ? *previous : highlightLine(block.text(), *previous);
    auto *data = dynamic_cast<LineState *>(block.userData());
    const bool stateChanged = !data || !(data->state == next);
    if (!data) {
        data = new LineState;
        QTextBlock(block).setUserData(data);
    }
    data->state = std::move(next);
    return { applyFormats(block, m_ranges), stateChanged };
}

void CodeHighlighter::applyFormat(int offset, int length, const KSH::Format &format)
{
    if (length == 0)
        return;
    QTextCharFormat textFormat;
    // The foreground is always set, so the theme's text colour never falls back to the palette.
    textFormat.setForeground(format.textColor(theme()));
    if (format.hasBackgroundColor(theme()))
        textFormat.setBackground(format.backgroundColor(theme()));
    if (format.isBold(theme()))
        textFormat.setFontWeight(QFont::Bold);
    if (format.isItalic(theme()))
        textFormat.setFontItalic(true);
    if (format.isUnderline(theme()))
        textFormat.setFontUnderline(true);
    if (format.isStrikeThrough(theme()))
        textFormat.setFontStrikeOut(true);
    m_ranges.append({ offset, length, textFormat });
}

} // namespace corvane
