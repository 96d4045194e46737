#pragma once

#include "model/Attachment.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QWidget>

namespace corvane {

// "501 bytes", "12 KB", "25.2 MB": decimal units, as file sizes are shown.
QString formatFileSize(qint64 bytes);

// One attachment: its thumbnail or symbol, its name (middle-elided), its size and a remove button.
class AttachmentChipView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int iconSide = 24;
    static constexpr int maxNameWidth = 120;
    static constexpr int paddingH = 6;
    static constexpr int paddingV = 3;
    static constexpr int spacing = 4;

    explicit AttachmentChipView(const Attachment &attachment, QWidget *parent = nullptr);

    const Attachment &attachment() const { return m_attachment; }
    // The symbol drawn without a thumbnail: "photo", "doc.richtext" or "doc.text"; empty with one.
    QString symbolName() const;
    QString shownName() const;
    QString sizeText() const;
    QAbstractButton *removeButton() const { return m_remove; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont nameFont() const;
    QFont sizeFont() const;
    int nameWidth() const;

    Attachment m_attachment;
    QAbstractButton *m_remove;
};

// The 36-point strip of chips above the composer's controls, scrolling sideways when full.
class AttachmentStripView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int stripHeight = 36;
    static constexpr int chipSpacing = 6;
    static constexpr int paddingH = 6;
    static constexpr int paddingV = 2;

    explicit AttachmentStripView(QWidget *parent = nullptr);

    // Rebuilt whole on every change.
    void setAttachments(const QList<Attachment> &attachments);
    QList<AttachmentChipView *> chips() const;

Q_SIGNALS:
    void removeRequested(const QUuid &id);

private:
    QWidget *m_row;
};

} // namespace corvane
