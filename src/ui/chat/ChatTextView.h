#pragma once

#include <QImage>
#include <QList>
#include <QPlainTextEdit>
#include <QUrl>

class QMimeData;

namespace corvane {

// The composer's plain-text editor. Pastes and drops of files, long text and pictures are handed
// to the composer as attachments instead of being inserted.
class ChatTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Longer pastes (in user-perceived characters) become a text attachment.
    static constexpr int maxInlinePasteLength = 500;

    explicit ChatTextView(QWidget *parent = nullptr);

    // A local file (not a folder) whose extension, in any case, is png, jpg, jpeg, gif, webp or pdf.
    static bool isAcceptedFile(const QUrl &url);
    // The accepted files among the data's URLs, in order.
    static QList<QUrl> acceptedFiles(const QMimeData *data);
    static bool carriesFiles(const QMimeData *data);
    static int userPerceivedLength(const QString &text);

    // Files first, then text (long text as an attachment), then a picture; anything else as
    // the plain editor would. Pastes and drops both arrive here.
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

    // Height of the laid-out text at the current width, without the insets.
    qreal usedTextHeight() const;

Q_SIGNALS:
    void pasteImage(const QImage &image);
    void pasteLargeText(const QString &text);
    void pasteFiles(const QList<QUrl> &urls);
};

} // namespace corvane
