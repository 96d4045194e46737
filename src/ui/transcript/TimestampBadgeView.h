#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QWidget>

namespace corvane::transcript {

// The time of a row's message in two right-aligned lines, the day above the time, shown when the
// rows slide left. The texts are computed when the date changes, against the clock's "now".
class TimestampBadgeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int badgeWidth = 72;
    static constexpr int revealedWidth = 60;
    static constexpr int insetH = 6;
    static constexpr int lineGap = 2;
    static constexpr qreal dayFont = 10;
    static constexpr qreal timeFont = 11;

    explicit TimestampBadgeView(QWidget *parent = nullptr);

    QDateTime date() const { return m_date; }
    // A different date recomputes both lines; an equal one changes nothing.
    void setDate(const QDateTime &date);
    QString dayText() const { return m_day; }
    QString timeText() const { return m_time; }

    // The day line: "Today", "Yesterday", a weekday within the week, else "MMM d" this year and
    // "MMM d, yyyy" for other years and for the future.
    static QString dayText(const QDateTime &date, const QDateTime &now);
    static QString timeText(const QDateTime &date);
    // Where "now" comes from (the real clock when null).
    static void setClock(Clock *clock);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QDateTime m_date;
    QString m_day;
    QString m_time;
};

} // namespace corvane::transcript
