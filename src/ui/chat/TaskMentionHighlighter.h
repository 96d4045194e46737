#pragma once

#include <QColor>
#include <QSyntaxHighlighter>

namespace corvane {

// Tints every exact "@task" in the composer's text. Formats only: the text stays plain and no
// undo step is made.
class TaskMentionHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    static constexpr qreal backgroundAlpha = 0.12;
    static const QString mention;

    TaskMentionHighlighter(QTextDocument *document, const QColor &indigo);

    void setIndigo(const QColor &indigo);

protected:
    void highlightBlock(const QString &text) override;

private:
    QColor m_indigo;
};

} // namespace corvane
