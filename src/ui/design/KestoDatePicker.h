#pragma once

#include "ui/design/ButtonStyle.h"
#include "ui/design/KestoButton.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCalendarWidget;
class QFrame;

namespace corvane {
class Clock;
}

namespace corvane::design {

// Toolbar-look button showing a date with an up-down chevron.
class DateButton : public HoverButtonBase
{
    Q_OBJECT
public:
    DateButton(HoverButtonSize size, ToolbarTint tint, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QFont textFont() const;
    QColor contentColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HoverButtonSize m_size;
    ToolbarTint m_tint;
    QString m_text;
};

// A bare symbol that acts as a button (plain style: no fill, no hover).
class SymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, qreal pointSize, QWidget *parent = nullptr);
    qreal pointSize() const { return m_pointSize; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
};

// An optional calendar date: "Add" without one; with one, the date (opening a calendar popup)
// and a clear button.
class KestoDatePicker : public QWidget
{
    Q_OBJECT
public:
    KestoDatePicker(HoverButtonSize size = HoverButtonSize::regular,
                    ToolbarTint tint = ToolbarTint::primary(), QWidget *parent = nullptr);
    ~KestoDatePicker() override;

    std::optional<QDateTime> date() const { return m_date; }
    // Programmatic change of the bound value; does not emit dateChanged.
    void setDate(const std::optional<QDateTime> &date);
    // The clock "Add" reads the current moment from (tests use a manual one).
    void setClock(Clock *clock) { m_clock = clock; }

    KestoButton *addButton() const { return m_add; }
    DateButton *dateButton() const { return m_dateButton; }
    SymbolButton *clearButton() const { return m_clear; }
    bool isPopoverShown() const;
    QCalendarWidget *calendar() const { return m_calendar; }
    void showPopover();
    void closePopover();

Q_SIGNALS:
    void dateChanged(const std::optional<QDateTime> &date);

private:
    void write(const std::optional<QDateTime> &date);
    void refresh();
    void chooseDay(const QDate &day);

    HoverButtonSize m_size;
    ToolbarTint m_tint;
    std::optional<QDateTime> m_date;
    Clock *m_clock = nullptr;
    KestoButton *m_add;
    QWidget *m_dated;
    DateButton *m_dateButton;
    SymbolButton *m_clear;
    QPointer<QFrame> m_popover;
    QCalendarWidget *m_calendar = nullptr;
};

} // namespace corvane::design
