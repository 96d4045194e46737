#pragma once

#include "model/MessageMetadata.h"
#include "ui/transcript/RowParts.h"

#include <optional>

namespace corvane::transcript {

class TextBlockWidget;

// The user's message: an accent bubble at the right, at most 400 wide, holding the issue chip,
// the attachment rows (from the metadata only) and the text without its attachment lines.
class UserBubbleView : public RowWidget
{
    Q_OBJECT
public:
    explicit UserBubbleView(QWidget *parent = nullptr);
    void configure(const QString &content, const std::optional<QByteArray> &metadata);

    QString displayText() const { return m_displayText; }
    std::optional<QString> issueTitle() const { return m_issueTitle; }
    const QList<AttachmentReference> &attachments() const { return m_attachments; }
    // The bubble's rectangle at the current width.
    QRect bubbleRect() const { return m_bubble; }
    TextBlockWidget *textView() const { return m_text; }

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct DetailRow {
        SymbolView *symbol;
        TextBlockWidget *text;
    };
    void render();
    void clearDetails();
    DetailRow makeDetailRow(const QString &symbol, qreal symbolSize, const QString &text, QFont::Weight weight);
    int detailWidth(const DetailRow &row) const;

    QString m_displayText;
    std::optional<QString> m_issueTitle;
    QList<AttachmentReference> m_attachments;
    std::optional<DetailRow> m_chip;
    std::vector<DetailRow> m_attachmentRows;
    TextBlockWidget *m_text;
    mutable QRect m_bubble;
    mutable QRect m_chipRect;
};

} // namespace corvane::transcript
