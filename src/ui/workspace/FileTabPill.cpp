#include "ui/workspace/FileTabPill.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {

// The icon, the dot and the close button grow with the title's text size (the close button no
// taller than the pill); the insets and gaps between them do not.
int scaledSide(int base, int limit)
{
    return std::min(limit, int(std::lround(DesignScale::scaled(base))));
}

} // namespace

QRect FileTabPillButton::iconRect() const
{
    const int side = scaledSide(Size::tabPillIconBox, height());
    return QRect(Spacing::pillInset, (height() - side) / 2, side, side);
}

QRect FileTabPillButton::closeButtonRect() const
{
    const int side = scaledSide(Size::tabPillControl, height());
    return QRect(width() - Spacing::pillInset - side, (height() - side) / 2, side, side);
}

QRect FileTabPillButton::dirtyDotRect() const
{
    const int side = scaledSide(Size::dirtyDot, height());
    return QRect(closeButtonRect().left() - Spacing::dirtyDotGap - side, (height() - side) / 2, side, side);
}

QRect FileTabPillButton::titleRect() const
{
    const int left = iconRect().right() + 1 + Spacing::pillGap;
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
    return elideMiddleFilling(titleText(), QFontMetrics(titleFont()), titleRect().width());
}

QString FileTabPillButton::elideMiddleFilling(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Qt's middle elision keeps as many characters at each end, so a name may stop far short of
    // its room ("R…d" with room for "RE…md" but one letter short): the ends grow one at a time,
    // the end first, while the ellipsis and both still fit.
    const QString ellipsis(QChar(0x2026));
    const auto step = [&](int at, bool forward) {
        const int next = forward ? at + 1 : at - 1;
        // A surrogate pair is never cut.
        if (forward && next < text.size() && text.at(next).isLowSurrogate())
            return next + 1;
        if (!forward && next > 0 && text.at(next).isLowSurrogate())
            return next - 1;
        return next;
    };
    int head = 0;
    int tail = int(text.size());
    const auto fits = [&](int h, int t) {
        return metrics.horizontalAdvance(text.left(h) + ellipsis + text.mid(t)) <= width;
    };
    for (bool grew = true; grew;) {
        grew = false;
        if (const int t = step(tail, false); t > head && fits(head, t)) {
            tail = t;
            grew = true;
        }
        if (const int h = step(head, true); h < tail && fits(h, tail)) {
            head = h;
            grew = true;
        }
    }
    return text.left(head) + ellipsis + text.mid(tail);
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
    SymbolIcon::paint(p, iconRect(), QStringLiteral("doc.text"), DesignScale::scaled(Size::filePillSymbol),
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
