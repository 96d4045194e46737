#include "ui/workspace/FileTabPill.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace corvane::design {

FileTabPillButton::FileTabPillButton(const QUrl &url, QWidget *parent)
    : TabPillBase(parent)
    , m_fileURL(url)
    , m_closeButton(
          new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::tabItem, ToolbarTint::secondary()),
                            QStringLiteral("xmark"), QString(), tr("Close File"), this))
{
    setTrailingControls(m_closeButton);
    connect(m_closeButton, &QAbstractButton::clicked, this, &FileTabPillButton::closeClicked);

    m_contextMenu = new QMenu(this);
    QAction *close = m_contextMenu->addAction(tr("Close File"));
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle"), DesignScale::scaled(Size::filePillSymbol),
                                    DesignColors::of(this).primary, devicePixelRatioF()));
    connect(close, &QAction::triggered, this, &FileTabPillButton::closeClicked);

    configure(url);
    updateBackground();
    updateTrailingControls();
}

void FileTabPillButton::configure(const QUrl &url)
{
    m_fileURL = url;
    setToolTip(url.isLocalFile() ? url.toLocalFile() : url.path());
    update();
}

QString FileTabPillButton::titleText() const
{
    return m_fileURL ? m_fileURL->fileName() : QString();
}

QFont FileTabPillButton::titleFont() const
{
    return designFont(Size::tabPillFont, isSelected() ? QFont::DemiBold : QFont::Normal);
}

QColor FileTabPillButton::iconTint() const
{
    const DesignColors colors = DesignColors::of(this);
    return isSelected() ? colors.primary : colors.secondary;
}

void FileTabPillButton::setSelected(bool selected)
{
    setSelectedState(selected);
    updateBackground();
    updateTrailingControls();
}

void FileTabPillButton::setDirty(bool dirty)
{
    m_dirty = dirty;
    update();
}

QRect FileTabPillButton::closeButtonRect() const
{
    return QRect(width() - Spacing::pillInset - Size::tabPillControl, (height() - Size::tabPillControl) / 2,
                 Size::tabPillControl, Size::tabPillControl);
}

QRect FileTabPillButton::dirtyDotRect() const
{
    return QRect(closeButtonRect().left() - Spacing::dirtyDotGap - Size::dirtyDot,
                 (height() - Size::dirtyDot) / 2, Size::dirtyDot, Size::dirtyDot);
}

QRect FileTabPillButton::titleRect() const
{
    const int left = Spacing::pillInset + Size::tabPillIconBox + Spacing::pillGap;
    // Measured from the pill's width as it is now, not from where the close button was last
    // put. The title takes the room of whatever is not shown: it stops before the close button
    // while that shows and before the dot while the file is unsaved, so neither covers it.
    int right = width() - Spacing::pillInset;
    if (trailingControlsShown())
        right = closeButtonRect().left() - Spacing::pillGap;
    if (m_dirty)
        right = std::min(right, dirtyDotRect().left() - Spacing::pillGap);
    return QRect(left, 0, std::max(0, right - left), height());
}

QString FileTabPillButton::displayedTitle() const
{
    return QFontMetrics(titleFont()).elidedText(titleText(), Qt::ElideMiddle, titleRect().width());
}

void FileTabPillButton::layoutContent()
{
    m_closeButton->setGeometry(closeButtonRect());
}

void FileTabPillButton::paintEvent(QPaintEvent *event)
{
    TabPillBase::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect icon(Spacing::pillInset, (height() - Size::tabPillIconBox) / 2, Size::tabPillIconBox,
                     Size::tabPillIconBox);
    SymbolIcon::paint(p, icon, QStringLiteral("doc.text"), DesignScale::scaled(Size::filePillSymbol),
                      iconTint());
    p.setFont(titleFont());
    p.setPen(DesignColors::of(this).primary);
    p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedTitle());
    if (m_dirty) {
        p.setPen(Qt::NoPen);
        p.setBrush(DesignColors::of(this).secondary);
        p.drawEllipse(QRectF(dirtyDotRect()));
    }
}

void FileTabPillButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit selectRequested();
        return;
    }
    TabPillBase::mousePressEvent(event);
}

void FileTabPillButton::contextMenuEvent(QContextMenuEvent *event)
{
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void FileTabPillButton::closeClicked()
{
    emit closeRequested();
}

} // namespace corvane::design
