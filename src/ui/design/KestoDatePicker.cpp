/*
 * Implements an optional date field that switches between an "Add" button and a date button with a
 * clear symbol, along with the painted buttons for the dated state. User actions end in write,
 * which stores the value, refreshes the widgets and emits dateChanged; setDate does the same
 * without the signal. The calendar popup is built on first use and kept for later openings.
 */
#include "ui/design/KestoDatePicker.h"

#include "platform/Clock.h"
#include "ui/design/AnimatedValue.h"
#include "ui/design/SymbolIcon.h"

#include <QCalendarWidget>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace corvane::design {

namespace {
const QString kChevron = QStringLiteral("chevron.up.chevron.down");
}

// ---- DateButton ----

DateButton::DateButton(HoverButtonSize size, ToolbarTint tint, QWidget *parent)
    : HoverButtonBase(parent)
    , m_size(size)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void DateButton::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QFont DateButton::textFont() const
{
    return designFont(Size::titleFont, QFont::Medium);
}

QColor DateButton::contentColor() const
{
    return m_tint.contentColor(DesignColors::of(this));
}

QSize DateButton::sizeHint() const
{
    // The sum of text, gap and chevron matches the one in paintEvent; change both together, or the
    // content no longer fits its padding.
    const QFontMetricsF fm(textFont());
    const qreal w
        = fm.horizontalAdvance(m_text) + Spacing::contentRow + Size::chevron + 2 * Spacing::toolbarPaddingH;
    return QSize(int(std::ceil(w)), sideOf(m_size));
}

void DateButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const qreal alpha = isDown() ? Alpha::pressedFill : Alpha::hoverFill * hoverProgress();
    if (alpha > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);
        p.fillPath(shape, withAlpha(colors.primary, alpha));
    }
    const QColor ink = contentColor();
    const QFontMetricsF fm(textFont());
    const qreal textWidth = fm.horizontalAdvance(m_text);
    // Centres text, gap and chevron as one group: in a button 100 wide, a group 80 wide starts at
    // 50 - 40 = 10.
    qreal x = width() / 2.0 - (textWidth + Spacing::contentRow + Size::chevron) / 2;
    p.setFont(textFont());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    x += textWidth + Spacing::contentRow;
    SymbolIcon::paint(p, QRectF(x, height() / 2.0 - Size::chevron / 2, Size::chevron, Size::chevron),
                      kChevron, Size::chevron, ink);
}

// ---- SymbolButton ----

SymbolButton::SymbolButton(const QString &symbol, qreal pointSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_pointSize(pointSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QSize SymbolButton::sizeHint() const
{
    const int side = int(std::ceil(m_pointSize));
    return QSize(side, side);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    SymbolIcon::paint(p, QRectF(rect()), m_symbol, m_pointSize, DesignColors::of(this).secondary);
}

// ---- KestoDatePicker ----

KestoDatePicker::KestoDatePicker(HoverButtonSize size, ToolbarTint tint, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_tint(tint)
    , m_add(new KestoButton(QStringLiteral("plus"), tr("Add"), KestoButtonStyle::toolbar(size, tint, false),
                            this))
    , m_dated(new QWidget(this))
    , m_dateButton(new DateButton(size, tint, m_dated))
    , m_clear(new SymbolButton(QStringLiteral("xmark.circle.fill"), Size::clearIcon, m_dated))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // refresh shows just one of these two widgets at a time, and a hidden widget takes no room in
    // the layout.
    outer->addWidget(m_add);
    outer->addWidget(m_dated);
    auto *row = new QHBoxLayout(m_dated);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Spacing::dateRow);
    row->addWidget(m_dateButton, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The clock is looked up at the click, so one set after construction is used; without one the
    // system clock serves.
    connect(m_add, &QAbstractButton::clicked, this,
            [this] { write(m_clock ? m_clock->now() : Clock::system().now()); });
    connect(m_dateButton, &QAbstractButton::clicked, this, &KestoDatePicker::showPopover);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { write(std::nullopt); });
    refresh();
}

KestoDatePicker::~KestoDatePicker()
{
    // The popup has no parent, so it must be deleted here; the calendar goes with it as its child.
    // If it was never opened, the pointer is null and delete does nothing.
    delete m_popover;
}

void KestoDatePicker::setDate(const std::optional<QDateTime> &date)
{
    m_date = date;
    refresh();
}

// The signal comes last, so receivers already see the new value in date() and may call setDate
// without causing another signal.
void KestoDatePicker::write(const std::optional<QDateTime> &date)
{
    m_date = date;
    refresh();
    Q_EMIT dateChanged(m_date);
}

void KestoDatePicker::refresh()
{
    m_add->setVisible(!m_date);
    m_dated->setVisible(m_date.has_value());
    if (m_date)
        m_dateButton->setText(QLocale().toString(m_date->date(), QLocale::ShortFormat));
    else
        closePopover();
    // Selecting a date in code does not emit clicked or activated, so this does not lead back into
    // chooseDay.
    if (m_calendar && m_date)
        m_calendar->setSelectedDate(m_date->date());
    updateGeometry();
}

bool KestoDatePicker::isPopoverShown() const
{
    // A Qt::Popup window closes itself on a click outside, so a popup that exists need not be on
    // screen.
    return m_popover && m_popover->isVisible();
}

void KestoDatePicker::showPopover()
{
    if (!m_popover) {
        m_popover = new QFrame(nullptr, Qt::Popup);
        m_popover->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(Spacing::calendarPadding, Spacing::calendarPadding,
                                   Spacing::calendarPadding, Spacing::calendarPadding);
        m_calendar = new QCalendarWidget(m_popover);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(m_calendar);
        // A double click can deliver both signals for one day; the equality check in chooseDay
        // drops the repeat.
        connect(m_calendar, &QCalendarWidget::clicked, this, &KestoDatePicker::chooseDay);
        connect(m_calendar, &QCalendarWidget::activated, this, &KestoDatePicker::chooseDay);
    }
    // Without a stored date the calendar opens on the current day, but nothing is written until a
    // day is chosen.
    const QDateTime shown = m_date.value_or(m_clock ? m_clock->now() : Clock::system().now());
    m_calendar->setSelectedDate(shown.date());
    // The popup has no parent to inherit a palette from, so it takes the picker's at each opening.
    m_popover->setPalette(palette());
    m_popover->adjustSize();
    m_popover->move(m_dateButton->mapToGlobal(QPoint(0, m_dateButton->height())));
    m_popover->show();
}

void KestoDatePicker::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

void KestoDatePicker::chooseDay(const QDate &day)
{
    // The chosen day keeps the time of day already stored; the popup stays open.
    const QDateTime base = m_date.value_or(m_clock ? m_clock->now() : Clock::system().now());
    QDateTime chosen = base;
    chosen.setDate(day);
    // With 3 March 14:30 stored, choosing 5 March writes 5 March 14:30, while choosing 3 March
    // again returns here without a signal.
    if (m_date && *m_date == chosen)
        return;
    write(chosen);
}

} // namespace corvane::design
