/*
 * Draws attachments as a sideways row of chips and reports which one the user wants removed. A
 * chip measures itself from its name, size text and remove button, and paints with the same widths
 * and paddings, so sizeHint(), resizeEvent() and paintEvent() have to change together. The strip
 * builds a new row of chips for each list it is given and turns a chip's click into a signal
 * carrying that attachment's id.
 */
#include "ui/chat/AttachmentStripView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

using namespace design;

namespace {

constexpr qreal iconFont = 12;
constexpr qreal nameFontSize = 11;
constexpr qreal sizeFontSize = 9;
constexpr qreal removeFont = 11;
constexpr qreal thumbnailRadius = 4;
constexpr qreal chipRadius = 6;

// The chip's remove control: the "xmark.circle.fill" symbol in the secondary colour.
class ChipRemoveButton : public QAbstractButton
{
public:
    explicit ChipRemoveButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        setToolTip(QStringLiteral("Remove"));
        setAccessibleName(QStringLiteral("Remove attachment"));
        // Clicking the button leaves keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        const int side = int(std::ceil(DesignScale::scaled(removeFont)));
        return QSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("xmark.circle.fill"), DesignScale::scaled(removeFont),
                          isDown() ? colors.primary : colors.secondary);
    }
};

} // namespace

// Picks the unit by the rounded result, so no text reads "1000 KB" or "1000.0 MB". Zero gives "0
// bytes".
QString formatFileSize(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    const double kb = bytes / 1000.0;
    // 999,499 bytes still gives "999 KB"; 999,500 would round up to 1000, so it moves on and
    // becomes "1 MB".
    if (kb < 999.5)
        return QStringLiteral("%1 KB").arg(std::round(kb), 0, 'f', 0);
    const double mb = bytes / 1e6;
    // One decimal is kept unless it is zero: 25.2 stays, 3.0 becomes "3". From 999.95 on, rounding
    // would reach 1000.0, so 999,950,000 bytes reads "1.00 GB".
    if (mb < 999.95)
        return QStringLiteral("%1 MB").arg(QString::number(mb, 'f', 1).remove(QStringLiteral(".0")));
    return QStringLiteral("%1 GB").arg(QString::number(bytes / 1e9, 'f', 2));
}

AttachmentChipView::AttachmentChipView(const Attachment &attachment, QWidget *parent)
    : QWidget(parent)
    , m_attachment(attachment)
    , m_remove(new ChipRemoveButton(this))
{
    // Fixed in both directions, so the row's layout gives the chip its sizeHint() and neither
    // stretches nor squeezes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(attachment.fileName);
    connect(m_remove, &QAbstractButton::clicked, this, &AttachmentChipView::removeRequested);
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        // The hint includes scaled text and the scaled button, so the layout has to ask for it
        // again; a repaint alone would keep the old width.
        updateGeometry();
        update();
    });
}

QString AttachmentChipView::symbolName() const
{
    // A null image counts as no thumbnail. paintEvent() makes the same test, and the two must
    // agree or it would ask for a symbol with an empty name.
    if (m_attachment.thumbnail && !m_attachment.thumbnail->isNull())
        return {};
    switch (m_attachment.type) {
    case AttachmentType::image:
        return QStringLiteral("photo");
    case AttachmentType::pdf:
        return QStringLiteral("doc.richtext");
    case AttachmentType::tempFile:
        break;
    }
    return QStringLiteral("doc.text");
}

QFont AttachmentChipView::nameFont() const
{
    return designFont(nameFontSize, QFont::Normal);
}

QFont AttachmentChipView::sizeFont() const
{
    return designFont(sizeFontSize, QFont::Normal);
}

// Rounds up, then caps: an advance of 87.2 gives 88, one of 300 gives 120. sizeHint() and
// paintEvent() both use it, which keeps the size text lined up behind the name.
int AttachmentChipView::nameWidth() const
{
    const qreal full = QFontMetricsF(nameFont()).horizontalAdvance(m_attachment.fileName);
    return std::min(maxNameWidth, int(std::ceil(full)));
}

QString AttachmentChipView::shownName() const
{
    return QFontMetricsF(nameFont()).elidedText(m_attachment.fileName, Qt::ElideMiddle, maxNameWidth);
}

QString AttachmentChipView::sizeText() const
{
    return formatFileSize(m_attachment.fileSize);
}

