#pragma once

#include "ui/transcript/MarkdownBlock.h"

#include <QVector>
#include <QWidget>

namespace corvane {

// Read-only markdown: the transcript's renderer at a base font size, its blocks stacked as the
// transcript shows them (text, code cards, tables), as tall as its content at its width.
class MarkdownContentView : public QWidget
{
    Q_OBJECT
public:
    MarkdownContentView(const QString &markdown, qreal baseFontSize, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }
    qreal baseFontSize() const { return m_baseFontSize; }
    int blockCount() const { return int(m_blocks.size()); }
    QWidget *blockView(int index) const { return m_views.value(index); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Parses the text and makes one view per block (a new text size or appearance).
    void rebuild();
    void applyWidth(int width);
    void place();

    QString m_markdown;
    qreal m_baseFontSize;
    QVector<transcript::MarkdownBlock> m_blocks;
    QList<QWidget *> m_views;
    int m_renderedWidth = -1;
    bool m_rebuildQueued = false;
};

} // namespace corvane
