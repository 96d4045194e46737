/*
 * Paints a day line above a time line from two cached strings, so painting never consults the
 * clock. A changed date runs through refresh, which rebuilds both strings together and asks for a
 * repaint. The day line is therefore relative to the moment of the last refresh.
 */
#include "ui/transcript/TimestampBadgeView.h"

#include "ui/design/DesignTokens.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

namespace corvane::transcript {

namespace {

// One pointer for all badges, not owned here: the clock must stay alive until another, or null, is
// set.
Clock *g_clock = nullptr;

Clock &badgeClock()
{
    return g_clock ? *g_clock : Clock::system();
}

// The starting value of m_date, so far back that a real message date differs from it and passes
// the equality check in setDate.
const QDateTime &distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

} // namespace

TimestampBadgeView::TimestampBadgeView(QWidget *parent)
    : QWidget(parent)
    , m_date(distantPast())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A new badge reads the current moment until it gets its date.
    const QDateTime now = badgeClock().now();
    m_day = dayText(now, now);
    m_time = timeText(now);
}

void TimestampBadgeView::setClock(Clock *clock)
{
    g_clock = clock;
}

void TimestampBadgeView::setDate(const QDateTime &date)
{
    if (date == m_date)
        return;
    m_date = date;
    refresh();
}

void TimestampBadgeView::refresh()
{
    m_day = dayText(m_date, badgeClock().now());
    m_time = timeText(m_date);
    update();
}

QString TimestampBadgeView::timeText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

QString TimestampBadgeView::dayText(const QDateTime &date, const QDateTime &now)
{
    // Both moments become local calendar days first, so 23:50 reads "Yesterday" at 00:10, twenty
    // minutes later.
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const QLocale locale;
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Positive for past days. Six is the limit because a day seven back has the same weekday name
    // as today.
    const qint64 days = day.daysTo(today);
    if (days >= 1 && days <= 6)
        return locale.toString(day, QStringLiteral("dddd"));
    // A past day of last year keeps its year however near: 28 December seen on 10 January is 13
    // days back but fails the year test.
    if (day.year() == today.year() && days > 0)
        return locale.toString(day, QStringLiteral("MMM d"));
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

void TimestampBadgeView::paintEvent(QPaintEvent *)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const QFont day = design::designFont(dayFont, QFont::Normal);
    const QFont time = design::designFont(timeFont, QFont::Normal);
    const int lineD = int(std::ceil(QFontMetricsF(day).height() + QFontMetricsF(day).leading()));
    const int lineT = int(std::ceil(QFontMetricsF(time).height() + QFontMetricsF(time).leading()));
    const int top = std::max(0, (height() - (lineD + lineT + lineGap)) / 2);
    // The lines end inside the part a full reveal uncovers, so a held reveal shows them whole.
    const int width = std::max(0, std::min(this->width(), revealedWidth) - 2 * insetH);
    QPainter painter(this);
    // In a badge 72 wide the text gets min(72, 60) - 2 * 6 = 48 pixels, from x = 6 to 54, and a
    // longer text loses its end.
    const auto line = [&](const QFont &font, const QColor &color, int y, int h, const QString &text) {
        painter.setFont(font);
        painter.setPen(color);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
        painter.drawText(QRect(insetH, y, width, h), Qt::AlignRight | Qt::AlignVCenter, shown);
    };
    line(day, colors.tertiary, top, lineD, m_day);
    line(time, colors.secondary, top + lineD + lineGap, lineT, m_time);
}

} // namespace corvane::transcript
