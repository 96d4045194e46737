/*
 * Recolours the mentions block by block as Qt's highlighter asks for it, with one colour serving
 * for both the text and its faint background.
 */
#include "ui/chat/TaskMentionHighlighter.h"

#include "ui/design/DesignTokens.h"

#include <QTextCharFormat>

namespace corvane {

const QString TaskMentionHighlighter::mention = QStringLiteral("@task");

TaskMentionHighlighter::TaskMentionHighlighter(QTextDocument *document, const QColor &indigo)
    : QSyntaxHighlighter(document)
    , m_indigo(indigo)
{
}

void TaskMentionHighlighter::setIndigo(const QColor &indigo)
{
    if (indigo == m_indigo)
        return;
    m_indigo = indigo;
    // Blocks already formatted keep the old colour until they are highlighted again.
    rehighlight();
}

void TaskMentionHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat format;
    format.setForeground(m_indigo);
    format.setBackground(design::withAlpha(m_indigo, backgroundAlpha));
    // The search resumes behind each match and ends when indexOf() returns -1.
    for (int at = text.indexOf(mention); at >= 0; at = text.indexOf(mention, at + mention.size()))
        setFormat(at, mention.size(), format);
}

} // namespace corvane
