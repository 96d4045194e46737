/*
 * Sorts each paste or drop into text for the document or a signal that hands it over as an
 * attachment. Qt asks canInsertFromMimeData first, then insertFromMimeData takes the first kind
 * that fits; both rely on acceptedFiles, so they agree on which files count. Nothing is remembered
 * between calls.
 */
#include "ui/chat/ChatTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>

namespace corvane {

ChatTextView::ChatTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Text starts where the composer's placeholder does: 6 below and 10 in from the edges.
    document()->setDocumentMargin(4);
    // Added to the document margin of 4: 6 + 4 = 10 at the sides, 2 + 4 = 6 at the top. Change the
    // two together.
    setViewportMargins(6, 2, 6, 0);
}

bool ChatTextView::isAcceptedFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir())
        return false;
    static const QStringList accepted { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("pdf") };
    return accepted.contains(info.suffix().toLower());
}

QList<QUrl> ChatTextView::acceptedFiles(const QMimeData *data)
{
    QList<QUrl> result;
    if (!data || !data->hasUrls())
        return result;
    for (const QUrl &url : data->urls()) {
        if (isAcceptedFile(url))
            result << url;
    }
    return result;
}

bool ChatTextView::carriesFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

int ChatTextView::userPerceivedLength(const QString &text)
{
    // Counts graphemes, not UTF-16 units: "e" followed by a combining accent is one. The finder
    // returns -1 after the last boundary, so empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void ChatTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    if (source->formats().isEmpty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QList<QUrl> files = acceptedFiles(source);
    // One accepted file is enough to go this way, and the data's other URLs are then dropped. With
    // none accepted, the text and picture checks follow.
    if (!files.isEmpty()) {
        Q_EMIT pasteFiles(files);
        return;
    }
    if (source->hasText()) {
        const QString text = source->text();
        // 500 characters still go in as text, 501 become an attachment.
        if (userPerceivedLength(text) > maxInlinePasteLength) {
            Q_EMIT pasteLargeText(text);
            return;
        }
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            Q_EMIT pasteImage(image);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

bool ChatTextView::canInsertFromMimeData(const QMimeData *source) const
{
    if (source && (!acceptedFiles(source).isEmpty() || source->hasImage()))
        return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

qreal ChatTextView::usedTextHeight() const
{
    // Summed block by block because the plain-text layout reports its document height in lines,
    // not pixels.
    const QTextDocument *doc = document();
    const QAbstractTextDocumentLayout *layout = doc->documentLayout();
    qreal height = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        height += layout->blockBoundingRect(block).height();
    return height;
}

} // namespace corvane
