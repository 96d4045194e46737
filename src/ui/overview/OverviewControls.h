#pragma once

#include "ui/design/ProgressSpinner.h"
#include "ui/overview/OverviewRules.h"

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QWidget>

class QPainter;

#include <optional>

namespace corvane::design {
class AnimatedValue;
struct DesignColors;
} // namespace corvane::design

namespace corvane::ui {

class RenderObserver;

QColor tintColor(overview::Tint tint, const design::DesignColors &colors);

// Takes every card out of a section's column of cards: each is hidden at once and deleted later.
void clearCards(QLayout *column);

// The cards of type `Card` in a section's column, in order.
template<class Card> QList<Card *> cardsIn(const QLayout *column)
{
    QList<Card *> cards;
    for (int i = 0; i < column->count(); ++i)
        if (auto *card = qobject_cast<Card *>(column->itemAt(i)->widget()))
            cards << card;
    return cards;
}

// The side of the overview's loading spinners.
inline constexpr int overviewSpinnerSide = 14;

// The heading of an overview section: title, optional count in brackets, and a chevron that
// toggles the section when it is collapsible.
class OverviewSectionLabel : public QWidget
{
    Q_OBJECT
public:
    OverviewSectionLabel(const QString &title, std::optional<qint64> count, bool collapsible, bool isExpanded,
                         QWidget *parent = nullptr);
    QString title() const { return m_title; }
    std::optional<qint64> count() const { return m_count; }
    bool isExpanded() const { return m_expanded; }
    void setCount(std::optional<qint64> count);
    void setExpanded(bool expanded);
    QString countText() const; // "(3)", or empty without a count
    QSize sizeHint() const override;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    std::optional<qint64> m_count;
    bool m_collapsible;
    bool m_expanded;
};

// A tile with a large value over a tinted symbol and a caption; it takes the width offered.
class OverviewMetricCard : public QWidget
{
    Q_OBJECT
public:
    OverviewMetricCard(const QString &title, const QString &value, const QString &icon, overview::Tint tint,
                       QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString value() const { return m_value; }
    QString icon() const { return m_icon; }
    overview::Tint tint() const { return m_tint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_value;
    QString m_icon;
    overview::Tint m_tint;
};

// A rounded card in the primary colour at 4 %, 7 % under the pointer (when it reacts to hover) and a
// given opacity when marked; clicks anywhere on it emit clicked().
class OverviewCard : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewCard(bool hoverable, QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }
    void setMarked(bool marked); // 8 % fill
    bool isMarked() const { return m_marked; }
    qreal fillOpacity() const;

Q_SIGNALS:
    void clicked();
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hoverable;
    bool m_hovered = false;
    bool m_marked = false;
    design::AnimatedValue *m_hover;
};

// The fill of an overview card, at rest or under the pointer, for cards a delegate paints.
qreal overviewCardFill(bool hovered);
void paintOverviewCard(QPainter &painter, const QRectF &rect, const QColor &primary, qreal fill);

// A label in a design font and colour role that follows the palette.
QLabel *overviewLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                      bool scaled = true, bool monospaced = false, QWidget *parent = nullptr);
// One line of tertiary text, indented 16, for an empty list.
QWidget *emptyLine(const QString &text, QWidget *parent = nullptr);
// A symbol drawn at a point size in a colour.
QLabel *symbolLabel(const QString &symbol, qreal points, const QColor &color, QWidget *parent = nullptr);

} // namespace corvane::ui