// With a name 80 wide, a size text of 30 and a button of 11, the width is 6 + 24 + 4 + 80 + 4 + 30
// + 4 + 11 + 6 = 169. The tallest of icon, name and button sets the height.
QSize AttachmentChipView::sizeHint() const
{
    const int sizeWidth = int(std::ceil(QFontMetricsF(sizeFont()).horizontalAdvance(sizeText())));
    const QSize remove = m_remove->sizeHint();
    const int w = paddingH + iconSide + spacing + nameWidth() + spacing + sizeWidth + spacing + remove.width()
        + paddingH;
    const int textHeight = int(std::ceil(QFontMetricsF(nameFont()).height()));
    const int h = std::max({ iconSide, textHeight, remove.height() }) + 2 * paddingV;
    return QSize(w, h);
}

void AttachmentChipView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize remove = m_remove->sizeHint();
    // Pinned to the right padding and centred vertically. paintEvent() reads this x to know where
    // the size text must end.
    m_remove->setGeometry(width() - paddingH - remove.width(), (height() - remove.height()) / 2, remove.width(),
                          remove.height());
}

void AttachmentChipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const DesignColors colors = DesignColors::of(this);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), chipRadius, chipRadius);
    p.fillPath(background, colors.quaternary);

    const QRectF icon(paddingH, (height() - iconSide) / 2.0, iconSide, iconSide);
    if (m_attachment.thumbnail && !m_attachment.thumbnail->isNull()) {
        // Fills the square: scaled to cover, centred, clipped to rounded corners.
        const QImage &thumb = *m_attachment.thumbnail;
        // A 200 × 100 thumbnail becomes 48 × 24, so 12 are cut off on the left and on the right of
        // the 24-wide square.
        const QSizeF scaled = QSizeF(thumb.size()).scaled(icon.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(icon.center().x() - scaled.width() / 2, icon.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        QPainterPath clip;
        clip.addRoundedRect(icon, thumbnailRadius, thumbnailRadius);
        // Without the save and restore the rounded clip would stay set and hide the texts drawn
        // next.
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, thumb);
        p.restore();
    } else {
        SymbolIcon::paint(p, icon, symbolName(), DesignScale::scaled(iconFont), colors.secondary);
    }

    qreal x = icon.right() + spacing;
    p.setFont(nameFont());
    p.setPen(colors.primary);
    p.drawText(QRectF(x, 0, nameWidth() + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shownName());
    x += nameWidth() + spacing;
    p.setFont(sizeFont());
    p.setPen(colors.tertiary);
    // In the 169-wide chip above, x is 118 and the button starts at 152, leaving 152 - 4 - 118 + 1
    // = 31 for a text of 30. The extra pixel is slack for rounding.
    p.drawText(QRectF(x, 0, m_remove->x() - spacing - x + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               sizeText());
}

AttachmentStripView::AttachmentStripView(QWidget *parent)
    : QScrollArea(parent)
    , m_row(nullptr)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport when there is room and keeps its minimum width when there is not,
    // which is what makes it scroll.
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    viewport()->setPalette(pal);
}

void AttachmentStripView::setAttachments(const QList<Attachment> &attachments)
{
    // takeWidget() gives up ownership, so the old row must be deleted here; with no row it returns
    // null, which delete accepts.
    delete takeWidget();
    m_row = nullptr;
    if (attachments.isEmpty())
        return;
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(paddingH, paddingV, paddingH, paddingV);
    layout->setSpacing(chipSpacing);
    for (const Attachment &attachment : attachments) {
        auto *chip = new AttachmentChipView(attachment, m_row);
        // Captured by value, since the loop's reference is gone by the time the button is clicked.
        const QUuid id = attachment.id;
        connect(chip, &AttachmentChipView::removeRequested, this, [this, id] { Q_EMIT removeRequested(id); });
        layout->addWidget(chip, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so a few chips stay at the left.
    layout->addStretch(1);
    setWidget(m_row);
    // A widget set on a scroll area that is already visible stays hidden until it is shown.
    m_row->show();
}

// Children are listed in creation order, which is the order of the attachments. After an empty
// list there is no row and the result is empty.
QList<AttachmentChipView *> AttachmentStripView::chips() const
{
    if (!m_row)
        return {};
    return m_row->findChildren<AttachmentChipView *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace corvane
