#pragma once

#include "ui/foundation/IncrementalBlockStyler.h"

#include <KSyntaxHighlighting/AbstractHighlighter>

#include <QTextCharFormat>

namespace corvane {

// Highlights code by a syntax definition in a theme's colours, each line from the state the line
// above left. A long file is highlighted from the top, what is shown first and the rest while idle.
class CodeHighlighter
    : public ui::IncrementalBlockStyler
    , public KSyntaxHighlighting::AbstractHighlighter
{
    Q_OBJECT
public:
    // Characters of a line beyond which it is left unhighlighted.
    static constexpr int longestHighlightedLine = 20000;

    explicit CodeHighlighter(QTextDocument *document);

    // Highlights the whole text again, as the definition and theme now say.
    void rehighlight();

protected:
    BlockResult styleBlock(const QTextBlock &block) override;
    void applyFormat(int offset, int length, const KSyntaxHighlighting::Format &format) override;

private:
    QVector<QTextLayout::FormatRange> m_ranges;
};

} // namespace corvane
